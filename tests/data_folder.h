// A data folder for a test run: links to every file of the game's data but
// the ones left out (without "data.004" there is no intro, so the title
// shows at once).
#ifndef DATA_FOLDER_H
#define DATA_FOLDER_H

#include <filesystem>
#include <set>
#include <string>

inline void link_data_folder(const std::string &folder, const std::set<std::string> &left_out)
{
    std::filesystem::create_directories(folder);
    for (const auto &entry : std::filesystem::directory_iterator(KIVO_DATA_DIR))
        if (!left_out.count(entry.path().filename().string()))
            std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
}

#endif

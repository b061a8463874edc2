// Scratch files for fuzzing targets whose code under test reads a named
// file: a private folder in memory-backed storage where possible, emptied
// and removed when the target ends.
#ifndef FUZZ_FILES_H
#define FUZZ_FILES_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>

inline std::string fuzz_scratch_dir;
inline std::set<std::string> fuzz_scratch_files;

inline void fuzz_remove_scratch(void)
{
    for (const std::string &path : fuzz_scratch_files)
        unlink(path.c_str());
    rmdir(fuzz_scratch_dir.c_str());
}

inline const std::string &fuzz_scratch(void)
{
    if (fuzz_scratch_dir.empty()) {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/kivo-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            perror("kivo fuzz: scratch folder");
            abort();
        }
        fuzz_scratch_dir = pattern;
        atexit(fuzz_remove_scratch);
    }
    return fuzz_scratch_dir;
}

// Writes size bytes to the scratch file name; returns its full path.
inline std::string fuzz_write_file(const char *name, const unsigned char *data, size_t size)
{
    std::string path = fuzz_scratch() + "/" + name;
    fuzz_scratch_files.insert(path);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
    return path;
}

#endif

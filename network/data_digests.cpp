// Digests of the data files, and the first difference between two lists.
#include "data_digests.h"

#include <stdio.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

static int fits_protocol(const std::string &name)
{
    if (name.empty() || name.size() > NET_MAX_NAME || name[0] == '.')
        return 0;
    for (unsigned char c : name)
        if (c < 0x21 || c > 0x7E || c == '/')
            return 0;
    return 1;
}

// Files beside the game's data that are no part of the game: the desktop
// window's icons and the page's list of the files it fetches. A page and a
// desktop program play the same game without them.
static int beside_the_game(const std::string &name)
{
    return name == "icon.bmp" || name == "icon.png" || name == "files.txt";
}

static uint64_t file_digest(const std::string &path)
{
    uint64_t h = NET_DIGEST_SEED;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return h;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        h = net_digest(buf, n, h);
    fclose(f);
    return h;
}

std::vector<NetFileDigest> online_data_digests(const std::string &folder)
{
    std::vector<NetFileDigest> files;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return files;
    while (struct dirent *e = readdir(dir)) {
        struct stat st;
        std::string name = e->d_name, path = folder + "/" + name;
        if (fits_protocol(name) && !beside_the_game(name) && stat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            files.push_back({name, file_digest(path)});
    }
    closedir(dir);
    std::sort(files.begin(), files.end(),
              [](const NetFileDigest &a, const NetFileDigest &b) { return a.name < b.name; });
    if (files.size() > NET_MAX_FILES)
        files.resize(NET_MAX_FILES);
    return files;
}

std::string data_difference(const std::vector<NetFileDigest> &ours_list,
                            const std::vector<NetFileDigest> &theirs, const std::string &owner)
{
    std::map<std::string, uint64_t> ours;
    for (const NetFileDigest &f : ours_list)
        ours[f.name] = f.digest;
    for (const NetFileDigest &f : theirs) {
        auto o = ours.find(f.name);
        if (o == ours.end())
            return "data file " + f.name + " is not on " + owner;
        if (o->second != f.digest)
            return "data file " + f.name + " differs from the one on " + owner;
        ours.erase(o);
    }
    if (!ours.empty())
        return "data file " + ours.begin()->first + " is missing on the joining machine";
    return "";
}

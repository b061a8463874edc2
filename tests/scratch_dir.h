// A fresh folder under /tmp that is the current directory while the object
// lives; afterwards the former one is current again and the folder is
// removed with all it holds.
#ifndef SCRATCH_DIR_H
#define SCRATCH_DIR_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

struct ScratchDir {
    std::string path;
    std::string old_cwd;

    ScratchDir()
    {
        char templ[] = "/tmp/kivo-scratch-XXXXXX";
        char cwd[4096];
        if (!mkdtemp(templ) || !getcwd(cwd, sizeof cwd))
            abort();
        path = templ;
        old_cwd = cwd;
        if (chdir(path.c_str()) != 0)
            abort();
    }
    ~ScratchDir()
    {
        if (chdir(old_cwd.c_str()) != 0)
            abort();
        std::filesystem::remove_all(path);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
};

#endif

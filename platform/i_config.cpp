// The set-up file's place in the user's configuration folder, and replacing
// a file atomically.
#include "i_config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "i_machine.h"

static const char CONFIG_FOLDER[] = "kivo";
static const char CONFIG_NAME[] = "setup.cfg";

// The configuration folder of the user: $XDG_CONFIG_HOME when it is an
// absolute path (relative ones are ignored, as the XDG rules ask), else
// $HOME/.config; empty when neither is known.
static std::string user_config_home(void)
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return "";
}

const char *I_ConfigFile(void)
{
    static std::string path;
    if (machine_options.headless || machine_options.no_config)
        return nullptr;
    std::string home = user_config_home();
    if (home.empty())
        return nullptr;
    path = home + "/" + CONFIG_FOLDER + "/" + CONFIG_NAME;
    return path.c_str();
}

// Creates every missing folder of path up to its last '/'.
static int make_parent_folders(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

static int write_all(int fd, const char *text, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        text += n;
        length -= (size_t)n;
    }
    return 0;
}

int I_ReplaceFile(const char *path, const char *text)
{
    std::string target = path;
    if (make_parent_folders(target) != 0)
        return -1;
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return -1;
    int failed = write_all(fd, text, strlen(text)) != 0 || fchmod(fd, 0644) != 0 ||
                 fsync(fd) != 0;
    int saved_errno = errno;
    if (close(fd) != 0 && !failed) {
        failed = 1;
        saved_errno = errno;
    }
    if (!failed && rename(temp.c_str(), target.c_str()) != 0) {
        failed = 1;
        saved_errno = errno;
    }
    if (failed) {
        unlink(temp.c_str());
        errno = saved_errno;
        return -1;
    }
    return 0;
}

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

#include "i_backend.h"
#include "i_options.h"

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

// The set-up of a first run, in the set-up file's form: a newcomer plays at
// once, worm 1 on the Left and Right arrows (key codes 203 and 205) against
// worm 2, a computer worm of strength 2.
static const char FIRST_RUN_SETUP[] =
    "worm1.enabled = 1\n"
    "worm1.left = 203\n"
    "worm1.right = 205\n"
    "worm2.enabled = 1\n"
    "worm2.computer = 2\n";

// A set-up file is a few hundred bytes; reading stops at this size.
static const size_t LONGEST_FILE = 64 * 1024;

const char *I_ConfigFile(void)
{
    static std::string path;
    const MachineOptions &o = machine_options;
    if (!backend || !backend->remembers_setup || o.no_config || o.script_setup_given)
        return nullptr;
    std::string home = user_config_home();
    if (home.empty())
        return nullptr;
    path = home + "/" + CONFIG_FOLDER + "/" + CONFIG_NAME;
    return path.c_str();
}

// Reads the file at path into text; 0 with one line on stderr when it
// cannot be read. A file that is not there yet (a first run) reads as the
// first run's set-up.
static int read_config_file(const char *path, std::string *text)
{
    FILE *f = fopen(path, "rb");
    if (!f && errno == ENOENT) {
        fprintf(stderr, "kivo: no remembered set-up in %s yet: worm 1 plays on the arrow keys "
                        "against a computer worm\n", path);
        *text = FIRST_RUN_SETUP;
        return 1;
    }
    if (!f) {
        fprintf(stderr, "kivo: cannot read the remembered set-up %s: %s\n", path,
                strerror(errno));
        return 0;
    }
    char buffer[4096];
    size_t n;
    while (text->size() < LONGEST_FILE && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    int error = ferror(f) ? errno : 0;
    fclose(f);
    if (error) {
        fprintf(stderr, "kivo: cannot read the remembered set-up %s: %s\n", path,
                strerror(error));
        return 0;
    }
    for (char &c : *text)
        if (c == 0)
            c = '?';
    return 1;
}

const char *I_ConfigText(const char **origin)
{
    static int read;
    static std::string text;
    static const char *text_origin;
    const MachineOptions &o = machine_options;
    if (!read) {
        read = 1;
        if (o.script_setup_given) {
            text = o.script_setup;
            text_origin = "the script's set-up";
        } else {
            const char *path = I_ConfigFile();
            if (path && read_config_file(path, &text))
                text_origin = path;
        }
    }
    *origin = text_origin;
    return text_origin ? text.c_str() : nullptr;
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

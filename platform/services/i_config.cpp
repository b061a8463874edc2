// The set-up file's place in the user's configuration folder, reading it,
// and replacing a file atomically.
#include "i_config.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "i_file.h"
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

// The file could not be read at the start: what is there stays as it is.
static int unreadable_at_start;

const char *I_ConfigFile(void)
{
    static std::string path;
    const PcOptions &o = pc_options;
    if (!o.remember_setup || o.no_config || o.script_setup_given || unreadable_at_start)
        return nullptr;
    std::string home = user_config_home();
    if (home.empty())
        return nullptr;
    path = home + "/" + CONFIG_FOLDER + "/" + CONFIG_NAME;
    return path.c_str();
}

enum SetupFileRead { SETUP_FILE_READ, SETUP_FILE_MISSING, SETUP_FILE_FAILED };

// Reads the set-up file at path (through a symbolic link) into text, at
// most its first LONGEST_FILE bytes: a longer file is cut after its last
// whole line within them, and *cut set. Zero bytes read as '?'. A named
// pipe, a device or a folder is not opened in a way that could wait: it
// fails as not a regular file. On failure *fault says why.
static SetupFileRead read_setup_file(const char *path, std::string *text, int *cut,
                                     const char **fault)
{
    *cut = 0;
    FILE *f = I_OpenDataFile(path);
    if (!f) {
        if (errno != ENOENT) {
            *fault = strerror(errno);
            return SETUP_FILE_FAILED;
        }
        // Missing, or there but no regular file.
        struct stat st;
        if (stat(path, &st) != 0)
            return SETUP_FILE_MISSING;
        *fault = "not a regular file";
        return SETUP_FILE_FAILED;
    }
    char buffer[4096];
    size_t n;
    while (text->size() <= LONGEST_FILE && (n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    int error = ferror(f) ? errno : 0;
    fclose(f);
    if (error) {
        *fault = strerror(error);
        return SETUP_FILE_FAILED;
    }
    if (text->size() > LONGEST_FILE) {
        *cut = 1;
        size_t last_line_end = text->rfind('\n', LONGEST_FILE - 1);
        text->resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
    }
    for (char &c : *text)
        if (c == 0)
            c = '?';
    return SETUP_FILE_READ;
}

// Reads the set-up file at the start of the run; 0 with one line on stderr
// when it cannot be read. A file that is not there yet (a first run) reads
// as the first run's set-up.
static int read_config_file(const char *path, std::string *text)
{
    int cut;
    const char *fault;
    switch (read_setup_file(path, text, &cut, &fault)) {
    case SETUP_FILE_MISSING:
        fprintf(stderr, "kivo: no remembered set-up in %s yet: worm 1 plays on the arrow keys "
                        "against a computer worm\n", path);
        *text = FIRST_RUN_SETUP;
        return 1;
    case SETUP_FILE_FAILED:
        fprintf(stderr, "kivo: cannot read the remembered set-up %s: %s\n", path, fault);
        unreadable_at_start = 1;
        return 0;
    case SETUP_FILE_READ:
        break;
    }
    if (cut)
        fprintf(stderr,
                "kivo: the remembered set-up %s is longer than 64 KB: the lines after that "
                "are ignored, and left out when it is written again\n",
                path);
    return 1;
}

const char *I_ConfigFileText(const char *path, const char **fault)
{
    static std::string text;
    int cut;
    text.clear();
    switch (read_setup_file(path, &text, &cut, fault)) {
    case SETUP_FILE_MISSING:
        return "";
    case SETUP_FILE_FAILED:
        return nullptr;
    case SETUP_FILE_READ:
        break;
    }
    return text.c_str();
}

const char *I_ConfigText(const char **origin)
{
    static int read;
    static std::string text;
    static const char *text_origin;
    const PcOptions &o = pc_options;
    if (!read) {
        read = 1;
        if (o.script_setup_given) {
            text = o.script_setup;
            text_origin = o.script_setup_origin.c_str();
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

static int write_all(int fd, const void *data, size_t length)
{
    const char *text = (const char *)data;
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

// The file a symbolic link at path leads to, through links to links; path
// itself when it is no link. The file need not exist.
static std::string link_target(std::string path)
{
    // As many links as the system itself follows in one path.
    for (int links = 0; links < 40; links++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string target(st.st_size > 0 ? (size_t)st.st_size + 1 : 4096, '\0');
        ssize_t n = readlink(path.c_str(), &target[0], target.size());
        if (n <= 0 || (size_t)n >= target.size())
            break;
        target.resize((size_t)n);
        path = target[0] == '/' ? target : path.substr(0, path.rfind('/') + 1) + target;
    }
    return path;
}

// The temporary file of a replacement is named so, with six letters or
// digits of mkstemp's at the end.
static const char UNFINISHED[] = ".unfinished-";
static const size_t UNFINISHED_RANDOM = 6;
// A temporary file older than this was left by a run that ended while
// writing; a younger one may belong to another run writing now.
static const time_t UNFINISHED_STALE_S = 60;

static int is_unfinished_name(const std::string &name, const std::string &file)
{
    std::string start = file + UNFINISHED;
    if (name.size() != start.size() + UNFINISHED_RANDOM || name.compare(0, start.size(), start))
        return 0;
    for (size_t i = start.size(); i < name.size(); i++)
        if (!isalnum((unsigned char)name[i]))
            return 0;
    return 1;
}

// Removes the temporary files that earlier replacements of target left
// beside it when they were cut short.
static void remove_stale_unfinished(const std::string &target)
{
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    std::string file = target.substr(slash + 1);
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    time_t now = time(nullptr);
    while (struct dirent *e = readdir(dir)) {
        std::string path = folder + e->d_name;
        struct stat st;
        if (is_unfinished_name(e->d_name, file) && lstat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && st.st_mtime < now - UNFINISHED_STALE_S)
            unlink(path.c_str());
    }
    closedir(dir);
}

// The permissions the replacement gets: those of the file it replaces, else
// readable by all and writable by the user.
static mode_t replacement_mode(const std::string &target)
{
    struct stat st;
    return stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
}

int I_ReplaceFile(const char *path, const char *text)
{
    if (make_parent_folders(link_target(path)) != 0)
        return -1;
    return I_ReplaceFileData(path, text, strlen(text));
}

int I_ReplaceFileData(const char *path, const void *data, size_t size)
{
    std::string target = link_target(path);
    remove_stale_unfinished(target);
    std::string temp = target + UNFINISHED + std::string(UNFINISHED_RANDOM, 'X');
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return -1;
    int failed = write_all(fd, data, size) != 0 ||
                 fchmod(fd, replacement_mode(target)) != 0 || fsync(fd) != 0;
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

// Runs the kivo executable as a subprocess and collects what it printed and
// its exit status.
#ifndef RUN_PROGRAM_H
#define RUN_PROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramRun {
    int status; // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// A fresh empty directory for one test's files.
inline std::string make_temp_dir(void)
{
    char dir[] = "/tmp/kivo-test-XXXXXX";
    if (!mkdtemp(dir))
        return "/tmp";
    return dir;
}

inline std::string read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Starts binary with the arguments and the file actions; its environment is
// this process's with the env_extra entries ("NAME=value") in front.
// Returns the process id, or -1 when it could not be started.
inline pid_t spawn_program(const std::string &binary, const std::vector<std::string> &args,
                           const std::vector<std::string> &env_extra,
                           const posix_spawn_file_actions_t *actions)
{
    std::vector<std::string> strings = args;
    strings.insert(strings.begin(), binary);
    std::vector<char *> argv;
    for (auto &a : strings)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = env_extra;
    std::vector<char *> envp;
    for (auto &e : env_strings)
        envp.push_back(&e[0]);
    for (char **e = environ; *e; e++)
        envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, binary.c_str(), actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Waits for the process to end; its exit status, or 128 + the signal number
// when it was killed.
inline int wait_program(pid_t pid)
{
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs a program with the arguments, stdin /dev/null, and extra
// environment entries ("NAME=value"). With one_stream, standard error goes
// where standard output goes, interleaved as a console shows them: out
// holds both and err stays empty.
inline ProgramRun run_program(const std::string &binary, const std::vector<std::string> &args,
                              const std::vector<std::string> &env_extra = {},
                              bool one_stream = false)
{
    std::string dir = make_temp_dir();
    std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (one_stream)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProgramRun run = {-1, "", ""};
    pid_t pid = spawn_program(binary, args, env_extra, &actions);
    if (pid > 0)
        run.status = wait_program(pid);
    posix_spawn_file_actions_destroy(&actions);
    run.out = read_text_file(out_path);
    run.err = read_text_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(dir.c_str());
    return run;
}

// A program started in the background with its standard output on a pipe.
struct RunningProgram {
    pid_t pid;
    int out_fd;
};

inline RunningProgram start_program(const std::string &binary,
                                    const std::vector<std::string> &args,
                                    const std::vector<std::string> &env_extra = {})
{
    RunningProgram p = {-1, -1};
    int fds[2];
    if (pipe(fds) != 0)
        return p;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    p.pid = spawn_program(binary, args, env_extra, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    p.out_fd = fds[0];
    return p;
}

// Reads the program's output up to and including the next line end (or
// the end of its output).
inline std::string read_line(const RunningProgram &p)
{
    std::string line;
    char c;
    while (read(p.out_fd, &c, 1) == 1) {
        line += c;
        if (c == '\n')
            break;
    }
    return line;
}

// Waits for the program to end; returns its status (128 + signal number when
// killed) and appends the rest of its output to rest.
inline int finish_program(RunningProgram &p, std::string *rest)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(p.out_fd, buf, sizeof buf)) > 0)
        rest->append(buf, n);
    close(p.out_fd);
    return wait_program(p.pid);
}

// Runs the game's executable.
inline ProgramRun run_kivo(const std::vector<std::string> &args)
{
    return run_program(KIVO_BINARY, args);
}

inline ProgramRun run_kivo_env(const std::vector<std::string> &args,
                               const std::vector<std::string> &env_extra)
{
    return run_program(KIVO_BINARY, args, env_extra);
}

#endif

// Inside the machine: the launcher options as I_Init parsed them. The game
// never includes this header.
#ifndef I_OPTIONS_H
#define I_OPTIONS_H

#include <string>

// Paths are absolute (resolved against the directory the program was
// started in).
struct MachineOptions {
    int headless;
    std::string data_dir;
    std::string script_path;
    std::string trace_path;
    std::string wav_path;
    int cpu;
    int video_kb;
    int no_svga;
    int no_vga;
};

extern MachineOptions machine_options;

// The directory the program was started in, and a path made absolute
// against it.
std::string machine_absolute_path(const std::string &path);

#endif

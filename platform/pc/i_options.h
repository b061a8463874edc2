// Inside the PC: the launcher options as start-up settled them (the
// command line, then the script's PC settings; online, the hosting
// machine's). The online session keeps its own (i_online.h). Start-up
// writes the record once; the game never includes this header.
#ifndef I_OPTIONS_H
#define I_OPTIONS_H

#include <string>

// Paths are absolute (resolved against the directory the program was
// started in).
struct PcOptions {
    int headless;
    std::string data_dir;
    std::string script_path;
    std::string trace_path;
    std::string wav_path;
    int cpu;
    int video_kb;
    int no_svga;
    int no_vga;
    int no_config;
    int no_intro;
    std::string record_path;
    // BIOS time of day at the PC's start; -1 for the backend's own
    // (noon headless, the machine's clock in a window).
    long bios_ticks;
    // The PC has no audio output device.
    int no_audio;
    // The players' set-up the script brings ("setup" lines), one line each.
    int script_setup_given;
    std::string script_setup;
    // The players' set-up is remembered from one run to the next: where a
    // person plays at a window. A headless PC starts as the game does
    // every time, and a page keeps no files beyond itself.
    int remember_setup;
    // Where script_setup comes from, as a message names it: the script's,
    // or the set-up of the machine whose game this one joined.
    std::string script_setup_origin;
};

extern PcOptions pc_options;

// Upper limits of the numeric PC options.
static const int PC_MAX_CPU = 1000000;
static const int PC_MAX_VIDEO_KB = 1 << 20;

// Remembers the current directory as the one the program was started in;
// path_from_start_folder makes a path absolute against it.
void remember_start_folder(void);
std::string path_from_start_folder(const std::string &path);

#endif

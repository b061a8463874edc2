// Start-up and teardown: the one place that knows every part of the
// platform. It reads the options and the script, settles the PC's options
// record, picks the backend (and the session around it), starts the PC,
// and registers the session's features on the PC's hooks: the script's
// commands at each retrace, the recorder on the keyboard and the quit
// path. The PC itself calls none of them.
#include "i_system.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "boot_options.h"
#include "boot_session.h"
#include "i_backend.h"
#include "i_clock.h"
#include "i_frame.h"
#include "i_headless.h"
#include "i_key_input.h"
#include "i_mixer.h"
#include "i_options.h"
#include "i_own_worm.h"
#include "i_quit.h"
#include "i_record.h"
#include "i_retrace.h"
#include "i_script.h"
#include "i_trace.h"

// Makes the data folder the current directory, or ends the program with a
// message that tells a missing folder from one that cannot be read.
static void enter_data_dir(const std::string &dir)
{
    struct stat st;
    int found = stat(dir.c_str(), &st) == 0;
    if (!found && errno == ENOENT) {
        fprintf(stderr, "kivo: data folder %s not found; name it with --data DIR\n",
                dir.c_str());
        exit(2);
    }
    if (found && !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kivo: %s is not a folder; name the data folder with --data DIR\n",
                dir.c_str());
        exit(2);
    }
    if (access(dir.c_str(), R_OK | X_OK) != 0 || chdir(dir.c_str()) != 0) {
        fprintf(stderr, "kivo: data folder %s cannot be read: %s\n", dir.c_str(),
                strerror(errno));
        exit(2);
    }
}

// The script's PC settings take the place of the launcher options of
// the same name.
static void take_script_settings(const ScriptSettings &s, PcOptions *o)
{
    if (s.bios_ticks >= 0)
        o->bios_ticks = s.bios_ticks;
    if (s.cpu >= 0)
        o->cpu = s.cpu;
    if (s.video_kb >= 0)
        o->video_kb = s.video_kb;
    o->no_svga |= s.no_svga;
    o->no_vga |= s.no_vga;
    o->no_audio |= s.no_audio;
    if (s.setup_given) {
        o->script_setup_given = 1;
        o->script_setup = s.setup;
        o->script_setup_origin = "the script's set-up";
    }
}

// The script drives the PC from its first retrace on; the headless
// watchdog counts from its last command.
static void start_script(const Script &script)
{
    script_run(script);
    retrace_set_commands(script_apply);
    headless_watchdog_after(script_last_retrace(script));
}

// The recorder sees every keyboard byte as it reaches the game and the
// retrace at which a quit from outside is served.
static void start_recording(const std::string &path)
{
    record_open(path);
    keyboard_set_witness(record_key_byte);
    own_worm_set_setup_witness(record_title_setup);
    system_set_quit_witness(record_quit);
}

static void platform_teardown(void)
{
    boot_disconnect();
    record_close();
    backend->shut_down();
    sound_shutdown();
}

void I_Init(int argc, char **argv)
{
    system_set_starting(1);
    // The DOS console shows every line as it is written. A pipe or a file
    // would hold standard output back until exit, behind the lines written
    // to standard error meanwhile; line by line they keep their order.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    remember_start_folder();
    OnlineOptions online;
    PcOptions o = boot_parse_options(argc, argv, &online);
    Script script;
    if (!o.script_path.empty()) {
        script = script_load(o.script_path);
        take_script_settings(script.settings, &o);
    }
    o.remember_setup = boot_remembers_setup(o);
    pc_options = o;
    start_script(script);
    if (!o.trace_path.empty()) {
        trace_open(o.trace_path);
        atexit(trace_close);
    }
    enter_data_dir(o.data_dir);

    backend = boot_connect(&pc_options, online);
    timer_init(pc_options.bios_ticks >= 0 ? (uint32_t)pc_options.bios_ticks
                                               : backend->start_ticks());
    video_init();
    keyboard_init();
    if (!backend->start()) {
        fprintf(stderr, "kivo: no display could be opened: start it from a desktop session "
                        "(DISPLAY or WAYLAND_DISPLAY set) or under a virtual X server "
                        "(xvfb-run kivo), or use --headless to run without a window\n");
        exit(1);
    }
    atexit(platform_teardown);
    if (!o.record_path.empty())
        start_recording(o.record_path);
    boot_hold();
    script_apply(0);
    system_set_starting(0);
}

// The backends, a person's or headless, and online play around them.
#include "boot_session.h"

#include <algorithm>

#include "i_headless.h"
#include "i_online.h"
#include "paced_clock.h"

// A person plays at the window or the page; a headless PC starts the same
// way every time.
int boot_remembers_setup(const PcOptions &o)
{
    return !o.headless;
}

// A joining machine starts from the session's settings: the hosting
// machine's and its set-up (the game's own when the host has none, whatever
// this machine's script brings); its own remembered set-up stays as it was.
static void take_start_settings(const NetStartSettings &s, const OnlineOptions &online,
                                PcOptions *o)
{
    o->cpu = (int)s.cpu;
    o->video_kb = (int)std::min<uint32_t>(s.video_kb, PC_MAX_VIDEO_KB);
    o->no_svga = s.no_svga;
    o->no_vga = s.no_vga;
    o->bios_ticks = s.bios_ticks;
    if (s.setup.empty())
        o->no_config = 1;
    o->script_setup_given = !s.setup.empty();
    o->script_setup = s.setup;
    o->script_setup_origin = online.room_given
                                 ? "the set-up of the machine that opened the room"
                                 : "the hosting machine's set-up";
}

// A window that records runs on the paced clock, so that the recording
// replays headless to the same frames.
const Backend *boot_connect(PcOptions *o, const OnlineOptions &online)
{
    const Backend *backend = o->headless ? &headless_backend : boot_window();
    if (!o->record_path.empty())
        backend = paced_backend(backend);
    OnlineStart start = online_connect(backend, *o, online);
    if (start.joined)
        take_start_settings(start.settings, online, o);
    return start.backend;
}

void boot_hold(void)
{
    online_hold();
}

void boot_disconnect(void)
{
    online_shutdown();
}

// Screenshots: the screen as the display shows it now, written to a file
// whose name says the format.
#include "i_screenshot.h"

#include <string.h>
#include <strings.h>

#include <vector>

#include "i_frame.h"
#include "i_image.h"
#include "i_system.h"
#include "i_trace.h"
#include "i_video.h"

// Checks n >= s first, so a path shorter than the suffix never compares before its start.
// strcasecmp makes "shot.PNG" match ".png".
static int has_suffix(const char *path, const char *suffix)
{
    size_t n = strlen(path), s = strlen(suffix);
    return n >= s && !strcasecmp(path + n - s, suffix);
}

int screenshot_format_known(const char *path)
{
    return has_suffix(path, ".pcx") || has_suffix(path, ".png");
}

// Both formats share the shown size read here. The result is 0 on success, and -1 on a failed
// write or a suffix that names neither format. The trace is written in every case.
int I_SaveScreenshot(const char *path)
{
    int width, height;
    video_shown_size(&width, &height);
    int ok;
    if (has_suffix(path, ".pcx")) {
        const unsigned char *indices, *dac6;
        video_shown_indices(&indices, &dac6);
        ok = image_write_pcx(path, width, height, indices, dac6);
    } else if (has_suffix(path, ".png")) {
        // The cast to size_t comes before the multiply, so the pixel count is computed in size_t
        // rather than int.
        std::vector<uint32_t> argb((size_t)width * height);
        video_shown_frame(argb.data());
        ok = image_write_png(path, width, height, argb.data());
    } else {
        ok = 0;
    }
    I_Trace("screenshot", ",\"file\":%s,\"ok\":%s", system_json_string(path).c_str(),
            ok ? "true" : "false");
    return ok ? 0 : -1;
}

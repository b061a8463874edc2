// The FLI/FLC player on a bare 320x200 screen of its own. The clock here
// jumps far ahead at every wait, so that no frame delay a file asks for
// costs real or virtual time: every frame is decoded at once.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fliplay.h"
#include "fuzz_files.h"
#include "i_timer.h"
#include "i_video.h"

enum { WIDTH = 320, HEIGHT = 200 };

static unsigned char screen[WIDTH * HEIGHT];
static unsigned char dac[3 * 256];
static uint64_t retraces;

// More than any delay a file can ask for (65535 retraces a frame, 65535
// frames).
static const uint64_t RETRACES_PER_WAIT = 1ULL << 40;

void I_WaitRetrace(void)
{
    retraces += RETRACES_PER_WAIT;
}

uint64_t I_RetraceCount(void)
{
    return retraces;
}

int I_GetVideoMode(void)
{
    return I_MODE_MCGA;
}

void I_SetVideoMode(int)
{
}

unsigned char *I_Screen(void)
{
    return screen;
}

int I_ScreenWidth(void)
{
    return WIDTH;
}

int I_ScreenHeight(void)
{
    return HEIGHT;
}

void I_SetDac(int first, int count, const unsigned char *rgb6)
{
    if (first < 0 || count < 0 || first + count > 256)
        __builtin_trap();  // the player must keep to the DAC's 256 entries
    for (int i = 0; i < 3 * count; i++)
        dac[3 * first + i] = rgb6[i] & 63;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write_file("animation.fli", data, size);
    memset(screen, 0, sizeof screen);
    int result = fli_once(path.c_str());
    if (!fli_error_message(result))
        __builtin_trap();
    return 0;
}

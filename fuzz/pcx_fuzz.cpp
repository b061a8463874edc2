// PCX pictures: the header check and palette, and drawing on the 640x480
// and the 320x200 screen in every mode at places inside, across and far
// beyond the screen's edges. Each input is drawn at one place a screen,
// chosen by its length, so that mutations soon try them all while a run
// stays short.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "fuzz_files.h"
#include "fuzz_pc.h"
#include "gkit.h"
#include "i_video.h"

struct Placement {
    int mode, x, y;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_pc_start();
    std::string path = fuzz_write_file("picture.pcx", data, size);
    int width, height, colours;
    PaletteData palette;
    pcxgetinfo(path.c_str(), &width, &height, &colours, palette);
    static const int screens[] = {I_MODE_SVGA640, I_MODE_MCGA};
    for (int screen : screens) {
        I_SetVideoMode(screen);
        const int w = I_ScreenWidth(), h = I_ScreenHeight();
        // Inside, across each edge, far beyond them, and a drawing mode
        // outside SET..AND, which draws nothing.
        const Placement at[] = {{SET, 0, 0},          {XOR, -13, -7},
                                {OR, w - 9, h - 5},   {AND, w / 3, -h / 2},
                                {SET, INT_MAX - 8, INT_MIN + 8}, {AND + 1, 0, 0}};
        const Placement &p = at[(size + (size_t)screen) % (sizeof at / sizeof at[0])];
        pcxput(p.mode, p.x, p.y, path.c_str());
    }
    return 0;
}

// The player's own worm in an online session: set-up lines for the title,
// and the mark over the title's worm band.
#include "i_own_worm.h"

#include <string>

#include "i_backend.h"
#include "i_config.h"
#include "i_timer.h"
#include "i_video.h"

static SetupChanges setup_changes;
static SetupWitness setup_witness;
// Lines queued for the title's next pass, and those handed to it last.
static std::string queued, handed;
static int own_worm = -1;

// The band as the title last showed it; band_shown 0 while it is not.
static int band_shown;
static int band_first_x, band_step, band_top, band_width, band_height;

void own_worm_set_setup_changes(SetupChanges changes)
{
    setup_changes = changes;
}

void own_worm_set_setup_witness(SetupWitness witness)
{
    setup_witness = witness;
}

void own_worm_queue_setup(const char *line)
{
    queued += std::string(line) + "\n";
}

const char *I_SetupChanges(const char *current)
{
    const char *lines = nullptr;
    if (setup_changes) {
        lines = setup_changes(current);
    } else if (!queued.empty()) {
        handed.swap(queued);
        queued.clear();
        lines = handed.c_str();
    }
    if (lines && setup_witness)
        setup_witness(I_RetraceCount(), lines);
    return lines;
}

// The brightest of the worm's four colours.
static void worm_colour(int worm, WormMark *mark)
{
    unsigned char dac[12];
    I_GetDac(16 + 4 * worm, 4, dac);
    int best = 0;
    for (int i = 1; i < 4; i++)
        if (dac[3 * i] + dac[3 * i + 1] + dac[3 * i + 2] >
            dac[3 * best] + dac[3 * best + 1] + dac[3 * best + 2])
            best = i;
    mark->r = (unsigned char)(dac[3 * best] * 255 / 63);
    mark->g = (unsigned char)(dac[3 * best + 1] * 255 / 63);
    mark->b = (unsigned char)(dac[3 * best + 2] * 255 / 63);
}

static void update_mark(void)
{
    if (!backend || !backend->mark_worm)
        return;
    if (!band_shown || own_worm < 0) {
        backend->mark_worm(nullptr);
        return;
    }
    WormMark mark;
    mark.x = band_first_x + own_worm * band_step;
    mark.y = band_top;
    mark.w = band_width;
    mark.h = band_height;
    worm_colour(own_worm, &mark);
    backend->mark_worm(&mark);
}

void own_worm_show(int worm)
{
    if (worm == own_worm)
        return;
    own_worm = worm;
    update_mark();
}

void I_ShowWormBand(int first_x, int step, int top, int width, int height)
{
    band_shown = 1;
    band_first_x = first_x;
    band_step = step;
    band_top = top;
    band_width = width;
    band_height = height;
    update_mark();
}

void I_HideWormBand(void)
{
    band_shown = 0;
    update_mark();
}

// NOISE: sound set-up, the ten sound effects, and sound shut-down.
#include "noise.h"

#include <stdio.h>

#include "i_sound.h"
#include "i_system.h"
#include "i_timer.h"
#include "soundkit.h"

enum { VOICES = 4, MASTER_VOLUME = 255 };

DSMCard Card;
DSMInst *sounds[SOUND_COUNT];

static const char *const sound_names[SOUND_COUNT] = {
    "speeding.WAV", "dieing.wav",   "ah-y-bas.wav", "g_red.wav",
    "g_blue.wav",   "g_green.wav",  "g_yellow.wav", "g_purple.wav",
    "g_cyan.wav",   "winning.wav"};

static const char *const status_messages[] = {
    NULL,
    "Not enough system memory.\n",
    "Not enough card memory.\n",
    "File not found.\n",
    "Invalid file format.\n",
    "File damaged.\n"};

// The lines come before the beep: a quit during its wait then finds them
// written, not lost behind the unfinished set-up line.
static void report_load_failure(const char *name)
{
    printf("loading file %s\n", name);
    if (DSMStatus > 0 && DSMStatus <= 5)
        fputs(status_messages[DSMStatus], stdout);
    printf("sound error....shutting down sound\n");
    I_SpeakerBeep(10000, 100);
}

int init_sound(void)
{
    if (DSMLoadSetup(&Card)) {
        printf("Please run SETUP.EXE to configure.\n");
        return 1;
    }
    if (DSMInit(&Card)) {
        printf("Error Initializing the Sound System.\n");
        return 1;
    }
    // The line is finished only when loading ends; shown now, it stays
    // ahead of whatever a failure or a quit meanwhile prints.
    printf("sounds setting up");
    fflush(stdout);
    for (int n = 0; n < SOUND_COUNT; n++) {
        sounds[n] = DSMLoadSample(sound_names[n], 0);
        if (!sounds[n]) {
            report_load_failure(sound_names[n]);
            I_SleepSeconds(1);
            // The samples loaded so far stay in sounds until close_sound.
            DSMDone();
            return 1;
        }
    }
    printf(".....sounds set up\n");
    DSMSetupVoices(VOICES, MASTER_VOLUME);
    return 0;
}

void play_sound(int sound)
{
    static int chan = 0;
    chan = (chan + 1) % VOICES;
    I_Trace("play_sound", ",\"sound\":%d,\"voice\":%d", sound, chan);
    DSMPlaySample(chan, sounds[sound]);
}

void close_sound(void)
{
    for (int n = 0; n < SOUND_COUNT; n++) {
        DSMFreeSample(sounds[n]);
        sounds[n] = NULL;
    }
    DSMDone();
}

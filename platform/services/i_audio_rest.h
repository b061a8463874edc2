// An audio device that rests while nothing sounds, for the backends whose
// device pulls the mixer by itself (a window's, a page's). An open device streams silence and wakes the program, and the
// system's sound server with it, hundreds of times a second; so after two
// seconds of silence it is closed, the stream's samples are taken off at the
// output rate by PC time, exactly as the device would have played them
// (the sound kit keeps its timing), and just before a sound is due the
// device opens again, the silence before the sound skipped: a freshly opened
// device takes a while to start playing, about as long as that silence
// would have lasted.
#ifndef I_AUDIO_REST_H
#define I_AUDIO_REST_H

#include <stdint.h>

struct AudioRestDevice {
    // Opens (or wakes) the device; 0 when it cannot be had now.
    int (*open)(void);
    // Closes (or puts to sleep) the open device.
    void (*close)(void);
    // Output samples a second, and samples the device takes at a time.
    int rate;
    int chunk;
};

// The device starts open (open != 0) or resting (0), from PC time 0; a
// null device is none: the mixer has no output.
void audio_rest_start(const AudioRestDevice *device, int open);
// PC time has reached ns: while the device rests, the stream's samples
// due by then are taken off unheard; the device rests after a while of
// silence and opens again just before a sound is due.
void audio_rest_play_to(uint64_t ns);
// Whether the device is closed for a rest.
int audio_rest_resting(void);
// Closes the device if it is open.
void audio_rest_stop(void);

#endif

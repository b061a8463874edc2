// Inside the PC: the audio mixer (i_sound.cpp), the same for every
// backend: the output stream the sound kit writes ahead of time, with the PC
// speaker's square wave mixed in. A backend pulls mixed samples from it at
// its own pace. The game never includes this header.
#ifndef I_MIXER_H
#define I_MIXER_H

#include <stddef.h>
#include <stdint.h>

// Starts the mixer at the given sample rate; without an output device
// (device_open 0) the stream takes no samples.
void sound_init(int device_open, int rate);
// Mixes the next count output samples (stream plus speaker).
void sound_mix(int16_t *out, int count);
void sound_shutdown(void);
// Where the mixer's state lies (its place in the stream and in the
// speaker's tone) and the stream itself, for a snapshot. While held (hold
// 1, until hold 0), an audio device's thread does not mix.
void sound_state(void **at, size_t *bytes);
void sound_stream(void **at, size_t *bytes);
void sound_hold(int hold);
// Where the first sound lies among the stream's next count samples: its
// index, 0 while the speaker sounds, -1 when all of them are silent.
int sound_first_audible(int count);
// Takes up to count samples off the front of the stream unheard, as a
// device playing them would.
void sound_drop(int count);

#endif

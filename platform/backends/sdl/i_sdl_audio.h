// Inside the SDL backend: the audio device. It plays the PC's mixer
// (i_mixer.h) and is closed while nothing sounds: an open device streams
// silence and wakes the program, and the system's sound server with it,
// hundreds of times a second.
#ifndef I_SDL_AUDIO_H
#define I_SDL_AUDIO_H

#include <stdint.h>

// Opens the device and starts the mixer at its rate (a mixer without output
// when there is no device).
void sdl_audio_start(void);
// PC time has reached ns: while the device rests, the stream's samples
// due by then are taken off unheard; the device rests after a while of
// silence and opens again just before a sound is due.
void sdl_audio_play_to(uint64_t ns);
// Whether the device is closed for a rest.
int sdl_audio_resting(void);
void sdl_audio_stop(void);

#endif

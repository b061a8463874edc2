// The PC's audio: the PC speaker and one mono output stream that the
// sound kit feeds. The SDL backend plays both on the audio device (silent
// when none can be opened); the headless backend drains the stream by
// virtual time and can write it to a WAVE file (--wav-out).
#ifndef I_SOUND_H
#define I_SOUND_H

#include <stdint.h>

// PC speaker: a square wave at the given frequency until I_SpeakerOff.
void I_SpeakerOn(unsigned hz);
void I_SpeakerOff(void);

// A tone at the given frequency for ms milliseconds, then silence; the wait
// pumps events like every other.
void I_SpeakerBeep(unsigned hz, unsigned ms);

// Nonzero when an output stream exists (an audio device was opened, or the
// headless backend's virtual device).
int I_AudioAvailable(void);

// Output sample rate in Hz.
int I_AudioRate(void);

// Appends mixed 16-bit signed mono samples to the output stream.
void I_AudioWrite(const int16_t *samples, int count);

// Samples written but not yet played.
int I_AudioQueued(void);

#endif

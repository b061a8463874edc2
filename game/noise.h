// NOISE: sound set-up, the ten sound effects, and sound shut-down.
#ifndef NOISE_H
#define NOISE_H

int init_sound(void);
void play_sound(int sound);
void close_sound(void);

#endif

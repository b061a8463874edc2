// NOISE: sound set-up, the ten sound effects, and sound shut-down.
#ifndef NOISE_H
#define NOISE_H

#include "load.h"

// Sound numbers for play_sound.
enum {
    SOUND_SPEEDING = 0,  // round start and speed-up
    SOUND_DIEING = 1,    // a worm crashes
    SOUND_GAP = 2,       // a worm passed through a gap
    SOUND_LEADER = 3,    // 3 + worm number: that worm leads alone
    SOUND_WINNING = 9,   // the win sequence begins
    SOUND_COUNT = 10
};

// The card set-up read from "SOUND.CFG".
extern DSMCard Card;

// The loaded samples by sound number; null until loaded.
extern DSMInst *sounds[SOUND_COUNT];

// Reads the card set-up, starts the player and loads the ten samples, with
// the set-up messages on standard output. 0 when sound is ready, 1 when the
// game runs silently.
int init_sound(void);

// Starts sound 0 to 9 on the next of the four voices in turn.
void play_sound(int sound);

// Releases all samples and shuts the player down. Safe to call more than
// once and after a failed init_sound.
void close_sound(void);

#endif

// Inside the PC: what an online session tells of the player's own
// worm (i_own_worm.cpp). The game never includes this header.
#ifndef I_OWN_WORM_H
#define I_OWN_WORM_H

#include <stdint.h>

// The session's answer to the title's I_SetupChanges; null: none.
typedef const char *(*SetupChanges)(const char *current);
void own_worm_set_setup_changes(SetupChanges changes);

// Set-up lines handed to the title, with the retrace they were handed out
// at (a recorder writes them down). Null: nobody looks.
typedef void (*SetupWitness)(uint64_t retrace, const char *lines);
void own_worm_set_setup_witness(SetupWitness witness);

// One set-up line for the title's next pass when no session answers (a
// script replaying a recorded session).
void own_worm_queue_setup(const char *line);

// The worm (0..5) the player owns, or -1: marked while the title shows the
// worm band.
void own_worm_show(int worm);

#endif

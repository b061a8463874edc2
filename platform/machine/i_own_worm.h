// Inside the machine: what an online session tells of the player's own
// worm (i_own_worm.cpp). The game never includes this header.
#ifndef I_OWN_WORM_H
#define I_OWN_WORM_H

// The session's answer to the title's I_SetupChanges; null: none.
typedef const char *(*SetupChanges)(const char *current);
void own_worm_set_setup_changes(SetupChanges changes);

// The worm (0..5) the player owns, or -1: marked while the title shows the
// worm band.
void own_worm_show(int worm);

#endif

// TITLE: the front end. The menu engine with the Main and Options menus,
// the bitmap font, and the worm selection with key set-up.
#ifndef TITLE_H
#define TITLE_H

#include "kivo.h"

// One visit of the front end; fills in_game, keyl and keyr of the six worm
// records and the options, and returns the number of enabled worms.
int main_screen(playertype *playerinfo, optionstype *ret_options);

#endif

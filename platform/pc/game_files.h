// Inside the PC: the data files the game holds open (game_files.cpp).
// The game's, the kits' and the loader's I_OpenDataFile and fclose are
// these functions (their libraries' calls are renamed when they are built):
// an open file is the machine's, outside every snapshot, so a snapshot is
// taken only while the game holds none. The game never includes this
// header.
#ifndef GAME_FILES_H
#define GAME_FILES_H

#include <stdio.h>

FILE *game_file_open(const char *name);
extern "C" int game_file_close(FILE *file);
// How many data files the game holds open.
int game_files_open(void);

#endif

// INTRO: the intro animation played once at start-up.
#ifndef INTRO_H
#define INTRO_H

extern int err;

void title(void);
// Gives back what the intro holds when the program ends during it (from
// inside one of its waits): the animation's file and memory, and the video
// mode it found. Does nothing at other times.
void close_intro(void);
int play_fli(const char *fn);

#endif

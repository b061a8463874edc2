// INTRO: the intro animation played once at start-up.
#ifndef INTRO_H
#define INTRO_H

extern int err;

void title(void);
int play_fli(const char *fn);

#endif

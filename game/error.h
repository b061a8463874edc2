// ERROR: the game's one line to the standard error stream.
#ifndef ERROR_H
#define ERROR_H

// Writes str and a line end to the standard error stream.
void error(const char *str);

#endif

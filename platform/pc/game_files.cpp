// The data files the game holds open: its opens and closes pass here and
// are counted.
#include "game_files.h"

#include "i_file.h"

static int files_open;

FILE *game_file_open(const char *name)
{
    FILE *f = I_OpenDataFile(name);
    if (f)
        files_open++;
    return f;
}

int game_file_close(FILE *file)
{
    files_open--;
    return fclose(file);
}

int game_files_open(void)
{
    return files_open;
}

// The program's entry: bring the PC up, run the game on its own stack, end
// with its status.
#include "i_system.h"
#include "kivo.h"

int main(int argc, char **argv)
{
    // Before the PC comes up: a hosting machine holding for its players or
    // a machine waiting for the host's answer ends in order on Ctrl-C too.
    I_HandleSignals();
    I_Init(argc, argv);
    I_Exit(I_RunGame(kivo_main));
}

// The program's entry: bring the machine up, run the game, end with its
// status.
#include "i_system.h"
#include "kivo.h"

int main(int argc, char **argv)
{
    I_Init(argc, argv);
    I_HandleSignals();
    I_Exit(kivo_main());
}

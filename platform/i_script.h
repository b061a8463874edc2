// Inside the machine: the --script file (i_script.cpp).
#ifndef I_SCRIPT_H
#define I_SCRIPT_H

#include <stdint.h>

#include <string>

// Reads the script; on a malformed line prints file, line and fault and
// ends the process with status 2.
void script_load(const std::string &path);
// Applies the commands of this retrace number, in file order.
void script_apply(uint64_t retrace);
// Retrace number of the last command (0 without a script).
uint64_t script_last_retrace(void);

#endif

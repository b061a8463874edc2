// Inside the machine: the --script file (i_script.cpp).
#ifndef I_SCRIPT_H
#define I_SCRIPT_H

#include <stdint.h>

#include <string>

// Reads the script; when it cannot be read, or on a malformed line, prints
// file, line and fault and ends the process with status 2.
void script_load(const std::string &path);
// Takes the script's text as the commands to run. Returns 0, or the number of
// the first malformed line (counted from 1) with what is wrong in *fault;
// the command list is then empty.
int script_parse(const std::string &text, std::string *fault);
// Applies the commands of this retrace number, in file order.
void script_apply(uint64_t retrace);
// Retrace number of the last command (0 without a script).
uint64_t script_last_retrace(void);

#endif

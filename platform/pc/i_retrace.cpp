// The retrace step: what happens at each vertical retrace boundary, in order.
#include "i_retrace.h"

#include "i_backend.h"
#include "i_key_input.h"
#include "i_quit.h"

static RetraceCommands commands_due;

void retrace_set_commands(RetraceCommands commands)
{
    commands_due = commands;
}

void retrace_step(uint64_t retrace, uint64_t at_ns)
{
    if (commands_due)
        commands_due(retrace);
    keyboard_deliver(retrace);
    backend->retrace_passed(retrace, at_ns);
    backend->present();
    system_serve_quit();
}

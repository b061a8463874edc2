// The script parser: any text either gives commands in retrace order or
// names a line within the text with what is wrong on it.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>

#include "i_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    std::string fault;
    Script script;
    int line = script_parse(text, &script, &fault);
    long lines = (long)std::count(text.begin(), text.end(), '\n') + 1;
    if (line < 0 || line > lines || (line > 0) != !fault.empty())
        __builtin_trap();
    if (line > 0 && !script.commands.empty())
        __builtin_trap();  // a refused script leaves no commands behind
    if (!std::is_sorted(script.commands.begin(), script.commands.end(),
                        [](const ScriptCommand &a, const ScriptCommand &b) {
                            return a.retrace < b.retrace;
                        }))
        __builtin_trap();
    return 0;
}

// Log lines of one kind, at most so many a minute.
#include "log_budget.h"

void log_budget_tick(LogBudget *b, uint64_t now_ns)
{
    // The minute runs from since; a call before sixty seconds have passed changes nothing.
    if (now_ns - b->since < LOG_BUDGET_MINUTE_NS)
        return;
    // The withheld lines are summed up in one line before the new minute begins.
    if (b->unsaid > 0)
        b->say(b->context, std::to_string(b->unsaid) + " more " + b->what +
                               " in the last minute, not shown one by one");
    b->since = now_ns;
    b->said = 0;
    b->unsaid = 0;
}

void log_budget_say(LogBudget *b, const std::string &line, uint64_t now_ns)
{
    log_budget_tick(b, now_ns);
    if (b->said < b->per_minute) {
        b->said++;
        b->say(b->context, line);
    } else {
        b->unsaid++;
    }
}

// A budget of log lines a minute: lines said, counted and summed up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_budget.h"

namespace {

const uint64_t SECOND = 1000000000ULL;

struct Event {
    uint64_t at_s;
    const char *line; // null: time passes (a tick)
};

std::vector<std::string> run(const std::vector<Event> &events)
{
    std::vector<std::string> said;
    LogBudget b = {&said,
                   [](void *context, const std::string &line) {
                       ((std::vector<std::string> *)context)->push_back(line);
                   },
                   "lines", 2, 0, 0, 0};
    for (const Event &e : events) {
        if (e.line)
            log_budget_say(&b, e.line, e.at_s * SECOND);
        else
            log_budget_tick(&b, e.at_s * SECOND);
    }
    return said;
}

// Two lines a minute: the rest of a minute's lines are counted and summed
// up once it is over, by a tick or by the next line, before that line.
TEST(LogBudget, AMinutesLinesBeyondTheBudgetAreSummedUpWhenItIsOver)
{
    const char *sum1 = "1 more lines in the last minute, not shown one by one";
    const char *sum3 = "3 more lines in the last minute, not shown one by one";
    const struct {
        const char *what;
        std::vector<Event> events;
        std::vector<std::string> said;
    } cases[] = {
        {"within the budget", {{0, "a"}, {59, "b"}, {60, nullptr}}, {"a", "b"}},
        {"beyond it, summed by a tick",
         {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {59, nullptr}, {60, nullptr}},
         {"a", "b", sum3}},
        {"summed once only", {{0, "a"}, {1, "b"}, {2, "c"}, {60, nullptr}, {200, nullptr}},
         {"a", "b", sum1}},
        {"summed by the next minute's first line, before it",
         {{0, "a"}, {1, "b"}, {2, "c"}, {61, "d"}, {62, "e"}, {63, "f"}},
         {"a", "b", sum1, "d", "e"}},
        {"a minute begins at the first line after the last one ended",
         {{0, "a"}, {70, "b"}, {71, "c"}, {125, "d"}, {131, "e"}},
         {"a", "b", "c", sum1, "e"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.events), c.said) << c.what;
}

}  // namespace

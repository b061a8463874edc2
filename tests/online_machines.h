// Headless kivo processes in an online session, for the tests: each with a
// script of its own, and the same key strokes laid out for one machine that
// gets them all, delay retraces later, so that every machine's screens and
// event traces can be held to that one machine's.
#ifndef ONLINE_MACHINES_H
#define ONLINE_MACHINES_H

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "key_strokes.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "trace_lines.h"

static const int DEFAULT_DELAY = 6;
// Bounds of every wait on another process or the network (10 ms steps).
static const int STEPS_PER_SECOND = 100;
static const int PROCESS_SECONDS = 60;

inline void pause_step(void)
{
    usleep(1000000 / STEPS_PER_SECOND);
}

// One kivo process in the session, headless, with its script, trace,
// standard output and error in files of its own.
struct Machine {
    std::string dir;
    std::string name;
    std::vector<std::pair<long, std::string>> lines; // retrace, command
    pid_t pid = -1;
    int status = -1;

    std::string path(const std::string &what) const { return dir + "/" + name + "-" + what; }
    std::string out() const { return read_text_file(path("out")); }
    std::string err() const { return read_text_file(path("err")); }
    std::string trace() const { return read_text_file(path("trace.jsonl")); }

    void start(const std::vector<std::string> &options,
               const std::string &data = KIVO_DATA_DIR)
    {
        std::string script;
        for (auto &l : lines)
            script += std::to_string(l.first) + " " + l.second + "\n";
        write_text_file(path("script.txt"), script);
        std::vector<std::string> args = {"--headless", "--cpu", "486", "--data", data,
                                         "--script", path("script.txt"), "--trace",
                                         path("trace.jsonl")};
        args.insert(args.end(), options.begin(), options.end());
        spawn(KIVO_BINARY, args);
    }

    // Starts a program with its standard output and error in the files.
    void spawn(const std::string &binary, const std::vector<std::string> &args,
               const std::vector<std::string> &env_extra = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, path("out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, path("err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid = spawn_program(binary, args, env_extra, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(pid, 0);
    }

    // Waits for the process to end (killing it when it overruns); its
    // status.
    int finish(void)
    {
        for (int i = 0; pid > 0 && i < PROCESS_SECONDS * STEPS_PER_SECOND; i++) {
            int st;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                pid = -1;
                return status;
            }
            pause_step();
        }
        if (pid > 0) {
            ADD_FAILURE() << name << " did not end";
            kill(pid, SIGKILL);
            status = wait_program(pid);
            pid = -1;
        }
        return status;
    }

    // Waits until the standard output holds a line starting with text;
    // the rest of that line, or "" when none came in time.
    std::string wait_line(const std::string &text)
    {
        for (int i = 0; i < 10 * STEPS_PER_SECOND; i++) {
            std::string all = out();
            size_t at = all.find(text);
            size_t end = at == std::string::npos ? at : all.find('\n', at);
            if (end != std::string::npos)
                return all.substr(at + text.size(), end - at - text.size());
            pause_step();
        }
        ADD_FAILURE() << name << " never printed " << text;
        return "";
    }

    // The port the hosting machine printed; 0 when it printed none in time.
    int port(void) { return atoi(wait_line("kivo: hosting on port ").c_str()); }

    ~Machine()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait_program(pid);
        }
    }
};

// The retrace at which the title first shows, found once from a run that
// leaves at once.
inline long title_shown(void)
{
    static long shown = -1;
    if (shown < 0) {
        ScratchDir dir;
        std::string script;
        for (int at = 100; at < 5000; at += 50)
            script += std::to_string(at) + " press 1\n" + std::to_string(at + 5) + " release 1\n";
        write_text_file(dir.path + "/keys.txt", script);
        run_kivo({"--headless", "--cpu", "486", "--script", dir.path + "/keys.txt", "--trace",
                  dir.path + "/trace.jsonl"});
        std::string trace = read_text_file(dir.path + "/trace.jsonl");
        size_t mode = trace.find("\"mode\":257");
        size_t on = trace.find("\"event\":\"display_on\"", mode);
        shown = retrace_of(trace.substr(trace.rfind('\n', on) + 1));
    }
    return shown;
}

// The key strokes of a session laid out on one time line, each on the
// keyboard of one machine (`to`), and the same strokes as one machine gets
// them: delay retraces later, in the order of the machine numbers.
struct Plan : KeyStrokes {
    std::string dir;
    int delay;
    int to = 0;
    std::vector<Machine> *machines;
    std::vector<std::tuple<long, int, std::string>> merged; // retrace, machine, command
    std::vector<std::string> shots;
    std::vector<std::pair<long, std::string>> shot_at;

    Plan(std::vector<Machine> *m, const std::string &d, int delay_)
        : KeyStrokes(10), dir(d), delay(delay_), machines(m)
    {
    }
    void key(int code, int down, long at) override
    {
        std::string command = (down ? "press " : "release ") + std::to_string(code);
        (*machines)[to].lines.push_back({title_shown() + at, command});
        merged.push_back({title_shown() + at + delay, to, command});
    }
    // A screenshot on every machine at the same retrace.
    void shot(const std::string &name)
    {
        for (Machine &m : *machines)
            m.lines.push_back({title_shown() + t, "shot " + m.path(name + ".png")});
        shots.push_back(name);
        shot_at.push_back({title_shown() + t, name});
        wait(1);
    }
    long now(void) const { return title_shown() + t; }
};

// A session of a number of machines with an input delay, as a test case.
struct SessionCase {
    int machines;
    int delay;
    std::string name(void) const
    {
        return std::to_string(machines) + " machines, delay " + std::to_string(delay);
    }
};

// Machines named machine1, machine2, ... with their files in dir.
inline std::vector<Machine> numbered_machines(const std::string &dir, int count)
{
    std::vector<Machine> machines(count);
    for (int i = 0; i < count; i++) {
        machines[i].dir = dir;
        machines[i].name = "machine" + std::to_string(i + 1);
    }
    return machines;
}

// The options of the machine that starts a session for `players`
// machines (by hosting one or opening a room): `first`, then how many
// machines, then the delay where it is not the default.
inline std::vector<std::string> session_options(std::vector<std::string> first, int players,
                                                int delay)
{
    first.insert(first.end(),
                 {"--players", std::to_string(players), "--delay", std::to_string(delay)});
    return first;
}

// One machine with every key of the plan; its files are named "single".
inline Machine single_machine(const Plan &p, long quit_at)
{
    Machine single;
    single.dir = p.dir;
    single.name = "single";
    std::vector<std::tuple<long, int, std::string>> merged = p.merged;
    std::stable_sort(merged.begin(), merged.end(), [](const auto &a, const auto &b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                                : std::get<1>(a) < std::get<1>(b);
    });
    for (auto &m : merged)
        single.lines.push_back({std::get<0>(m), std::get<2>(m)});
    for (auto &s : p.shot_at)
        single.lines.push_back({s.first, "shot " + single.path(s.second + ".png")});
    single.lines.push_back({quit_at, "quit"});
    return single;
}

// Trace lines before retrace `before`, screenshots and quits left out
// (their files and reasons are each machine's own).
inline std::vector<std::string> game_events(const std::string &trace, long before)
{
    std::vector<std::string> kept;
    for (const std::string &line : lines_of(trace))
        if (retrace_of(line) < before && line.find("screenshot") == std::string::npos &&
            line.find("\"quit\"") == std::string::npos)
            kept.push_back(line);
    return kept;
}

// On the title, the host enables the first two worms and sets their keys:
// A and S, K and L.
inline void plan_two_worms(Plan &p)
{
    p.to = 0;
    p.taps({SPACE, RIGHT, SPACE, ENTER, KEY_K, KEY_L, LEFT, ENTER, KEY_A, KEY_S});
}

// The second machine starts the match from the title.
inline void plan_match_start(Plan &p)
{
    p.to = 1;
    p.tap(DOWN, 12);
    p.tap(ENTER);
}

// Esc ends the match; the title again, shot.
inline void plan_back_to_title(Plan &p)
{
    p.tap(ESC, 8);
    p.wait(400);
    p.shot("title-again");
}

// The front end and a match, the keys spread over the machines: the host
// enables two worms and sets their keys, a third machine (if any) enables a
// third worm with its keys, the second machine starts the match, every
// machine steers its own worm, and the second one ends the match.
inline void plan_a_match(Plan &p, int machines)
{
    p.to = 0;
    p.shot("title");
    plan_two_worms(p);
    if (machines == 3) {
        p.to = 2;
        p.taps({RIGHT, RIGHT, SPACE, ENTER, 44 /* Z */, 45 /* X */});
    }
    plan_match_start(p);
    p.wait(200);
    for (int m = 0; m < machines; m++) {
        p.to = m;
        p.press(m == 0 ? KEY_A : m == 1 ? KEY_K : 44);
        p.wait(15);
    }
    p.wait(40);
    for (int m = 0; m < machines; m++) {
        p.to = m;
        p.release(m == 0 ? KEY_A : m == 1 ? KEY_K : 44);
        p.wait(20);
    }
    p.wait(100);
    p.shot("match");
    p.to = 1;
    plan_back_to_title(p);
}

inline void expect_same_files(const std::string &a, const std::string &b)
{
    std::string ta = read_text_file(a), tb = read_text_file(b);
    EXPECT_FALSE(ta.empty()) << a;
    EXPECT_TRUE(ta == tb) << a << " differs from " << b;
}

// The machines and the single one given all their keys end well, having
// taken the same screenshots and played the same game up to `end`.
inline void expect_the_game_of_one_machine(std::vector<Machine> &machines, Machine &single,
                                           const Plan &p, long end)
{
    for (Machine &m : machines)
        EXPECT_EQ(m.finish(), 0) << m.name << ": " << m.err();
    EXPECT_EQ(single.finish(), 0);
    for (const std::string &shot : p.shots)
        for (Machine &m : machines)
            expect_same_files(m.path(shot + ".png"), single.path(shot + ".png"));
    std::vector<std::string> expected = game_events(single.trace(), end);
    for (Machine &m : machines)
        EXPECT_EQ(game_events(m.trace(), end), expected) << m.name;
}

// A headless kivo given these options ends with status 2 before it
// starts, saying message.
inline void expect_options_refused(std::vector<std::string> args, const std::string &message)
{
    args.insert(args.begin(), "--headless");
    ProgramRun run = run_kivo(args);
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

#endif

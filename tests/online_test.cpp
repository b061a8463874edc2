// Online sessions on 127.0.0.1: headless machines, each with a script of
// its own, play one game. Their screens and event traces must equal each
// other's and those of one machine given all their keys delay retraces
// later. The test itself also takes part as a machine speaking the
// protocol by hand, to hold the session at a chosen retrace, to send what
// a broken or hostile machine would, and to vanish like a killed one.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "i_machine.h"
#include "key_strokes.h"
#include "net_protocol.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "trace_lines.h"

namespace {

const int DEFAULT_DELAY = 6;
// Bounds of every wait on another process or the network (10 ms steps).
const int STEPS_PER_SECOND = 100;
const int PROCESS_SECONDS = 60;

void pause_step(void)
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, path("out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, path("err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid = spawn_program(KIVO_BINARY, args, {}, &actions);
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
long title_shown(void)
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

// One machine with every key of the plan; its files are named "single".
Machine single_machine(const Plan &p, long quit_at)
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
std::vector<std::string> game_events(const std::string &trace, long before)
{
    std::vector<std::string> kept;
    for (const std::string &line : lines_of(trace))
        if (retrace_of(line) < before && line.find("screenshot") == std::string::npos &&
            line.find("\"quit\"") == std::string::npos)
            kept.push_back(line);
    return kept;
}

// The front end and a match, the keys spread over the machines: the host
// enables two worms and sets their keys, a third machine (if any) enables a
// third worm with its keys, the second machine starts the match, every
// machine steers its own worm, and the second one ends the match.
void plan_a_match(Plan &p, int machines)
{
    p.to = 0;
    p.shot("title");
    p.taps({SPACE, RIGHT, SPACE, ENTER, KEY_K, KEY_L, LEFT, ENTER, KEY_A, KEY_S});
    if (machines == 3) {
        p.to = 2;
        p.taps({RIGHT, RIGHT, SPACE, ENTER, 44 /* Z */, 45 /* X */});
    }
    p.to = 1;
    p.tap(DOWN, 12);
    p.tap(ENTER);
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
    p.tap(ESC, 8);
    p.wait(400);
    p.shot("title-again");
}

void expect_same_files(const std::string &a, const std::string &b)
{
    std::string ta = read_text_file(a), tb = read_text_file(b);
    EXPECT_FALSE(ta.empty()) << a;
    EXPECT_TRUE(ta == tb) << a << " differs from " << b;
}

std::vector<std::string> host_options(int players, int delay)
{
    std::vector<std::string> o = {"--host", "0", "--players", std::to_string(players)};
    if (delay != DEFAULT_DELAY)
        o.insert(o.end(), {"--delay", std::to_string(delay)});
    return o;
}

TEST(Online, MachinesPlayTheGameOfOneMachineGivenAllTheirKeysDelayed)
{
    struct Case {
        int machines;
        int delay;
    } cases[] = {{2, DEFAULT_DELAY}, {3, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.machines) + " machines, delay " + std::to_string(c.delay));
        ScratchDir dir;
        std::vector<Machine> machines(c.machines);
        for (int i = 0; i < c.machines; i++)
            machines[i] = Machine{dir.path, "machine" + std::to_string(i + 1), {}};
        Plan p(&machines, dir.path, c.delay);
        plan_a_match(p, c.machines);
        long end = p.now() + 10;
        for (int i = 1; i < c.machines; i++)
            machines[i].lines.push_back({end, "quit"});
        machines[0].lines.push_back({end + 10, "quit"});
        Machine single = single_machine(p, end + 10);

        machines[0].start(host_options(c.machines, c.delay));
        int port = machines[0].port();
        ASSERT_GT(port, 0) << machines[0].err();
        // One after the other, so each gets the machine number of its place.
        for (int i = 1; i < c.machines; i++) {
            machines[i].start({"--join", "127.0.0.1:" + std::to_string(port)});
            machines[0].wait_line("kivo: machine " + std::to_string(i + 1) + " joined");
        }
        single.start({});
        for (Machine &m : machines)
            EXPECT_EQ(m.finish(), 0) << m.name << ": " << m.err();
        EXPECT_EQ(single.finish(), 0);

        for (int i = 1; i < c.machines; i++) {
            std::string name = "machine " + std::to_string(i + 1);
            EXPECT_NE(machines[i].out().find("kivo: joined 127.0.0.1:" + std::to_string(port) +
                                             " as " + name + "\n"),
                      std::string::npos)
                << machines[i].out();
            EXPECT_NE(machines[0].out().find("kivo: " + name + " joined from 127.0.0.1:"),
                      std::string::npos);
        }
        for (const std::string &shot : p.shots)
            for (Machine &m : machines)
                expect_same_files(m.path(shot + ".png"), single.path(shot + ".png"));
        EXPECT_NE(read_text_file(single.path("match.png")), read_text_file(single.path("title.png")));
        std::vector<std::string> expected = game_events(single.trace(), end);
        EXPECT_GT(events(single.trace(), "play_sound").size(), 0u) << "a round was played";
        for (Machine &m : machines)
            EXPECT_EQ(game_events(m.trace(), end), expected) << m.name;
    }
}

} // namespace

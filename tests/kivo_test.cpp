// KIVO: the program run end to end as a subprocess; and the match engine in
// process on the headless PC: game state, the gap timer and speed-ups,
// turning and moving, the head cross with its collision test, deaths,
// scoring and the gap bonus, start positions, the leader announcement, the
// wipe and the match loop.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gkit.h"
#include "i_script.h"
#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"
#include "kivo.h"
#include "kscan.h"
#include "layout.h"
#include "play_screen_fixture.h"
#include "run_program.h"
#include "screen.h"
#include "segment.h"
#include "test_pc.h"

namespace {

// The gap timer's and the leader countdown's variables as the program
// starts, read before any test runs.
struct StartValues {
    // Plain copies, so a test can still restore the values the program begins with after SetUp has
    // overwritten these globals.
    short hcount, lcount, inhole, hole_size_cycle, speed_hole_count, get_count;
};
// Initialised at namespace scope, so the globals are read during static initialisation, before
// gtest runs the SetUp of any test.
const StartValues start_values = {hcount,          lcount,           inhole,
                                  hole_size_cycle, speed_hole_count, get_count};

// The sounds played since the mark was made, from the PC's trace.
class TraceMark {
public:
    // Reads only trace lines written after the mark, keeps those of play_sound events and takes
    // the number after "sound": with atoi. The result is in play order, so a test can compare
    // whole sequences such as {1, 2}, a death followed by a gap bonus.
    std::vector<int> sounds() const
    {
        std::vector<int> played;
        const std::string key = "\"sound\":";
        for (const std::string &line : test_pc_trace_since(offset_)) {
            if (line.find("\"event\":\"play_sound\"") == std::string::npos) continue;
            size_t at = line.find(key);
            if (at != std::string::npos) played.push_back(atoi(line.c_str() + at + key.size()));
        }
        return played;
    }

private:
    // Taken at construction, so a mark made just before the code under test leaves out every sound
    // played during setup.
    long offset_ = test_pc_trace_size();
};

// Key presses and releases at retraces counted from now, through the
// PC's script: {retraces from now, "press CODE" or "release CODE"}.
void script_from_now(const std::vector<std::pair<int, std::string>> &commands)
{
    const std::string path = test_pc_trace_path() + ".script";
    {
        // The inner block closes the stream, so the file is complete before script_load reads it.
        // Each line pairs an absolute retrace, now plus the offset, with its command.
        std::ofstream out(path);
        for (const auto &c : commands) out << I_RetraceCount() + c.first << " " << c.second << "\n";
    }
    script_run(script_load(path));
    unlink(path.c_str());
}

// Palette indices the tests paint with: the empty field, a gap and a plain obstacle. Pixel checks
// compare getpoint against them.
const int FIELD = 7;
const int GAP = 1;
const int OBSTACLE = 50;

// The nine pixels of a head cross, in the order they are tested.
const int cross_offsets[9][2] = {{0, 0},  {-1, 0}, {0, -1}, {1, 0}, {0, 1},
                                 {-2, 0}, {0, -2}, {2, 0},  {0, 2}};

class MatchTest : public ::testing::Test {
protected:
    // Gives every test the same world: zeroed worms, and a gap timer and countdown in a fixed
    // state rather than the program's start values. It also leaves no keys down, applies def_keys'
    // defaults, and paints the field in FIELD inside a border of OBSTACLE + 1, a colour no check
    // expects.
    void SetUp() override
    {
        test_pc_reset();
        memset(player, 0, sizeof player);
        game_settings = optionstype{0, 1, 1, 1};
        players = 0;
        players_left = 0;
        play_vel = 1.0f;
        hcount = 1;
        lcount = 1;
        inhole = 0;
        hole_size_cycle = 1;
        speed_hole_count = 0;
        get_count = -1;
        someone_won = 0;
        winner = -1;
        quit = 0;
        round_over = 0;
        for (int k = 0; k < 256; k++) keys[k] = 0;
        def_keys();
        drwfillbox(SET, OBSTACLE + 1, 0, 0, 639, 479);
        drwfillbox(SET, FIELD, 10, 10, 551, 470);
    }

    void TearDown() override { script_from_now({}); }  // drop what a script left

    // Puts worm i in the game, alive, at (x, y) with the given heading, its
    // history on that pixel and its turn keys on codes 30 + 2i and 31 + 2i.
    static playertype *enter(int i, double x, double y, double angle)
    {
        // All four history slots are set to the start pixel, so the cross around it counts as the
        // worm's fresh trail from its first step.
        playertype *p = &player[i];
        p->in_game = 1;
        p->alive = 1;
        p->xpos = x;
        p->ypos = y;
        p->angle = angle;
        p->lastx = p->lastx_2 = p->lastx_3 = p->lastx_4 = (short)floor(x);
        p->lasty = p->lasty_2 = p->lasty_3 = p->lasty_4 = (short)floor(y);
        p->keyl = (short)(30 + 2 * i);
        p->keyr = (short)(31 + 2 * i);
        return p;
    }

    // players_left is set together with players because deaths count it down, and a death that
    // leaves one worm ends the round.
    static void set_worm_count(int n)
    {
        players = (short)n;
        players_left = (short)n;
    }
};

// ---------------------------------------------------------------------------
// Game state

TEST_F(MatchTest, DefKeysRestartsScoresAndColoursButKeepsSelectionAndKeys)
{
    // Every checked field of all six worms gets a value that is not a default, so the test can
    // tell which ones def_keys resets.
    for (int i = 0; i < 6; i++) {
        player[i] = playertype{};
        player[i].player_id = 9;
        player[i].score = 33;
        player[i].color = 99;
        player[i].in_game = (short)(i % 2);
        player[i].keyl = (short)(40 + i);
        player[i].keyr = (short)(50 + i);
    }
    def_keys();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(i, player[i].player_id);
        EXPECT_EQ(0, player[i].score);
        EXPECT_EQ(WORM_COLOURS[i], player[i].color);
        EXPECT_EQ(i % 2, player[i].in_game);
        EXPECT_EQ(40 + i, player[i].keyl);
        EXPECT_EQ(50 + i, player[i].keyr);
    }
}

TEST_F(MatchTest, InitVarsSetsTheRoundsSpeedAndLeavesTheGapStateAlone)
{
    // Speeds 0, 1 and 2 give 0.4, 0.55 and 0.7 pixels per frame, and the out-of-range 3 and -1
    // fall back to 0.55. hcount returns to 1 and players_left is copied from players. The timer's
    // other variables, the countdown and the winner keep what the previous round left.
    const struct {
        short speed;
        float vel;
    } cases[] = {{0, 0.4f}, {1, 0.55f}, {2, 0.7f}, {3, 0.55f}, {-1, 0.55f}};
    for (const auto &c : cases) {
        game_settings.speed = c.speed;
        players = 4;
        hcount = 77;
        lcount = 5;
        inhole = 1;
        hole_size_cycle = 3;
        speed_hole_count = 4;
        get_count = 12;
        winner = 2;
        init_vars();
        EXPECT_EQ(c.vel, play_vel) << "speed " << c.speed;
        EXPECT_EQ(1, hcount);
        EXPECT_EQ(4, players_left);
        EXPECT_EQ(5, lcount);
        EXPECT_EQ(1, inhole);
        EXPECT_EQ(3, hole_size_cycle);
        EXPECT_EQ(4, speed_hole_count);
        EXPECT_EQ(12, get_count);
        EXPECT_EQ(2, winner);
    }
}

// ---------------------------------------------------------------------------
// Gap timer

// Runs frames without worms and returns the runs of drawing (false) and gap
// (true) frames, judged by inhole after each frame.
static std::vector<std::pair<bool, int>> timer_runs(int frames)
{
    // Each run is (gap?, length). For example, frames judged drawn, gap, gap, drawn give {false,
    // 1}, {true, 2}, {false, 1}.
    std::vector<std::pair<bool, int>> runs;
    for (int f = 0; f < frames; f++) {
        UpdateScreen();
        bool gap = inhole != 0;
        if (runs.empty() || runs.back().first != gap)
            runs.push_back({gap, 1});
        else
            runs.back().second++;
    }
    return runs;
}

TEST_F(MatchTest, GapTimerLengthsAndStretches)
{
    // Gap lengths depend only on hole_size: sizes 0, 1 and 2 start at 11, 16 and 36, and size 5
    // behaves like 1. Each later gap is five frames longer than the one before. Drawn stretches
    // depend only on hole_spacing: 201, 151 and 121 frames for 0, 1 and 2, with 5 behaving like 1.
    const struct {
        short hole_size, hole_spacing;
        int gaps[4];  // first gap of the run, then the varied lengths
        int stretch;
    } cases[] = {
        {0, 1, {2, 11, 16, 21}, 151}, {1, 1, {2, 16, 21, 26}, 151}, {2, 1, {2, 36, 41, 46}, 151},
        {5, 1, {2, 16, 21, 26}, 151}, {1, 0, {2, 16, 21, 26}, 201}, {1, 2, {2, 16, 21, 26}, 121},
        {1, 5, {2, 16, 21, 26}, 151},
    };
    for (const auto &c : cases) {
        SetUp();  // program-start timer state
        game_settings.hole_size = c.hole_size;
        game_settings.hole_spacing = c.hole_spacing;
        // Covers the first drawn frame, the first two-frame gap, and five drawn stretches each
        // followed by a gap of at most 46 frames. That is enough for the ten runs checked.
        auto runs = timer_runs(1 + 2 + 5 * (c.stretch + 46));
        ASSERT_GE(runs.size(), 10u);
        std::string where = "size " + std::to_string(c.hole_size) + " spacing " +
                            std::to_string(c.hole_spacing);
        EXPECT_EQ(std::make_pair(false, 1), runs[0]) << where;  // the frame before the pause
        // The fifth gap repeats the second length, so the varied lengths come round in a cycle of
        // three.
        const int expected_gaps[5] = {c.gaps[0], c.gaps[1], c.gaps[2], c.gaps[3], c.gaps[1]};
        for (int g = 0; g < 5; g++) {
            EXPECT_EQ(std::make_pair(true, expected_gaps[g]), runs[1 + 2 * g]) << where << " gap " << g;
            if (g < 4) {
                EXPECT_EQ(std::make_pair(false, c.stretch), runs[2 + 2 * g]) << where;
            }
        }
    }
}

// The program's first round finds the state the program starts with: its
// first gap opens after one drawn frame and lasts two frames, the ones after
// it vary around the normal length, and no leader is named before a death.
TEST_F(MatchTest, TheProgramsFirstRoundBeginsWithAShortGapAndNamesNoLeader)
{
    // Puts back the values the program started with, replacing the fixed state from SetUp.
    hcount = start_values.hcount;
    lcount = start_values.lcount;
    inhole = start_values.inhole;
    hole_size_cycle = start_values.hole_size_cycle;
    speed_hole_count = start_values.speed_hole_count;
    get_count = start_values.get_count;
    player[0].in_game = player[1].in_game = 1;
    player[1].score = 2; // a sole leader, were one named
    set_worm_count(2);
    TraceMark mark;
    init_vars();
    const std::vector<std::pair<bool, int>> expected = {{false, 1}, {true, 2},    {false, 151},
                                                        {true, 16}, {false, 151}, {true, 21}};
    // With SetUp's hole_size 1 and hole_spacing 1, the expected runs are the 151-frame stretch and
    // the 16 and 21 gaps from the table above.
    EXPECT_EQ(expected, timer_runs(1 + 2 + 151 + 16 + 151 + 21));
    // get_count still holds its start value, because init_vars leaves it alone. A hundred passes
    // outlast the 75 that a death sets, so hearing no sound shows that nothing was pending.
    for (int pass = 0; pass < 100; pass++) announce_leader();
    EXPECT_TRUE(mark.sounds().empty());
}

TEST_F(MatchTest, AGapOpenAtRoundStartRunsOnThenTheNextComesAfterTwoDrawnFrames)
{
    // A gap that is open when init_vars runs goes on for lcount more frames, five here. The next
    // gap then opens after two drawn frames.
    inhole = 1;
    lcount = 5;
    init_vars();
    auto runs = timer_runs(10);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(std::make_pair(true, 5), runs[0]);
    EXPECT_EQ(std::make_pair(false, 2), runs[1]);
    EXPECT_TRUE(runs[2].first);
}

TEST_F(MatchTest, SpeedUpsEverySeventhGapUntilTheSpeedPassesOne)
{
    // Each speed-up adds 0.1 on every seventh gap that closes. The steps stop at the first speed
    // of 1.0 or more; from 0.4, float arithmetic makes the last step land just above 1.0.
    const struct {
        short speed;
        std::vector<float> steps;
    } cases[] = {
        {0, {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0000001f}},
        {1, {0.65f, 0.75f, 0.85f, 0.95f, 1.05f}},
        {2, {0.8f, 0.9f, 1.0f}},
    };
    for (const auto &c : cases) {
        SetUp();
        game_settings.speed = c.speed;
        game_settings.hole_size = 0;
        game_settings.hole_spacing = 2;
        init_vars();
        TraceMark mark;
        // Two more cycles of seven gaps than there are speed-ups, so a step past the last one
        // would be caught.
        const int total_gaps = 7 * ((int)c.steps.size() + 2);
        int gaps_done = 0;
        std::vector<std::pair<int, float>> speed_ups;  // (gap number, new speed)
        while (gaps_done < total_gaps) {
            short was_inhole = inhole;
            float was_vel = play_vel;
            UpdateScreen();
            // A gap counts as done when inhole drops from set to clear.
            if (was_inhole && !inhole) gaps_done++;
            if (play_vel != was_vel) speed_ups.push_back({gaps_done, play_vel});
        }
        ASSERT_EQ(c.steps.size(), speed_ups.size()) << "speed " << c.speed;
        for (size_t k = 0; k < c.steps.size(); k++) {
            EXPECT_EQ(7 * (int)(k + 1), speed_ups[k].first) << "speed " << c.speed;
            EXPECT_FLOAT_EQ(c.steps[k], speed_ups[k].second) << "speed " << c.speed;
        }
        EXPECT_GE(play_vel, 1.0f);
        // Each speed-up plays sound 0 once.
        EXPECT_EQ(std::vector<int>(c.steps.size(), 0), mark.sounds());
        // The count went past 6 at full speed: later rounds never speed up.
        EXPECT_EQ(14, speed_hole_count);
        // A new round: init_vars resets the speed, but three more cycles of seven gaps bring no
        // speed-up.
        init_vars();
        const float start = play_vel;
        for (int gaps = 0; gaps < 21;) {
            short was_inhole = inhole;
            UpdateScreen();
            if (was_inhole && !inhole) gaps++;
        }
        EXPECT_EQ(start, play_vel) << "speed " << c.speed;
    }
}

// ---------------------------------------------------------------------------
// Turning and moving

TEST_F(MatchTest, TurnKeysTurnTwoDegreesWithWrapping)
{
    // Left adds two degrees, right subtracts two, and both together cancel. Wrapping happens only
    // past a bound: 358 + 2 gives 0 and 0 - 2 gives 358. From 405, left gives 407 - 360 = 47,
    // while right leaves 403 as it is.
    const struct {
        double from;
        bool left, right;
        double to;
    } cases[] = {
        {90, false, false, 90}, {90, true, false, 92},  {90, false, true, 88},
        {358, true, false, 0},  {0, false, true, 358},  {1, false, true, 359},
        {359, true, true, 359}, {0, true, true, 0},     {405, true, false, 47},
        {405, false, true, 403},
    };
    for (const auto &c : cases) {
        SetUp();
        set_worm_count(2);
        // Speed zero keeps the worm on its pixel, so only the heading changes.
        play_vel = 0.0f;
        playertype *p = enter(0, 200.5, 200.5, c.from);
        // A second live worm, because a lone worm ends its round in the first frame.
        enter(1, 400.5, 300.5, 0);
        keys[p->keyl] = c.left;
        keys[p->keyr] = c.right;
        UpdateScreen();
        EXPECT_DOUBLE_EQ(c.to, p->angle) << "from " << c.from << " left " << c.left << " right "
                                         << c.right;
    }
}

TEST_F(MatchTest, BelowOnePixelPerFrameAWormDrawsOnlyOnReachingANewPixel)
{
    set_worm_count(2);
    play_vel = 0.4f;
    playertype *p = enter(0, 100.0, 100.5, 0);
    int drawn_frames = 0;
    // The probe at x = lastx + 2, the cross's right tip on the row, differs from the field's
    // earlier value only in frames where the head reaches a new pixel.
    for (int f = 1; f <= 5; f++) {
        short before = p->lastx;
        int was = getpoint(104, 100);
        draw(0);
        if (p->lastx != before) {
            drawn_frames++;
            EXPECT_NE(was, getpoint(p->lastx + 2, 100)) << "frame " << f;
        }
    }
    // 100.4, 100.8 stay on pixel 100; 101.2 and 101.6 on 101; 102.0 on 102.
    EXPECT_EQ(2, drawn_frames);
    // The history moves down one slot per drawn frame (102, 101, 100), and the fourth slot keeps
    // the start value 100.
    EXPECT_EQ(102, p->lastx);
    EXPECT_EQ(101, p->lastx_2);
    EXPECT_EQ(100, p->lastx_3);
    EXPECT_EQ(100, p->lastx_4);
    // 105 lies past the cross of the head at 102, so it is still field.
    EXPECT_EQ(FIELD, getpoint(105, 100));
}

TEST_F(MatchTest, MovementFollowsTheHeadingWithYGrowingDownward)
{
    // Heading 0 adds to x, and 90 subtracts from y, so angles turn anticlockwise on a screen whose
    // y grows downward. At 45 degrees, 100.5 moves by about 0.71 on each axis and lands on (101,
    // 99).
    const struct {
        double angle;
        int x, y;
    } cases[] = {{0, 101, 100}, {90, 100, 99}, {180, 99, 100}, {270, 100, 101}, {45, 101, 99}};
    for (const auto &c : cases) {
        SetUp();
        set_worm_count(2);
        play_vel = 1.0f;
        playertype *p = enter(0, 100.5, 100.5, c.angle);
        draw(0);
        EXPECT_EQ(c.x, p->lastx) << "angle " << c.angle;
        EXPECT_EQ(c.y, p->lasty) << "angle " << c.angle;
        EXPECT_EQ(p->color, getpoint(c.x, c.y));
    }
}

// ---------------------------------------------------------------------------
// Head cross and collision

TEST_F(MatchTest, CrossPointsAndMembership)
{
    // Ring 1 is the centre, then up, right, down and left at distance one. Ring 2 starts at the
    // centre again and reaches distance two. in_cross accepts exactly these points and rejects
    // diagonals and distance three.
    const struct {
        int ring, point, x, y;
    } points[] = {{1, 0, 50, 60}, {1, 1, 50, 59}, {1, 2, 51, 60}, {1, 3, 50, 61}, {1, 4, 49, 60},
                  {2, 0, 50, 60}, {2, 1, 50, 58}, {2, 2, 52, 60}, {2, 3, 50, 62}, {2, 4, 48, 60}};
    for (const auto &c : points) {
        coord_type p = cross_point(c.ring, c.point, 50, 60);
        EXPECT_EQ(c.x, p.x) << c.ring << "/" << c.point;
        EXPECT_EQ(c.y, p.y) << c.ring << "/" << c.point;
        EXPECT_EQ(1, in_cross(c.x, c.y, 50, 60));
    }
    const int outside[][2] = {{51, 61}, {49, 59}, {53, 60}, {50, 57}, {52, 61}, {47, 60}};
    for (const auto &o : outside) EXPECT_EQ(0, in_cross(o[0], o[1], 50, 60));
}

TEST_F(MatchTest, CrossStopsAtTheFirstObstacleLeavingTheEarlierPixelsDrawn)
{
    // k is the position of the obstacle among the nine pixels, in cross_offsets order.
    for (int k = 0; k <= 9; k++) {  // obstacle on pixel k of the order; 9: none
        SetUp();
        playertype *p = enter(0, 100.5, 100.5, 0);
        if (k < 9) drwpoint(SET, OBSTACLE, 200 + cross_offsets[k][0], 200 + cross_offsets[k][1]);
        // draw_diamond returns 1 when the worm survives and 0 when it hits something, and it stops
        // painting at the hit. Pixels before the hit take the worm's colour, the obstacle stays,
        // and later pixels stay field.
        EXPECT_EQ(k == 9 ? 1 : 0, draw_diamond(200, 200, 2, p)) << "obstacle on pixel " << k;
        for (int i = 0; i < 9; i++) {
            int expected = i < k ? p->color : i == k ? OBSTACLE : FIELD;
            EXPECT_EQ(expected, getpoint(200 + cross_offsets[i][0], 200 + cross_offsets[i][1]))
                << "obstacle on pixel " << k << ", pixel " << i;
        }
    }
}

TEST_F(MatchTest, FreshTrailIsFreeWhateverItsColourButOlderTrailIsNot)
{
    // The obstacle at (202, 200) lies in the cross around each remembered
    // position in turn; beyond the four it kills.
    for (int slot = 0; slot <= 4; slot++) {
        SetUp();
        playertype *p = enter(0, 100.5, 100.5, 0);
        short *xs[4] = {&p->lastx, &p->lastx_2, &p->lastx_3, &p->lastx_4};
        short *ys[4] = {&p->lasty, &p->lasty_2, &p->lasty_3, &p->lasty_4};
        // Moving one history slot to (203, 200) puts (202, 200) inside that slot's cross, one
        // pixel to the left. The obstacle then counts as fresh trail and is painted over. In case
        // 4 no slot covers it, and the worm dies.
        if (slot < 4) {
            *xs[slot] = 203;
            *ys[slot] = 200;
        }
        drwpoint(SET, OBSTACLE, 202, 200);
        EXPECT_EQ(slot < 4 ? 1 : 0, draw_diamond(200, 200, 2, p)) << "slot " << slot;
        EXPECT_EQ(slot < 4 ? p->color : OBSTACLE, getpoint(202, 200));
    }
}

TEST_F(MatchTest, GapPixelsSetThePassingFlagOnlyOutsideTheFreshTrail)
{
    // A gap pixel outside the fresh trail sets passing_hole. A gap pixel inside it, here (200,
    // 198), one below the third slot's (200, 197), leaves the flag clear even if it was set. In
    // every case last_passing_hole receives the flag as it was before the call.
    const struct {
        bool own;
        bool start_flag;
        short passing, last_passing;
    } cases[] = {{false, false, 1, 0}, {true, false, 0, 0}, {false, true, 1, 1}, {true, true, 0, 1}};
    for (const auto &c : cases) {
        SetUp();
        playertype *p = enter(0, 100.5, 100.5, 0);
        if (c.own) {
            p->lastx_3 = 200;
            p->lasty_3 = 197;
        }
        p->passing_hole = c.start_flag;
        drwpoint(SET, GAP, 200, 198);
        EXPECT_EQ(1, draw_diamond(200, 200, 2, p));
        EXPECT_EQ(c.passing, p->passing_hole) << "own " << c.own;
        EXPECT_EQ(c.last_passing, p->last_passing_hole) << "own " << c.own;
        // The gap pixel is painted in the worm's colour either way.
        EXPECT_EQ(p->color, getpoint(200, 198));
    }
}

TEST_F(MatchTest, FieldAndGapColoursOutsideTheFieldAreFree)
{
    // Field and gap colours count as free even outside the field's rectangle, so a gap pixel at
    // (597, 6) still sets the flag.
    playertype *p = enter(0, 100.5, 100.5, 0);
    drwfillbox(SET, FIELD, 590, 3, 600, 9);
    drwpoint(SET, GAP, 597, 6);
    EXPECT_EQ(1, draw_diamond(595, 6, 2, p));
    EXPECT_EQ(1, p->passing_hole);
}

TEST_F(MatchTest, TheScreensEdgeIsAnObstacle)
{
    // A picture without a frame: everything is field colour.
    drwfillbox(SET, FIELD, 0, 0, 639, 479);
    // The cross reaches two pixels from its centre. A centre at 2 or 637 keeps it inside columns 0
    // to 639 and the worm survives, while 1 or 638 pushes a tip off the screen and it dies. Rows
    // work the same way against 0 to 479.
    const struct {
        int x, y, survives;
    } cases[] = {{2, 240, 1}, {1, 240, 0}, {0, 0, 0}, {637, 240, 1}, {638, 240, 0},
                 {639, 479, 0}, {320, 2, 1}, {320, 1, 0}, {320, 478, 0}};
    for (const auto &c : cases) {
        playertype *p = enter(0, 300.5, 300.5, 0);
        EXPECT_EQ(c.survives, draw_diamond(c.x, c.y, 2, p)) << c.x << "," << c.y;
        // Repaints the screen, so each case meets a clean field.
        drwfillbox(SET, FIELD, 0, 0, 639, 479);
    }
}

TEST_F(MatchTest, BlankDiamondPaintsTheNineCrossPixelsInTheGapColour)
{
    // A colour-30 square larger than the cross, so any pixel blank_diamond touches beyond the nine
    // would show.
    drwfillbox(SET, 30, 190, 190, 210, 210);
    blank_diamond(200, 200, 2);
    int gap_pixels = 0;
    for (int y = 190; y <= 210; y++)
        for (int x = 190; x <= 210; x++) {
            bool in = in_cross(x, y, 200, 200);
            EXPECT_EQ(in ? GAP : 30, getpoint(x, y)) << x << "," << y;
            gap_pixels += in;
        }
    EXPECT_EQ(9, gap_pixels);
}

TEST_F(MatchTest, DuringAGapThePreviousCrossTurnsGapColouredBehindAColouredHead)
{
    set_worm_count(2);
    playertype *p = enter(0, 100.5, 100.5, 0);
    draw(0);  // head on 101 in the worm's colour
    inhole = 1;
    draw(0);  // head on 102; the cross on 101 is repainted
    // (99, 100), (101, 98) and (101, 102) belong to the old cross around 101 but not to the new
    // one around 102, so they show the repaint.
    EXPECT_EQ(GAP, getpoint(99, 100));
    EXPECT_EQ(GAP, getpoint(101, 98));
    EXPECT_EQ(GAP, getpoint(101, 102));
    for (const auto &o : cross_offsets) EXPECT_EQ(p->color, getpoint(102 + o[0], 100 + o[1]));
    EXPECT_EQ(0, p->passing_hole);  // its own fresh gap is no foreign gap
}

// ---------------------------------------------------------------------------
// Deaths, scores and the winner

// Worm 0 runs into an obstacle in its next step; the others stand still.
static void arrange_death_of_worm_0(void)
{
    // Worm 0 starts at x 100.5 with heading 0 and steps to pixel 101, whose cross reaches 103.
    drwpoint(SET, OBSTACLE, 103, 100);
}

TEST_F(MatchTest, ADeathGivesAPointToEveryWormStillAliveAndStartsTheLeaderCountdown)
{
    set_worm_count(4);
    for (int i = 0; i < 4; i++) enter(i, 100.5 + 60 * i, 100.5, 0);
    player[3].alive = 0;  // died earlier
    players_left = 3;
    player[5].alive = 1;  // not in the game: never scores
    player[1].score = 3;
    arrange_death_of_worm_0();
    TraceMark mark;
    EXPECT_EQ(0, draw(0));
    EXPECT_EQ(0, player[0].alive);
    EXPECT_EQ(2, players_left);
    // A death sets the leader countdown to 75 passes.
    EXPECT_EQ(75, get_count);
    // Worms 1 and 2 gain a point each. Worm 3 is dead and worm 5 is alive but out of the game, so
    // neither scores, and the dying worm 0 gets nothing.
    const short expected_scores[6] = {0, 4, 1, 0, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(expected_scores[i], player[i].score) << "worm " << i;
    // Sound 1 marks a death.
    EXPECT_EQ(std::vector<int>{1}, mark.sounds());
    EXPECT_EQ(0, someone_won);
    EXPECT_EQ(-1, winner);
    EXPECT_EQ(100, player[0].lasty);  // the history moves on also in the death step
    EXPECT_EQ(101, player[0].lastx);
}

TEST_F(MatchTest, TheWinnerIsDeclaredAtADeathAndTiesGoToTheHigherNumber)
{
    // The winning mark is ten points per opponent: 10 with two worms, 20 with three, 30 with four.
    // Every survivor gains a point at the death, and among the worms at or past the mark the
    // highest-numbered is named. With {29, 40, 29}, worm 3 at 30 is named over worm 2 at 41, and
    // with 18, 18 both reach only 19.
    const struct {
        int worms;
        short scores[3];  // of worms 1 and 2 (and 3) before worm 0 dies
        short winner;
    } cases[] = {
        {3, {19, 19, 0}, 2}, {3, {19, 5, 0}, 1}, {3, {5, 19, 0}, 2}, {3, {18, 18, 0}, -1},
        {2, {9, 0, 0}, 1},   {4, {29, 40, 29}, 3}, {4, {28, 28, 28}, -1},
    };
    for (const auto &c : cases) {
        SetUp();
        set_worm_count(c.worms);
        for (int i = 0; i < c.worms; i++) enter(i, 100.5 + 60 * i, 100.5, 0);
        for (int i = 1; i < c.worms; i++) player[i].score = c.scores[i - 1];
        arrange_death_of_worm_0();
        draw(0);
        EXPECT_EQ(c.winner, winner) << c.worms << " worms, " << c.scores[0] << "/" << c.scores[1];
        EXPECT_EQ(c.winner >= 0, someone_won != 0);
    }
}

TEST_F(MatchTest, TheLastDeathEndsTheRoundButNotTheFrameForTurning)
{
    set_worm_count(3);
    enter(0, 100.5, 100.5, 0);
    enter(1, 160.5, 100.5, 0);
    playertype *last = enter(2, 300.5, 300.5, 0);
    player[0].alive = 0;
    players_left = 2;
    // Worm 1 starts at 160.5, steps to 161, and its cross reaches 163.
    drwpoint(SET, OBSTACLE, 163, 100);  // worm 1 dies in its step
    keys[last->keyl] = 1;
    keys[1] = 1;  // Esc: the frame still completes
    // Worm 1's death ends the round. The last worm still turns in this frame but does not move,
    // and it takes the death's point.
    UpdateScreen();
    EXPECT_EQ(1, round_over);
    EXPECT_EQ(1, quit);
    EXPECT_EQ(1, players_left);
    EXPECT_EQ(0, player[1].alive);
    EXPECT_EQ(2.0, last->angle);        // turned
    EXPECT_EQ(300.5, last->xpos);       // but not moved
    EXPECT_EQ(1, last->score);
}

TEST_F(MatchTest, EscEndsTheRoundOnlyAfterTheWholeFrame)
{
    set_worm_count(2);
    playertype *a = enter(0, 100.5, 100.5, 0);
    playertype *b = enter(1, 300.5, 300.5, 0);
    // Esc only sets quit. Both worms still take their step, and round_over stays clear.
    keys[1] = 1;
    UpdateScreen();
    EXPECT_EQ(1, quit);
    EXPECT_EQ(0, round_over);
    EXPECT_EQ(101, a->lastx);
    EXPECT_EQ(301, b->lastx);
}

TEST_F(MatchTest, NumLockPausesUntilPressedAgainThenWaitsATenthOfASecond)
{
    // Starts the keyboard scanner before the script drives Num Lock.
    InitKScanner();
    set_worm_count(2);
    playertype *p = enter(0, 100.5, 100.5, 0);
    enter(1, 300.5, 300.5, 0);
    // Offsets count from the retrace at which the script is written. The press at 1 pauses the
    // game, and the press at 50 with its release at 80 resumes it.
    script_from_now({{1, "press 69"}, {20, "release 69"}, {50, "press 69"}, {80, "release 69"}});
    // After two retraces the first press has already come in when the frame begins. start is then
    // the script's base plus two, which is why released subtracts 2.
    I_WaitRetrace();
    I_WaitRetrace();
    TraceMark mark;
    uint64_t start = I_RetraceCount();
    UpdateScreen();
    uint64_t released = start - 2 + 80;
    EXPECT_GE(I_RetraceCount(), released + 6);  // 100 ms at 60 a second
    EXPECT_LE(I_RetraceCount(), released + 7);
    EXPECT_EQ(101, p->lastx);  // then the frame goes on
    // Num Lock is left up, so the next frame does not pause again.
    EXPECT_EQ(0, keys[69]);
    // The pause plays no sound.
    EXPECT_TRUE(mark.sounds().empty());
}

TEST_F(MatchTest, LaterWormsSeeThePixelsOfEarlierOnesInTheSameFrame)
{
    set_worm_count(3);
    enter(0, 100.5, 100.5, 0);   // head to 101, cross up to 103
    enter(1, 104.5, 100.5, 180); // head to 103: its cross meets worm 0's
    enter(2, 300.5, 300.5, 0);
    UpdateScreen();
    EXPECT_EQ(1, player[0].alive);
    EXPECT_EQ(0, player[1].alive);
    // Worm 0 takes the point for worm 1's death.
    EXPECT_EQ(1, player[0].score);
}

// ---------------------------------------------------------------------------
// Gap bonus

TEST_F(MatchTest, LeavingAForeignGapEarnsTheGapPoints)
{
    // game_settings.hole_points is the bonus, 0 or 1 here. The sound plays in both cases.
    for (short points : {0, 1}) {
        SetUp();
        game_settings.hole_points = points;
        set_worm_count(2);
        playertype *p = enter(0, 100.5, 100.5, 0);
        enter(1, 300.5, 300.5, 0);
        p->score = 4;
        // A vertical gap line at x 104 from y 90 to 110. The cross reaches it once the head is at
        // 102.
        drwline(SET, GAP, 104, 90, 104, 110);
        TraceMark mark;
        draw(0);  // head 101: no gap pixel
        EXPECT_EQ(0, p->passing_hole);
        draw(0);  // head 102: touches (104, 100)
        EXPECT_EQ(1, p->passing_hole);
        EXPECT_TRUE(mark.sounds().empty());
        draw(0);  // head 103: (104, 100) is now its own fresh trail
        EXPECT_EQ(0, p->passing_hole);
        EXPECT_EQ(0, p->last_passing_hole);
        // The bonus is credited on the step after the touch, when the flag drops again.
        EXPECT_EQ(4 + points, p->score) << "hole points " << points;
        EXPECT_EQ(std::vector<int>{2}, mark.sounds());
        EXPECT_EQ(0, someone_won);
    }
}

TEST_F(MatchTest, AWormThatDiesRightAfterTouchingAGapStillGetsTheBonus)
{
    game_settings.hole_points = 1;
    set_worm_count(2);
    playertype *p = enter(0, 100.5, 100.5, 0);
    enter(1, 300.5, 300.5, 0);
    p->passing_hole = 1;
    drwpoint(SET, OBSTACLE, 103, 100);  // outside its fresh trail
    TraceMark mark;
    EXPECT_EQ(1, draw(0));
    EXPECT_EQ(0, p->alive);
    EXPECT_EQ(1, p->score);
    EXPECT_EQ(1, player[1].score);
    // The death sound comes first, then the gap-bonus sound. Worm 1 gets its death point.
    EXPECT_EQ((std::vector<int>{1, 2}), mark.sounds());
}

TEST_F(MatchTest, GapPointsReachingTheWinningScoreWinOnlyAtTheNextDeath)
{
    // With three worms the mark is 20. Reaching it through gap points does not set someone_won,
    // because the win is only checked when a worm dies.
    game_settings.hole_points = 1;
    set_worm_count(3);
    playertype *p = enter(0, 100.5, 100.5, 0);
    enter(1, 300.5, 300.5, 0);
    enter(2, 300.5, 400.5, 0);
    p->score = 19;
    p->passing_hole = 1;
    draw(0);
    EXPECT_EQ(20, p->score);
    EXPECT_EQ(0, someone_won);
    drwpoint(SET, OBSTACLE, 303, 300);
    // Worm 1 dies in its step. Worm 0 survives with 21 and is named winner at this death.
    draw(1);
    EXPECT_EQ(1, someone_won);
    EXPECT_EQ(0, winner);
    EXPECT_EQ(21, p->score);
}

// ---------------------------------------------------------------------------
// Start positions

TEST_F(MatchTest, DegreesConvertsRadians)
{
    EXPECT_DOUBLE_EQ(180.0, degrees(3.141592653589793));
    EXPECT_DOUBLE_EQ(-45.0, degrees(atan(-1.0)));
}

// The heading from (x, y) to the centre as the movement understands it,
// worked out independently with atan2; quadrant 3 (left of and below the
// centre) stores it plus 360, and a worm on the centre's row or column
// heads along +x.
static double expected_heading(int x, int y)
{
    // The field's centre is (280, 240).
    int dx = x - 280, dy = y - 240;
    // On the centre's row or column the heading is 0.
    if (dx == 0 || dy == 0) return 0.0;
    // Because y grows downward, the target direction is (-dx, dy) in angle terms. For (380, 140):
    // dx 100 and dy -100 give atan2(-100, -100) = -135, which becomes 225.
    double a = atan2((double)dy, (double)-dx) * 180.0 / 3.141592653589793;
    if (a < 0) a += 360.0;
    // For (180, 340): dx -100 and dy 100 give 45, stored as 405.
    if (dx < 0 && dy > 0) a += 360.0;
    return a;
}

TEST_F(MatchTest, StartPositionsLieInRangeAndHeadForTheCentre)
{
    int on_row = 0, on_column = 0, diagonal_1 = 0, diagonal_3 = 0;
    // Many rounds, so the rare exact row, column and diagonal positions come up.
    for (int round = 0; round < 3000; round++) {
        I_DelayMs(55);  // the next BIOS tick: a new seed
        gen_rand_pos();
        for (int i = 0; i < 6; i++) {
            const playertype &p = player[i];
            int x = (int)p.xpos, y = (int)p.ypos;
            ASSERT_EQ(x, p.xpos);
            // Start positions are whole pixels inside a margin of the field.
            ASSERT_TRUE(x >= 34 && x <= 549 && y >= 34 && y <= 445) << x << "," << y;
            ASSERT_NEAR(expected_heading(x, y), p.angle, 1e-9) << x << "," << y;
            on_row += y == 240;
            on_column += x == 280;
            if (x - 280 == 240 - y && x > 280) {
                diagonal_1++;
                ASSERT_DOUBLE_EQ(225.0, p.angle);
            }
            if (280 - x == y - 240 && x < 280) {
                diagonal_3++;
                ASSERT_DOUBLE_EQ(405.0, p.angle);
            }
        }
    }
    // The corner cases all came up.
    EXPECT_GT(on_row, 0);
    EXPECT_GT(on_column, 0);
    EXPECT_GT(diagonal_1, 0);
    EXPECT_GT(diagonal_3, 0);
}

TEST_F(MatchTest, EveryWormDrawsItsPositionWhetherPlayingOrNot)
{
    // All six positions come from the current tick's seed. Changing which worms play must not
    // shift them, so every worm draws its numbers.
    gen_rand_pos();
    double xs[6], ys[6];
    for (int i = 0; i < 6; i++) {
        xs[i] = player[i].xpos;
        ys[i] = player[i].ypos;
    }
    for (int i = 0; i < 6; i++) player[i].in_game = (short)(i % 2);
    gen_rand_pos();  // same tick, same seed
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(xs[i], player[i].xpos);
        EXPECT_EQ(ys[i], player[i].ypos);
    }
}

TEST_F(MatchTest, InitPlayersResetsTheWormsInTheGame)
{
    for (int i = 0; i < 6; i++) {
        player[i].in_game = (short)(i != 2 && i != 5);
        player[i].alive = 1;
        player[i].passing_hole = 1;
        player[i].last_passing_hole = 1;
        player[i].hole_passed = 7;
        player[i].lastx = player[i].lasty = 3;
    }
    init_players();
    for (int i = 0; i < 6; i++) {
        const playertype &p = player[i];
        if (!p.in_game) {
            EXPECT_EQ(0, p.alive);
            continue;
        }
        // Each in-game worm's history is set to its start pixel, and its gap flags and counter are
        // cleared.
        short x = (short)p.xpos, y = (short)p.ypos;
        EXPECT_EQ(1, p.alive);
        EXPECT_EQ(0, p.passing_hole);
        EXPECT_EQ(0, p.last_passing_hole);
        EXPECT_EQ(0, p.hole_passed);
        for (short v : {p.lastx, p.lastx_2, p.lastx_3, p.lastx_4}) EXPECT_EQ(x, v);
        for (short v : {p.lasty, p.lasty_2, p.lasty_3, p.lasty_4}) EXPECT_EQ(y, v);
    }
}

// ---------------------------------------------------------------------------
// Leader announcement

TEST_F(MatchTest, TheSoleLeaderIsAnnouncedWhenTheCountdownRunsOut)
{
    // The sound is 3 plus the number of the sole leader among the worms in the game. A tie for the
    // top score, or all zeros, announces nothing. With worms 1 and 3 playing on 2 and 4, worm 3
    // gives 6.
    const struct {
        short in_game[6];
        short scores[6];
        std::vector<int> sounds;
    } cases[] = {
        {{1, 1, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0}, {}},
        {{1, 1, 1, 0, 0, 0}, {3, 3, 5, 0, 0, 0}, {5}},
        {{1, 1, 1, 0, 0, 0}, {5, 3, 3, 0, 0, 0}, {3}},
        {{1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, {8}},
        {{0, 1, 0, 1, 0, 0}, {9, 2, 9, 4, 9, 0}, {6}},  // absent worms do not count
        {{1, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {}},
    };
    for (const auto &c : cases) {
        SetUp();
        for (int i = 0; i < 6; i++) {
            player[i].in_game = c.in_game[i];
            player[i].score = c.scores[i];
        }
        // get_count 0 means the announcement is due on this pass. Afterwards it is -1, with
        // nothing pending.
        get_count = 0;
        TraceMark mark;
        announce_leader();
        EXPECT_EQ(c.sounds, mark.sounds());
        EXPECT_EQ(-1, get_count);
        announce_leader();
        EXPECT_EQ(c.sounds, mark.sounds());  // nothing pending any more
    }
}

TEST_F(MatchTest, TheAnnouncementComesOnTheSeventySixthPassAfterTheLastDeath)
{
    player[0].in_game = player[1].in_game = 1;
    player[1].score = 2;
    // Each pass counts down by one: 75 passes reach 0 and the 76th announces, here worm 1's sound
    // 4. Setting 75 again in between restarts the wait.
    get_count = 75;
    TraceMark mark;
    for (int pass = 1; pass <= 75; pass++) announce_leader();
    EXPECT_TRUE(mark.sounds().empty());
    EXPECT_EQ(0, get_count);
    get_count = 75;  // a further death postpones it
    for (int pass = 1; pass <= 75; pass++) announce_leader();
    EXPECT_TRUE(mark.sounds().empty());
    announce_leader();
    EXPECT_EQ(std::vector<int>{4}, mark.sounds());
}

// ---------------------------------------------------------------------------
// Outlines and the wipe

TEST_F(MatchTest, DrawRectDrawsTheSameOutlineWithCornersInAnyOrder)
{
    const int corners[4][4] = {{20, 30, 60, 50}, {60, 30, 20, 50}, {20, 50, 60, 30}, {60, 50, 20, 30}};
    for (const auto &c : corners) {
        drwfillbox(SET, FIELD, 0, 0, 100, 100);
        // draw_rect orders the corners itself, so all four pairings give the same outline from 20
        // to 60 and from 30 to 50.
        draw_rect((short)c[0], (short)c[1], (short)c[2], (short)c[3], 40);
        for (int y = 0; y <= 100; y++)
            for (int x = 0; x <= 100; x++) {
                bool edge = (x >= 20 && x <= 60 && (y == 30 || y == 50)) ||
                            (y >= 30 && y <= 50 && (x == 20 || x == 60));
                ASSERT_EQ(edge ? 40 : FIELD, getpoint(x, y)) << x << "," << y;
            }
    }
}

TEST_F(MatchTest, TheWipeRepaintsEveryFieldPixelAndNothingElseIn138Frames)
{
    unsigned char *screen = I_Screen();
    // Fills the screen with values 8 to 207, none equal to FIELD (7). Every field pixel must then
    // change, and any change outside the field shows.
    for (int i = 0; i < 640 * 480; i++) screen[i] = (unsigned char)(8 + (i * 7 + i / 640) % 200);
    std::vector<unsigned char> before(screen, screen + 640 * 480);
    uint64_t start = I_RetraceCount();
    clear_play_area();
    // The wipe takes 138 retraces.
    EXPECT_EQ(138u, I_RetraceCount() - start);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            bool field = x >= 10 && x <= 551 && y >= 10 && y <= 470;
            ASSERT_EQ(field ? FIELD : before[y * 640 + x], screen[y * 640 + x]) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// Match loop

class MatchLoopTest : public MatchTest {
protected:
    void SetUp() override
    {
        MatchTest::SetUp();
        // Each loop test writes the play-screen fixture and starts the keyboard scanner on top of
        // the base SetUp.
        ASSERT_EQ(0, write_play_screen_fixture());
        InitKScanner();
    }

    ScratchDir dir_;
};

TEST_F(MatchLoopTest, EscInTheFirstFrameStillGivesThePauseTheStartSignalAndOneFrame)
{
    setup_seg();
    for (int i = 0; i < 3; i++) player[i].in_game = 1;
    players = 3;
    keys[1] = 1;
    TraceMark mark;
    uint64_t start = I_RetraceCount();
    play_match();
    EXPECT_EQ(1, quit);
    // Only the start signal, sound 0, is heard.
    EXPECT_EQ(std::vector<int>{0}, mark.sounds());
    // A second before and after, one frame, and the wipe of 138 frames.
    uint64_t frames = I_RetraceCount() - start;
    // Two one-second waits of 60 retraces, one frame and the 138-frame wipe, with 20 retraces of
    // slack.
    EXPECT_GE(frames, 60u + 60u + 1u + 138u);
    EXPECT_LE(frames, 60u + 60u + 1u + 138u + 20u);
    for (int y = 10; y <= 470; y += 23)
        for (int x = 10; x <= 551; x += 17) ASSERT_EQ(FIELD, getpoint(x, y));
    // The wipe leaves the border's fixture colour alone.
    EXPECT_EQ(FIXTURE_FRAME_COLOUR, getpoint(5, 5));
}

TEST_F(MatchLoopTest, AScriptedMatchIsPlayedToTheWinAndEndsOnSpace)
{
    setup_seg();
    const short keys_of[2][2] = {{30, 31}, {203, 205}};
    for (int i = 0; i < 2; i++) {
        player[i].in_game = 1;
        player[i].keyl = keys_of[i][0];
        player[i].keyr = keys_of[i][1];
    }
    players = 2;
    game_settings = optionstype{0, 1, 1, 2};
    // Steering now and then; Space every ten seconds (only the win sequence
    // reads it).
    std::vector<std::pair<int, std::string>> script;
    // A key goes down every 97 retraces and is held for 10 to 59. n / 97 alternates the worm and n
    // / 194 alternates left and right; n 100 gives worm 1's left key, 203.
    for (int n = 100; n < 30000; n += 97) {
        int key = keys_of[(n / 97) % 2][(n / 194) % 2];
        script.push_back({n, "press " + std::to_string(key)});
        script.push_back({n + 10 + n % 50, "release " + std::to_string(key)});
    }
    for (int n = 300; n < 30000; n += 600) {
        script.push_back({n, "press 57"});
        script.push_back({n + 3, "release 57"});
    }
    // Puts the lines in retrace order. The stable sort keeps lines with the same retrace in the
    // order they were added.
    std::stable_sort(script.begin(), script.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    script_from_now(script);
    TraceMark mark;
    play_match();

    // Two worms: every round ends with one death, which gives the survivor
    // its point; the first to ten wins.
    std::vector<int> sounds = mark.sounds();
    // Sound 1 is played for each death and sound 9 for the win.
    int deaths = 0, wins = 0;
    for (int s : sounds) {
        deaths += s == 1;
        wins += s == 9;
    }
    ASSERT_EQ(1, wins);
    EXPECT_EQ(9, sounds.back());
    EXPECT_EQ(0, sounds.front());
    ASSERT_TRUE(winner == 0 || winner == 1);
    EXPECT_EQ(10, player[winner].score);
    EXPECT_LT(player[1 - winner].score, 10);
    // With two worms each round ends at one death, which gives the survivor its point, so the
    // deaths equal the total score.
    EXPECT_EQ(deaths, player[0].score + player[1].score);
    EXPECT_EQ(0, someone_won);
    EXPECT_EQ(0, quit);
    // The field was wiped; the winner's colours were rotated and read back.
    for (int y = 10; y <= 470; y++)
        for (int x = 10; x <= 551; x++) ASSERT_EQ(FIELD, getpoint(x, y)) << x << "," << y;
    unsigned char dac[768];
    // Reads all 256 DAC entries, three bytes each. The first byte of each must match pcx_pal's red
    // value.
    I_GetDac(0, 256, dac);
    for (int i = 0; i < 256; i++) EXPECT_EQ(dac[3 * i], pcx_pal[i].r) << "entry " << i;
    // The winner's four palette entries start at 16 + 4 × winner. At least one red value must
    // differ from the fixture's.
    int first = 16 + 4 * winner;
    bool rotated = false;
    for (int i = first; i < first + 4; i++) rotated |= pcx_pal[i].r != fixture_colour6(i).r;
    EXPECT_TRUE(rotated);
}

TEST_F(MatchLoopTest, ASecondMatchReloadsTheScreenButKeepsThePieces)
{
    setup_seg();
    player[0].in_game = player[1].in_game = 1;
    players = 2;
    keys[1] = 1;
    play_match();
    // The first match cuts the pieces; the second must reuse the same blocks instead of cutting
    // them again.
    ASSERT_EQ(1, shapes_cut);
    RasterBlock *first_h = horizontal_piece[0];
    RasterBlock *first_v = vertical_piece[6];
    ASSERT_NE(nullptr, first_h);
    EXPECT_EQ(fixture_horizontal_colour(0), first_h->data[1]);
    player[0].score = 12;
    play_match();
    EXPECT_EQ(first_h, horizontal_piece[0]);
    EXPECT_EQ(first_v, vertical_piece[6]);
    EXPECT_EQ(0, player[0].score);  // scores restart with every match
}

TEST_F(MatchLoopTest, ASingleWormEndsEveryRoundInItsFirstFrameUntilEsc)
{
    setup_seg();
    player[4].in_game = 1;
    players = 1;
    // Esc arrives in the third round (each takes a second, a frame and the
    // wipe: about 200 retraces).
    script_from_now({{450, "press 1"}});
    TraceMark mark;
    play_match();
    EXPECT_EQ(1, quit);
    EXPECT_EQ(0, someone_won);
    EXPECT_EQ(0, player[4].score);
    std::vector<int> sounds = mark.sounds();
    // Three start signals and nothing else: no death, no leader.
    EXPECT_EQ(std::vector<int>(3, 0), sounds);
}

}  // namespace

// ---------------------------------------------------------------------------
// The program

static const char FAREWELL[] = "Thanks for playing KIVO\n\n";

TEST(KivoProgram, AcceptsA386OrBetterAndSaysFarewell)
{
    // Runs the program as a subprocess with a reported 486.
    ProgramRun run = run_kivo({"--headless", "--cpu", "486"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("You've got a 486 of some sort, that's ok...\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(FAREWELL), std::string::npos) << run.out;
}

TEST(KivoProgram, RefusesAProcessorBelowA386)
{
    ProgramRun run = run_kivo({"--headless", "--cpu", "286"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "HA-HA...only a 286, you need at least a 386 to play\n");
}

TEST(KivoProgram, BadLauncherOptionsEndWithStatus2)
{
    // Each bad option ends with status 2 and names the problem on stderr. Nothing goes to stdout.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--headless", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--headless", "--cpu"}, "--cpu needs a value"},
        {{"--headless", "--cpu", "fast"}, "--cpu needs a whole number"},
        {{"--headless", "--video-memory", "-1"}, "--video-memory needs a size"},
        {{"--headless", "--data", "/nonexistent/kivo-data"}, "data folder"},
        {{"--headless", "--data", ""}, "--data needs a value that is not empty"},
        {{"--headless", "--data", KIVO_BINARY}, "is not a folder"},
        {{"--headless", "--script", "/"}, "cannot read script /"},
        {{"--wav-out", "/tmp/x.wav"}, "--wav-out works only with --headless"},
    };
    for (const Case &c : cases) {
        ProgramRun run = run_kivo(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(KivoProgram, HelpListsTheOptionsAndThePlayersKeys)
{
    ProgramRun help = run_kivo({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char *word : {"--data", "--headless", "--script", "--trace", "--wav-out", "--cpu",
                             "--video-memory", "--no-svga", "--no-vga", "--version", "Left, Right",
                             "Space", "Enter", "Down", "Esc", "Num Lock", "Alt+Enter"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // Options first, then the keys.
    EXPECT_LT(help.out.find("--no-vga"), help.out.find("Alt+Enter"));
    // -h gives the same text as --help.
    ProgramRun short_help = run_kivo({"-h"});
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out, help.out);
}

TEST(KivoProgram, VersionNamesTheProgramAndEnds)
{
    // Before any other option takes effect: no data folder is looked for.
    ProgramRun run = run_kivo({"--data", "/nonexistent/kivo-data", "--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("kivo ") + KIVO_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

// Runs the program headless with a trace and returns the run and the trace.
// Esc strokes take it from the title to its end: the first that reaches the
// worm selection, with no worm enabled, ends the program.
static ProgramRun run_traced(std::vector<std::string> args, std::string *trace_text)
{
    std::string dir = make_temp_dir(), trace = dir + "/trace.json", script = dir + "/keys.txt";
    std::string keys;
    // Esc goes down every 50 retraces from 100, held for 5 each time.
    for (int at = 100; at < 3000; at += 50)
        keys += std::to_string(at) + " press 1\n" + std::to_string(at + 5) + " release 1\n";
    write_text_file(script, keys);
    // The fixed options go in front of the test's own arguments.
    args.insert(args.begin(), {"--headless", "--cpu", "486", "--trace", trace, "--script", script});
    ProgramRun run = run_kivo(args);
    *trace_text = read_text_file(trace);
    unlink(trace.c_str());
    unlink(script.c_str());
    rmdir(dir.c_str());
    return run;
}

TEST(KivoProgram, UnusableVideoCardEndsWithStatus1AndPrintsNothingMore)
{
    std::string normal_trace;
    ProgramRun normal = run_traced({}, &normal_trace);
    ASSERT_EQ(normal.status, 0);
    // Everything the program printed before its farewell.
    std::string start_up = normal.out.substr(0, normal.out.find(FAREWELL));
    ASSERT_EQ(start_up.rfind("You've got a 486", 0), 0u);

    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--no-svga"}, 1},
        {{"--video-memory", "256"}, 1},
        {{"--video-memory", "511"}, 1},
        {{"--video-memory", "512"}, 0},
        {{"--no-vga"}, 0},
    };
    for (const Case &c : cases) {
        std::string trace;
        ProgramRun run = run_traced(c.args, &trace);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.err, "") << c.args[0];
        // Mode 257 appears in the trace only when the card is accepted.
        bool mode_set = trace.find("\"event\":\"video_mode\",\"mode\":257") != std::string::npos;
        EXPECT_EQ(mode_set, c.status == 0) << c.args[0];
        // The keyboard routine is given back on the way out, refused or not.
        size_t installed = trace.find("\"event\":\"set_vector\",\"vector\":9,\"bios\":false");
        size_t restored = trace.find("\"event\":\"set_vector\",\"vector\":9,\"bios\":true");
        EXPECT_NE(installed, std::string::npos) << trace;
        EXPECT_NE(restored, std::string::npos) << trace;
        EXPECT_LT(installed, restored);
        EXPECT_LT(restored, trace.find("\"event\":\"exit\""));
        if (c.status == 1)
            EXPECT_EQ(run.out, start_up) << c.args[0];
        else
            EXPECT_NE(run.out.find(FAREWELL), std::string::npos) << c.args[0];
    }
}

TEST(KivoProgram, TraceShowsTheGraphicsModeSetAndGivenBackAndTheExit)
{
    std::string trace;
    ProgramRun run = run_traced({}, &trace);
    ASSERT_EQ(run.status, 0);
    size_t set = trace.find("\"event\":\"video_mode\",\"mode\":257}");
    size_t back = trace.find("\"event\":\"video_mode\",\"mode\":3}", set);
    ASSERT_NE(set, std::string::npos) << trace;
    ASSERT_NE(back, std::string::npos) << trace;
    // The trace ends with a newline, so searching back from size - 2 finds the newline before the
    // last line.
    std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
    EXPECT_NE(last.find("\"event\":\"exit\",\"status\":0}"), std::string::npos) << last;
    // Every line is one object with its retrace number.
    size_t lines = std::count(trace.begin(), trace.end(), '\n');
    size_t objects = 0;
    // Counts the lines that begin an object with its retrace number; this must equal the number of
    // newlines.
    for (size_t at = 0; (at = trace.find("{\"retrace\":", at)) != std::string::npos; at++)
        objects++;
    EXPECT_EQ(objects, lines);
}

TEST(KivoProgram, SameInputsGiveTheSameRun)
{
    // Two runs with the same options and script must give the same output and the same trace, byte
    // for byte.
    std::string first_trace, second_trace;
    ProgramRun first = run_traced({}, &first_trace);
    ProgramRun second = run_traced({}, &second_trace);
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(first_trace, second_trace);
}

// BRAIN: computer worms on small hand-made screens. Single decisions are
// taken on a screen made here; whole runs of frames use the match engine on
// the headless PC's screen, so that the worm meets every rule of the
// game: a wall ahead, a gap in a trail, a dead end on one side.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "brain.h"
#include "gkit.h"
#include "kivo.h"
#include "test_pc.h"

namespace {

const int FIELD = 7;
const int GAP = 1;
const int WALL = 60;
const float SPEEDS[] = {0.4f, 0.55f, 0.7f, 1.0f};

// A screen of the given size, free inside a frame of wall.
struct Screen {
    int width, height;
    std::vector<unsigned char> pixels;
    Screen(int w, int h) : width(w), height(h), pixels((size_t)w * h, WALL)
    {
        fill(1, 1, w - 2, h - 2, FIELD);
    }
    void fill(int x1, int y1, int x2, int y2, int colour)
    {
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++) pixels[(size_t)y * width + x] = (unsigned char)colour;
    }
};

// Pixels of the circle a worm turning all the time runs at this speed.
int turning_radius(float speed)
{
    return (int)(speed / (2.0 * 0.017453292519943295));
}

brain_view view_of(const Screen &s, double x, double y, double angle, float speed)
{
    brain_view v;
    v.screen = s.pixels.data();
    v.before = s.pixels.data();
    v.width = s.width;
    v.height = s.height;
    v.xpos = x;
    v.ypos = y;
    v.angle = angle;
    for (int k = 0; k < 4; k++) {
        v.lastx[k] = (short)floor(x);
        v.lasty[k] = (short)floor(y);
    }
    v.speed = speed;
    static unsigned screens_shown = 0; // a new number for every view: screens change between them
    v.screen_number = ++screens_shown;
    return v;
}

TEST(Brain, AWallAheadIsNeverMetStraightWhenATurnLives)
{
    // Worm heading right, a wall ahead a little farther than its turning
    // radius: too close to go on, far enough to turn away.
    for (int strength = BRAIN_WEAKEST; strength <= BRAIN_STRONGEST; strength++)
        for (float speed : SPEEDS) {
            Screen s(300, 300);
            int ahead = 100 + turning_radius(speed) + 8;
            s.fill(ahead, 1, ahead + 15, 298, WALL);
            brain_forget(0);
            brain_view v = view_of(s, 100.5, 150.5, 0.0, speed);
            EXPECT_NE(BRAIN_STRAIGHT, brain_decide(0, strength, &v))
                << "strength " << strength << ", speed " << speed;
        }
}

TEST(Brain, TurnsToTheOpenSideOfADeadEnd)
{
    // Heading right toward a wall, with a second wall 12 pixels to one
    // side: a corner there, open field on the other side.
    struct Case {
        bool closed_above;
        int expected;
    } cases[] = {{true, BRAIN_RIGHT}, {false, BRAIN_LEFT}};
    for (const Case &c : cases)
        for (int strength = BRAIN_WEAKEST; strength <= BRAIN_STRONGEST; strength++)
            for (float speed : SPEEDS) {
                Screen s(400, 400);
                int r = turning_radius(speed);
                s.fill(200 + r + 12, 1, 230 + r, 398, WALL);         // ahead
                if (c.closed_above)
                    s.fill(100, 182, 230 + r, 188, WALL);
                else
                    s.fill(100, 212, 230 + r, 218, WALL);
                brain_forget(0);
                brain_view v = view_of(s, 200.5, 200.5, 0.0, speed);
                EXPECT_EQ(c.expected, brain_decide(0, strength, &v))
                    << (c.closed_above ? "closed above" : "closed below") << ", strength "
                    << strength << ", speed " << speed;
            }
}

TEST(Brain, TheSameViewGivesTheSameChoice)
{
    Screen s(300, 300);
    s.fill(150, 1, 160, 120, WALL);
    for (int strength = BRAIN_WEAKEST; strength <= BRAIN_STRONGEST; strength++) {
        std::vector<int> runs[2];
        for (auto &run : runs) {
            brain_forget(3);
            for (int frame = 0; frame < 40; frame++) {
                brain_view v = view_of(s, 120.5, 100.5, 10.0 + frame, 0.7f);
                run.push_back(brain_decide(3, strength, &v));
            }
        }
        EXPECT_EQ(runs[0], runs[1]) << "strength " << strength;
    }
}

TEST(Brain, AStrengthOutsideTheRangeIsHeldToTheNearestOne)
{
    Screen s(300, 300);
    s.fill(150, 1, 160, 120, WALL);
    const int cases[][2] = {{0, BRAIN_WEAKEST}, {-3, BRAIN_WEAKEST}, {9, BRAIN_STRONGEST}};
    for (const auto &c : cases) {
        std::vector<int> runs[2];
        for (int k = 0; k < 2; k++) {
            brain_forget(2);
            for (int frame = 0; frame < 40; frame++) {
                brain_view v = view_of(s, 120.5, 100.5, 10.0 + frame, 0.7f);
                runs[k].push_back(brain_decide(2, c[k], &v));
            }
        }
        EXPECT_EQ(runs[0], runs[1]) << "strength " << c[0];
    }
}

// ---------------------------------------------------------------------------
// Whole runs in the match engine

class BrainInPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_pc_reset();
        memset(player, 0, sizeof player);
        def_keys();
        game_settings = optionstype{0, 1, 1, 1};
        players = players_left = 2; // a round that a death ends
        round_over = 0;
        inhole = 0;
        hcount = 30000; // no gaps of the worm's own
        drwfillbox(SET, WALL, 0, 0, 639, 479);
        drwfillbox(SET, FIELD, 10, 10, 551, 470);
    }

    // Worm 0 as a computer worm at (x, y), heading `angle`.
    static void enter(int strength, double x, double y, double angle, float speed)
    {
        playertype *p = &player[0];
        p->in_game = p->alive = 1;
        p->computer_strength = (short)strength;
        p->xpos = x;
        p->ypos = y;
        p->angle = angle;
        p->lastx = p->lastx_2 = p->lastx_3 = p->lastx_4 = (short)floor(x);
        p->lasty = p->lasty_2 = p->lasty_3 = p->lasty_4 = (short)floor(y);
        play_vel = speed;
        brain_forget(0);
    }

    static void run_frames(int n)
    {
        for (int i = 0; i < n && player[0].alive; i++) UpdateScreen();
    }
};

TEST_F(BrainInPlay, TurnsAwayFromAWallAndLivesOnInABox)
{
    for (int strength = BRAIN_WEAKEST; strength <= BRAIN_STRONGEST; strength++)
        for (float speed : SPEEDS) {
            SetUp();
            // A box of 200 by 200 pixels, the worm heading at its right wall;
            // time to meet every wall of the box a few times.
            drwfillbox(SET, WALL, 10, 10, 551, 470);
            drwfillbox(SET, FIELD, 100, 100, 299, 299);
            enter(strength, 220.5, 200.5, 0.0, speed);
            run_frames((int)(800 / speed));
            EXPECT_EQ(1, player[0].alive) << "strength " << strength << ", speed " << speed;
        }
}

TEST_F(BrainInPlay, PassesThroughAGapInATrailAcrossItsCorridor)
{
    for (int strength = BRAIN_WEAKEST; strength <= BRAIN_STRONGEST; strength++)
        for (float speed : SPEEDS) {
            SetUp();
            // A corridor too narrow to turn round in, closed by another
            // worm's trail (colour 20) with a gap (colour 1) in it.
            drwfillbox(SET, WALL, 10, 10, 551, 470);
            drwfillbox(SET, FIELD, 20, 230, 540, 250);
            drwfillbox(SET, 20, 200, 230, 204, 250);
            drwfillbox(SET, GAP, 200, 236, 204, 244);
            enter(strength, 60.5, 240.5, 0.0, speed);
            run_frames((int)(300 / speed));
            EXPECT_EQ(1, player[0].alive) << "strength " << strength << ", speed " << speed;
            EXPECT_GT(player[0].xpos, 210) << "strength " << strength << ", speed " << speed;
        }
}

TEST_F(BrainInPlay, KeepsOutOfTheWayOfAHeadComingAtIt)
{
    // Another worm that goes straight, heading at the strongest worm's path
    // so that the two heads would meet: head on, or from the side where it
    // gets to the crossing at the same time or a little before (too late to
    // turn away once its trail is there to see, at the higher speeds). The
    // strongest worm keeps out of its way until it runs into the field's
    // edge or the strongest worm's trail. The last case holds at the speeds
    // a match starts with.
    struct Case {
        const char *name;
        double x, y, angle;
        float fastest;
    } cases[] = {{"head on", 400.5, 240.5, 180.0, 1.0f},
                 {"from the side, at the same time", 280.5, 420.5, 90.0, 1.0f},
                 {"from the side, a little earlier", 280.5, 400.5, 90.0, 0.7f}};
    for (const Case &c : cases)
        for (float speed : SPEEDS) {
            if (speed > c.fastest) continue;
            SetUp();
            enter(BRAIN_STRONGEST, 100.5, 240.5, 0.0, speed);
            playertype *other = &player[1];
            other->in_game = other->alive = 1;
            other->xpos = c.x;
            other->ypos = c.y;
            other->angle = c.angle;
            other->lastx = other->lastx_2 = other->lastx_3 = other->lastx_4 = (short)c.x;
            other->lasty = other->lasty_2 = other->lasty_3 = other->lasty_4 = (short)c.y;
            for (int i = 0; i < (int)(500 / speed) && player[0].alive && other->alive; i++)
                UpdateScreen();
            EXPECT_EQ(1, player[0].alive) << c.name << ", speed " << speed;
            EXPECT_EQ(0, other->alive) << c.name << ", speed " << speed;
        }
}

}  // namespace

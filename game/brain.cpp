// BRAIN: computer-controlled worms. A worm decides by playing its own
// future forward on the screen as it stands: for each of the three choices
// it follows plans that start with that choice (turn that way, possibly
// changing to another turn a little later) and counts the frames each plan
// survives, with the same head cross and the same free colours as the
// collision test. The choice whose best plan lives longest wins. Among
// equals, the strongest worms take the one that heads off into the most
// open space; they also watch other heads move on the screen and keep a
// margin from the way they run (or cross it well ahead of them: a cut-off).
// Weaker worms go straight while that is clear for their shorter
// look-ahead, decide only every few frames and now and then keep their last
// choice a moment too long, but only while it is safe. Every decision
// checks at most a fixed number of head positions, so its time is bounded
// the same way on every machine.
#include "brain.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "match_rules.h"

// Turning by TURN_STEP degrees a frame, a worm can reach HEADINGS headings
// from any start; they are numbered by their distance from the start heading.
enum { HEADINGS = FULL_TURN / TURN_STEP };

// A constant turn closes its circle after HEADINGS frames; a longer
// look-ahead would have the worm run over the track it has not drawn yet.
enum { MOST_FRAMES = HEADINGS - 10 };

enum { MOST_CHECKPOINTS = 4 };

// Frames of turning that make a quarter turn: where a worm that weighs
// space looks from, turning that way and then heading off straight.
enum { QUARTER_TURN = HEADINGS / 4 };

struct brain_strength {
    int watch_heads;                   // whether it foresees where other heads run
    int reach;                         // look-ahead, in pixels travelled
    int checkpoints[MOST_CHECKPOINTS]; // frames after which a plan may change its turn
    int checkpoint_count;
    int decide_every;                  // frames between decisions; the choice is kept between
    int hesitate_every;                // every n-th decision keeps the last choice if safe; 0 never
    int weigh_space;                   // whether it weighs all choices by the open space they lead to
};

static const brain_strength strengths[BRAIN_STRONGEST] = {
    {0, 40, {0}, 0, 3, 4, 0},
    {0, 70, {20, 45}, 2, 2, 7, 0},
    {1, 140, {10, 30, QUARTER_TURN, 60}, 4, 1, 0, 1},
};

// Another worm's head as seen moving on the screen: where it was, the way
// it runs (0, 0 while unknown), and frames since it was last seen move.
struct seen_head {
    double x, y;
    double dx, dy;
    int age;
};

enum { MOST_HEADS = 5 };

// What a worm remembers from frame to frame.
struct brain_memory {
    seen_head heads[MOST_HEADS];
    int head_count;
    int decisions;  // calls since the round started
    int choice;     // the last choice
    double offset;  // start heading modulo 2 degrees the step table is for; -1 none
    double step_x[HEADINGS], step_y[HEADINGS]; // movement of one pixel of speed per heading
};

static brain_memory memory[6] = {
    {{}, 0, 0, 0, -1.0, {}, {}}, {{}, 0, 0, 0, -1.0, {}, {}}, {{}, 0, 0, 0, -1.0, {}, {}},
    {{}, 0, 0, 0, -1.0, {}, {}}, {{}, 0, 0, 0, -1.0, {}, {}}, {{}, 0, 0, 0, -1.0, {}, {}},
};

// A worm played forward: its exact head, heading number and remembered
// crosses, as the engine keeps them.
struct sim_worm {
    double x, y;
    int heading;
    int frame;      // frames played forward
    short hx[4], hy[4];
};

// Another head as a decision foresees it: where it is now and the way it
// runs (0, 0 while unknown).
struct foreseen_head {
    double x, y, dx, dy;
};

// What one decision works with.
struct planner {
    const brain_memory *memory;
    const brain_view *view;
    double speed;
    foreseen_head heads[MOST_HEADS]; // the heads it keeps out of the way of
    int head_count;
    int steps_left; // head positions this decision may still check
};

// Head positions one decision may check in all, as it plays the worm
// forward: a bound on its time, the same on every machine and every frame.
enum { STEP_BUDGET = 450 };

void brain_forget(int worm)
{
    memory[worm].decisions = 0;
    memory[worm].choice = BRAIN_STRAIGHT;
    memory[worm].head_count = 0;
}

// Headings are the start heading plus multiples of TURN_STEP degrees, so one
// table of steps serves the worm as long as its heading keeps that remainder.
static void prepare_steps(brain_memory *m, double angle)
{
    double offset = fmod(angle, (double)TURN_STEP);
    if (fabs(offset - m->offset) < 1e-9) return;
    m->offset = offset;
    for (int h = 0; h < HEADINGS; h++) {
        double r = (offset + (double)TURN_STEP * h) * DEG_TO_RAD;
        m->step_x[h] = cos(r);
        m->step_y[h] = -sin(r);
    }
}

static int turned(int heading, int turn)
{
    if (turn == BRAIN_LEFT) return (heading + 1) % HEADINGS;
    if (turn == BRAIN_RIGHT) return (heading + HEADINGS - 1) % HEADINGS;
    return heading;
}

// The head cross's pixels as offsets from the head, and the same cross as
// a mask over the square around it; made from the rules by prepare_cross.
static int cross_offsets[CROSS_PIXELS][2];
static unsigned char cross_mask[2 * CROSS_WIDTH + 1][2 * CROSS_WIDTH + 1];

static int in_cross(int x, int y, int crossx, int crossy)
{
    int dx = x - crossx, dy = y - crossy;
    return abs(dx) <= CROSS_WIDTH && abs(dy) <= CROSS_WIDTH &&
           cross_mask[dy + CROSS_WIDTH][dx + CROSS_WIDTH];
}

// Whether (x, y) lies in one of the worm's remembered head crosses from
// `first` on: the fresh trail that its own head may overlap.
static int in_own_crosses(const sim_worm *w, int x, int y, int first)
{
    for (int k = first; k < 4; k++)
        if (in_cross(x, y, w->hx[k], w->hy[k])) return 1;
    return 0;
}

static int is_free_colour(int colour)
{
    return colour == FIELD_COLOUR || colour == GAP_COLOUR;
}

// Whether the screen pixel (x, y) is free space.
static int is_free(const planner *p, int x, int y)
{
    const brain_view *v = p->view;
    if (x < 0 || y < 0 || x >= v->width || y >= v->height) return 0;
    return is_free_colour(v->screen[y * v->width + x]);
}

// For a head that moved by (dx, dy), each -1..1, the offsets of its new
// cross that the previous cross does not cover: only they need a look.
struct cross_front {
    int count;
    int offset[CROSS_PIXELS][2];
};

static cross_front fronts[3][3];

// The cross's offsets, its mask and its fronts, made once.
static void prepare_cross(void)
{
    static int ready = 0;
    if (ready) return;
    ready = 1;
    int n = 1; // offset 0 is the head itself
    cross_mask[CROSS_WIDTH][CROSS_WIDTH] = 1;
    for (int ring = 1; ring <= CROSS_WIDTH; ring++)
        for (const auto &arm : CROSS_ARMS) {
            cross_offsets[n][0] = arm[0] * ring;
            cross_offsets[n++][1] = arm[1] * ring;
            cross_mask[CROSS_WIDTH + arm[1] * ring][CROSS_WIDTH + arm[0] * ring] = 1;
        }
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            cross_front *f = &fronts[dy + 1][dx + 1];
            for (const auto &o : cross_offsets) {
                if (in_cross(o[0] + dx, o[1] + dy, 0, 0)) continue;
                f->offset[f->count][0] = o[0];
                f->offset[f->count++][1] = o[1];
            }
        }
}

// The head cross at (x, y) meets no obstacle.
static int cross_is_free(const planner *p, const sim_worm *w, int x, int y)
{
    int dx = x - w->hx[0], dy = y - w->hy[0];
    if (abs(dx) <= 1 && abs(dy) <= 1) {
        const cross_front *f = &fronts[dy + 1][dx + 1];
        for (int i = 0; i < f->count; i++) {
            int px = x + f->offset[i][0], py = y + f->offset[i][1];
            if (!is_free(p, px, py) && !in_own_crosses(w, px, py, 1)) return 0;
        }
        return 1;
    }
    for (const auto &o : cross_offsets) {
        int px = x + o[0], py = y + o[1];
        if (!is_free(p, px, py) && !in_own_crosses(w, px, py, 0)) return 0;
    }
    return 1;
}

// Whether another head, running on as it was seen to run, gets to (x, y)
// before the worm does at frame `frame`, or less than a margin after it:
// its trail will be there, or the two heads meet. The way is known only to
// some degrees, so the lane kept clear widens ahead of the head. A head
// whose way is not known yet is kept clear of by the distance it can run.
static int meets_head(const planner *p, double x, double y, int frame)
{
    enum { FORESEEN_FRAMES = 150, MARGIN_PIXELS = 12, UNKNOWN_FRAMES = 20 };
    const double SPREAD = 0.1;
    for (int i = 0; i < p->head_count; i++) {
        const foreseen_head *h = &p->heads[i];
        double rx = x - h->x;
        double ry = y - h->y;
        if (h->dx == 0 && h->dy == 0) {
            double reach = 6 + p->speed * frame;
            if (frame < UNKNOWN_FRAMES && rx * rx + ry * ry < reach * reach) return 1;
            continue;
        }
        double along = rx * h->dx + ry * h->dy;
        double aside = fabs(rx * h->dy - ry * h->dx);
        if (along > -4 && aside < 6 + along * SPREAD && along < p->speed * FORESEEN_FRAMES &&
            along <= p->speed * frame + MARGIN_PIXELS)
            return 1;
    }
    return 0;
}

// The pixel that the exact coordinate v falls in, as floor() gives it but
// without a call: this runs for every frame played forward.
static inline int pixel_of(double v)
{
    int i = (int)v;
    return v < i ? i - 1 : i;
}

// One frame of the worm holding `turn`: 0 when its head meets an obstacle.
// A head that reaches a new pixel is checked there, a step of the budget.
static int step(planner *p, sim_worm *w, int turn)
{
    w->frame++;
    w->heading = turned(w->heading, turn);
    w->x += p->memory->step_x[w->heading] * p->speed;
    w->y += p->memory->step_y[w->heading] * p->speed;
    int x = pixel_of(w->x), y = pixel_of(w->y);
    if (x == w->hx[0] && y == w->hy[0]) return 1;
    p->steps_left--;
    int alive = cross_is_free(p, w, x, y) && !meets_head(p, w->x, w->y, w->frame);
    for (int k = 3; k > 0; k--) {
        w->hx[k] = w->hx[k - 1];
        w->hy[k] = w->hy[k - 1];
    }
    w->hx[0] = (short)x;
    w->hy[0] = (short)y;
    return alive;
}

// Frames survived holding `turn`, at most `frames`; w is left where the
// worm got to (on the obstacle when it met one). When the decision's budget
// runs out the worm is taken to live no further.
static int hold(planner *p, sim_worm *w, int turn, int frames)
{
    for (int n = 0; n < frames; n++) {
        if (p->steps_left <= 0) return n;
        if (!step(p, w, turn)) return n;
    }
    return frames;
}

// The plans that start with one choice, as far as they were played: hold it
// to the horizon, or hold it to a checkpoint and then turn another way.
struct choice_plans {
    sim_worm at_checkpoint[MOST_CHECKPOINTS];
    int checkpoint_frame[MOST_CHECKPOINTS];
    int reached; // checkpoints reached holding the choice
    int held;    // frames survived holding it all the way
    int life;    // frames survived by the best plan played
};

// Holds `first` as far as the horizon, keeping the worm at each checkpoint.
static void play_held(planner *p, const sim_worm *start, int first, const brain_strength *s,
                      int horizon, choice_plans *c)
{
    sim_worm w = *start;
    int done = 0;
    int died = 0;
    c->reached = 0;
    for (int i = 0; i < s->checkpoint_count && s->checkpoints[i] < horizon && !died; i++) {
        int wanted = s->checkpoints[i] - done;
        int n = hold(p, &w, first, wanted);
        done += n;
        died = n < wanted;
        if (!died) {
            c->at_checkpoint[c->reached] = w;
            c->checkpoint_frame[c->reached++] = done;
        }
    }
    if (!died) done += hold(p, &w, first, horizon - done);
    c->held = c->life = done;
}

// Plays the plans that turn another way from the checkpoints reached, the
// latest checkpoint first, until one lives to the horizon or the decision's
// budget is spent.
static void play_branches(planner *p, int first, int horizon, choice_plans *c)
{
    for (int i = c->reached - 1; i >= 0 && c->life < horizon; i--) {
        for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT && c->life < horizon; turn++) {
            if (p->steps_left <= 0) return;
            if (turn == first) continue;
            sim_worm w = c->at_checkpoint[i];
            int n = c->checkpoint_frame[i] + hold(p, &w, turn, horizon - c->checkpoint_frame[i]);
            if (n > c->life) c->life = n;
        }
    }
}

// ---------------------------------------------------------------------------
// Open space

// How open the space around a point is: the free pixels of the screen
// sampled every 4 pixels in a square of about 100 pixels around it. A trail
// is at least 5 pixels across in every row and column it crosses, so the
// samples see every trail.
static int openness_at(const planner *p, double x, double y)
{
    enum { SAMPLE_STEP = 4, REACH = 12 };
    int cx = (int)floor(x), cy = (int)floor(y);
    int count = 0;
    for (int row = -REACH; row <= REACH; row++)
        for (int column = -REACH; column <= REACH; column++)
            count += is_free(p, cx + column * SAMPLE_STEP, cy + row * SAMPLE_STEP);
    return count;
}

// Where the worm gets to by holding `turn` for a quarter turn (straight:
// as long) and then heading off straight for a while; 0 when it does not
// get there alive. The quarter turn is taken from the plans already played.
static int heading_off(planner *p, const choice_plans *c, sim_worm *end)
{
    enum { STRAIGHT_PIXELS = 30 };
    for (int i = 0; i < c->reached; i++) {
        if (c->checkpoint_frame[i] != QUARTER_TURN) continue;
        int frames = (int)(STRAIGHT_PIXELS / p->speed);
        *end = c->at_checkpoint[i];
        return hold(p, end, BRAIN_STRAIGHT, frames) == frames;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Other heads

enum { WATCH_RADIUS = 160, HEAD_MEMORY = 6 };

// The way a head at (x, y) runs: away from the older trail of its colour
// around it. (0, 0) when there is none yet.
static void way_of_head(const brain_view *v, int x, int y, int colour, double *dx, double *dy)
{
    enum { AROUND = 8 };
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = y - AROUND; py <= y + AROUND; py++)
        for (int px = x - AROUND; px <= x + AROUND; px++) {
            if (px < 0 || py < 0 || px >= v->width || py >= v->height) continue;
            size_t i = (size_t)py * v->width + px;
            if (v->before[i] != colour) continue;
            sx += px;
            sy += py;
            n++;
        }
    *dx = *dy = 0;
    if (!n) return;
    double ax = x - sx / n, ay = y - sy / n, length = sqrt(ax * ax + ay * ay);
    if (length < 1.5) return;
    *dx = ax / length;
    *dy = ay / length;
}

// Remembers a head seen at (x, y) running the way (dx, dy): the remembered
// head nearby is moved there, else it takes the place of the oldest. The
// way a head runs, read from a few pixels, is uncertain by some degrees, so
// that of a head seen before is mostly the way it was seen to run so far.
static void remember_head(brain_memory *m, double x, double y, double dx, double dy)
{
    const double KEPT = 0.7;
    int slot = -1;
    for (int i = 0; i < m->head_count && slot < 0; i++) {
        const seen_head *h = &m->heads[i];
        if (fabs(h->x - x) <= 6 && fabs(h->y - y) <= 6) slot = i;
    }
    if (slot >= 0 && (m->heads[slot].dx != 0 || m->heads[slot].dy != 0)) {
        const seen_head *h = &m->heads[slot];
        double ax = KEPT * h->dx, ay = KEPT * h->dy;
        if (dx != 0 || dy != 0) {
            ax += (1 - KEPT) * dx;
            ay += (1 - KEPT) * dy;
        }
        double length = sqrt(ax * ax + ay * ay);
        dx = ax / length;
        dy = ay / length;
    }
    if (slot < 0 && m->head_count < MOST_HEADS) slot = m->head_count++;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < m->head_count; i++)
            if (m->heads[i].age > m->heads[slot].age) slot = i;
    }
    m->heads[slot] = seen_head{x, y, dx, dy, 0};
}

// Whether a head seen in this frame is near (x, y).
static int seen_now(const brain_memory *m, int x, int y)
{
    for (int i = 0; i < m->head_count; i++) {
        const seen_head *h = &m->heads[i];
        if (h->age == 0 && fabs(h->x - x) <= 6 && fabs(h->y - y) <= 6) return 1;
    }
    return 0;
}

// Pixels that turned from free to an obstacle since the frame before: where
// heads moved. Found once for all worms that see the same screen, on every
// fourth row, the rows taking turns (a moving head changes two to five rows
// a frame, so it shows within a few frames, and heads are remembered that
// long); no more than a frame of six moving heads makes.
enum { MOST_CHANGES = 96 };

struct screen_changes {
    const unsigned char *screen; // the screen they were found on, and its number
    unsigned number;
    int count;
    short x[MOST_CHANGES], y[MOST_CHANGES];
};

static screen_changes changes;

static void find_changes(const brain_view *v)
{
    if (changes.screen == v->screen && changes.number == v->screen_number) return;
    changes.screen = v->screen;
    changes.number = v->screen_number;
    changes.count = 0;
    for (int y = (int)(v->screen_number % 4); y < v->height; y += 4) {
        const unsigned char *now = v->screen + (size_t)y * v->width;
        const unsigned char *then = v->before + (size_t)y * v->width;
        for (int x = 0; x + 8 <= v->width; x += 8) {
            uint64_t a, b;
            memcpy(&a, now + x, 8);
            memcpy(&b, then + x, 8);
            if (a == b) continue;
            for (int px = x; px < x + 8; px++) {
                if (is_free_colour(now[px]) || !is_free_colour(then[px])) continue;
                if (changes.count == MOST_CHANGES) return;
                changes.x[changes.count] = (short)px;
                changes.y[changes.count++] = (short)y;
            }
        }
    }
}

// The changed pixels near the worm, away from its own head, are other
// heads moving: each is remembered with the way it runs (read from the
// pixels around it for no more heads a frame than there can be, which
// bounds the time it takes).
static void watch_heads(brain_memory *m, const brain_view *v, const sim_worm *self)
{
    enum { MOST_LOOKS = 2 * MOST_HEADS };
    find_changes(v);
    for (int i = 0; i < m->head_count; i++) m->heads[i].age++;
    int looks = 0;
    for (int i = 0; i < changes.count && looks < MOST_LOOKS; i++) {
        int x = changes.x[i], y = changes.y[i];
        if (fabs(x - self->x) > WATCH_RADIUS || fabs(y - self->y) > WATCH_RADIUS) continue;
        if (fabs(x - self->x) < 6 && fabs(y - self->y) < 6) continue;
        if (in_own_crosses(self, x, y, 0) || seen_now(m, x, y)) continue;
        double dx, dy;
        looks++;
        way_of_head(v, x, y, v->screen[(size_t)y * v->width + x], &dx, &dy);
        remember_head(m, x, y, dx, dy);
    }
    int kept = 0;
    for (int i = 0; i < m->head_count; i++)
        if (m->heads[i].age <= HEAD_MEMORY) m->heads[kept++] = m->heads[i];
    m->head_count = kept;
}

// ---------------------------------------------------------------------------
// Decisions

// The remembered heads where they are by now, for worms that watch them.
static void foresee_heads(planner *p, int watching)
{
    p->head_count = watching ? p->memory->head_count : 0;
    for (int i = 0; i < p->head_count; i++) {
        const seen_head *h = &p->memory->heads[i];
        p->heads[i] = foreseen_head{h->x + h->dx * p->speed * h->age,
                                    h->y + h->dy * p->speed * h->age, h->dx, h->dy};
    }
}

static sim_worm worm_in_view(const brain_memory *m, const brain_view *view)
{
    sim_worm w;
    w.x = view->xpos;
    w.y = view->ypos;
    w.heading = (int)floor((view->angle - m->offset) / TURN_STEP + 0.5) % HEADINGS;
    w.frame = 0;
    for (int k = 0; k < 4; k++) {
        w.hx[k] = view->lastx[k];
        w.hy[k] = view->lasty[k];
    }
    return w;
}

// Of the choices marked good: straight, else the last choice (no dithering
// between left and right), else left.
static int preferred(const int *good, int last)
{
    if (good[BRAIN_STRAIGHT]) return BRAIN_STRAIGHT;
    if (good[last]) return last;
    return good[BRAIN_LEFT] ? BRAIN_LEFT : BRAIN_RIGHT;
}

// Keeps marked only the marked choices with the highest value.
static void keep_best(int *good, const int *value)
{
    int most = -1;
    for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT; turn++)
        if (good[turn] && value[turn] > most) most = value[turn];
    for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT; turn++)
        good[turn] = good[turn] && value[turn] == most;
}

static int count_marked(const int *good)
{
    return good[BRAIN_STRAIGHT] + good[BRAIN_LEFT] + good[BRAIN_RIGHT];
}

// Among the choices marked good, all living to the horizon, keeps those
// that head off into the open without meeting anything, then those that
// lead where it is most open (going straight and keeping the last turn have
// a small advantage, so the worm does not sway over small differences).
static void keep_most_space(planner *p, const choice_plans *plans, int last, int *good)
{
    enum { STRAIGHT_ADVANTAGE = 30, KEPT_TURN_ADVANTAGE = 30 };
    int clear[3] = {0, 0, 0}, open[3] = {0, 0, 0};
    for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT; turn++) {
        if (!good[turn]) continue;
        sim_worm end;
        clear[turn] = heading_off(p, &plans[turn], &end);
        if (!clear[turn]) continue;
        open[turn] = openness_at(p, end.x, end.y);
    }
    open[BRAIN_STRAIGHT] += STRAIGHT_ADVANTAGE;
    if (last != BRAIN_STRAIGHT) open[last] += KEPT_TURN_ADVANTAGE;
    keep_best(good, clear);
    keep_best(good, open);
}

// The choice whose best plan lives longest. Among equals: for worms that
// weigh space, when they live to the horizon, the one leading into the
// most free space; then the one that lives longest held all the way
// (acting early keeps a margin). Worms that do not weigh space go straight
// while nothing is in its way for the whole look-ahead, without looking
// further. `plans` receives what was played of each choice; life -1 where
// it was not looked at.
static int choose(planner *p, const sim_worm *start, const brain_strength *s, int horizon,
                  int last, choice_plans *plans)
{
    for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT; turn++) plans[turn].life = -1;
    play_held(p, start, BRAIN_STRAIGHT, s, horizon, &plans[BRAIN_STRAIGHT]);
    if (!s->weigh_space && plans[BRAIN_STRAIGHT].held == horizon) return BRAIN_STRAIGHT;
    for (int turn = BRAIN_LEFT; turn <= BRAIN_RIGHT; turn++)
        play_held(p, start, turn, s, horizon, &plans[turn]);
    for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT; turn++)
        play_branches(p, turn, horizon, &plans[turn]);
    int life[3], held[3];
    int good[3] = {1, 1, 1};
    for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT; turn++) {
        life[turn] = plans[turn].life;
        held[turn] = plans[turn].held;
    }
    keep_best(good, life);
    if (s->weigh_space && life[preferred(good, last)] == horizon && count_marked(good) > 1)
        keep_most_space(p, plans, last, good);
    keep_best(good, held);
    return preferred(good, last);
}

// The frames that `first` lives, played now if it was not yet.
static int life_of(planner *p, const sim_worm *start, int first, const brain_strength *s,
                   int horizon, choice_plans *plans)
{
    if (plans[first].life < 0) {
        play_held(p, start, first, s, horizon, &plans[first]);
        play_branches(p, first, horizon, &plans[first]);
    }
    return plans[first].life;
}

int brain_decide(int worm, int strength, const brain_view *view)
{
    brain_memory *m = &memory[worm];
    // A strength from elsewhere (a stored set-up) is held to the ones there are.
    if (strength < BRAIN_WEAKEST) strength = BRAIN_WEAKEST;
    if (strength > BRAIN_STRONGEST) strength = BRAIN_STRONGEST;
    const brain_strength *s = &strengths[strength - 1];
    int decision = m->decisions++;
    if (decision % s->decide_every != 0) return m->choice;

    prepare_cross();
    prepare_steps(m, view->angle);
    planner p;
    p.memory = m;
    p.view = view;
    p.speed = view->speed;
    p.steps_left = STEP_BUDGET;
    sim_worm start = worm_in_view(m, view);
    // The frame before the first decision belongs to another round.
    if (s->watch_heads && decision > 0) watch_heads(m, view, &start);
    foresee_heads(&p, s->watch_heads);
    int horizon = (int)(s->reach / view->speed);
    if (horizon > MOST_FRAMES) horizon = MOST_FRAMES;

    choice_plans plans[3];
    int choice = choose(&p, &start, s, horizon, m->choice, plans);
    // A moment's hesitation: the last choice is kept once more while it
    // still has half the look-ahead to live.
    int plan = decision / s->decide_every;
    if (s->hesitate_every && plan % s->hesitate_every == s->hesitate_every - 1 &&
        choice != m->choice && 2 * life_of(&p, &start, m->choice, s, horizon, plans) >= horizon)
        choice = m->choice;
    m->choice = choice;
    return choice;
}

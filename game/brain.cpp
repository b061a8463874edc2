// BRAIN: computer-controlled worms. A worm decides by playing its own
// future forward on the screen as it stands: for each of the three choices
// it follows plans that start with that choice (turn that way, possibly
// changing to another turn a little later) and counts the frames each plan
// survives, with the same head cross and the same free colours as the
// collision test. It goes straight while that is clear for the whole
// look-ahead; else the choice whose best plan lives longest wins, and among
// equals the strongest worms prefer the one that leads into the most
// reachable free space. The strongest also watch other heads move on the
// screen and keep out of the way they run (or cross it first: a cut-off).
// Weaker worms look less far, decide only every few frames and now and then
// keep their last choice a moment too long, but only while it is safe.
#include "brain.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const int FIELD_COLOUR = 7;
static const int GAP_COLOUR = 1;
static const double DEG_TO_RAD = 0.017453292519943295;

// Turning by 2 degrees a frame, a worm can reach 180 headings from any
// start; they are numbered by their distance from the start heading.
enum { HEADINGS = 180 };

// A constant turn closes its circle after 180 frames; a longer look-ahead
// would have the worm run over the track it has not drawn yet.
enum { MOST_FRAMES = 170 };

enum { MOST_CHECKPOINTS = 4 };

struct brain_strength {
    int watch_heads;                   // whether it foresees where other heads run
    int reach;                         // look-ahead, in pixels travelled
    int checkpoints[MOST_CHECKPOINTS]; // frames after which a plan may change its turn
    int checkpoint_count;
    int decide_every;                  // frames between decisions; the choice is kept between
    int hesitate_every;                // every n-th decision keeps the last choice if safe; 0 never
    int space_radius;                  // half-size of the window where free space is weighed; 0 none
};

static const brain_strength strengths[BRAIN_STRONGEST] = {
    {0, 40, {0}, 0, 3, 4, 0},
    {0, 70, {20, 45}, 2, 2, 7, 0},
    {1, 140, {10, 30, 60}, 3, 1, 0, 64},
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

// What one decision works with.
struct planner {
    const brain_memory *memory;
    const brain_view *view;
    double speed;
    int watch_heads;
    int frames_played; // by this decision so far
};

void brain_forget(int worm)
{
    memory[worm].decisions = 0;
    memory[worm].choice = BRAIN_STRAIGHT;
    memory[worm].head_count = 0;
}

// Headings are the start heading plus multiples of 2 degrees, so one table
// of steps serves the worm as long as its heading keeps that remainder.
static void prepare_steps(brain_memory *m, double angle)
{
    double offset = fmod(angle, 2.0);
    if (fabs(offset - m->offset) < 1e-9) return;
    m->offset = offset;
    for (int h = 0; h < HEADINGS; h++) {
        double r = (offset + 2.0 * h) * DEG_TO_RAD;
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

static const int cross_offsets[9][2] = {{0, 0},  {-1, 0}, {0, -1}, {1, 0}, {0, 1},
                                        {-2, 0}, {0, -2}, {2, 0},  {0, 2}};

static int in_cross(int x, int y, int crossx, int crossy)
{
    int dx = x - crossx, dy = y - crossy;
    return (dx == 0 && abs(dy) <= 2) || (dy == 0 && abs(dx) <= 2);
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
    int offset[9][2];
};

static cross_front fronts[3][3];

static void prepare_fronts(void)
{
    static int ready = 0;
    if (ready) return;
    ready = 1;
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
            if (!in_own_crosses(w, px, py, 1) && !is_free(p, px, py)) return 0;
        }
        return 1;
    }
    for (const auto &o : cross_offsets) {
        int px = x + o[0], py = y + o[1];
        if (!in_own_crosses(w, px, py, 0) && !is_free(p, px, py)) return 0;
    }
    return 1;
}

// Whether another head, running on as it was seen to run, gets to (x, y)
// before the worm does at frame `frame` (or about the same time): its trail
// will be there. A head whose way is not known yet is kept clear of by the
// distance it can run.
static int meets_head(const planner *p, double x, double y, int frame)
{
    enum { FORESEEN_FRAMES = 150, MARGIN_PIXELS = 12, UNKNOWN_FRAMES = 20 };
    const double SPREAD = 0.1;
    for (int i = 0; i < p->memory->head_count; i++) {
        const seen_head *h = &p->memory->heads[i];
        double rx = x - (h->x + h->dx * p->speed * h->age);
        double ry = y - (h->y + h->dy * p->speed * h->age);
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

// One frame of the worm holding `turn`: 0 when its head meets an obstacle.
static int step(const planner *p, sim_worm *w, int turn)
{
    w->frame++;
    w->heading = turned(w->heading, turn);
    w->x += p->memory->step_x[w->heading] * p->speed;
    w->y += p->memory->step_y[w->heading] * p->speed;
    int x = (int)floor(w->x), y = (int)floor(w->y);
    if (x == w->hx[0] && y == w->hy[0]) return 1;
    int alive = cross_is_free(p, w, x, y) && !(p->watch_heads && meets_head(p, w->x, w->y, w->frame));
    for (int k = 3; k > 0; k--) {
        w->hx[k] = w->hx[k - 1];
        w->hy[k] = w->hy[k - 1];
    }
    w->hx[0] = (short)x;
    w->hy[0] = (short)y;
    return alive;
}

// Frames survived holding `turn`, at most `frames`; w is left where the
// worm got to (on the obstacle when it met one).
static int hold(planner *p, sim_worm *w, int turn, int frames)
{
    for (int n = 0; n < frames; n++) {
        p->frames_played++;
        if (!step(p, w, turn)) return n;
    }
    return frames;
}

// Frames a decision may play forward before it stops trying further
// branches: a bound on its time, the same on every machine.
enum { BRANCH_BUDGET = 600 };

// The longest life among `life` and the plans that turn another way from
// the checkpoints reached, the latest checkpoint first, as far as the
// decision's budget goes.
static int best_branch_life(planner *p, const sim_worm *at_checkpoint,
                            const int *checkpoint_frame, int reached, int first, int life,
                            int horizon)
{
    for (int i = reached - 1; i >= 0 && life < horizon; i--) {
        for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT && life < horizon; turn++) {
            if (p->frames_played >= BRANCH_BUDGET) return life;
            if (turn == first) continue;
            sim_worm w = at_checkpoint[i];
            int n = checkpoint_frame[i] + hold(p, &w, turn, horizon - checkpoint_frame[i]);
            if (n > life) life = n;
        }
    }
    return life;
}

// Frames survived by the best plan that starts with `first`: hold it to the
// horizon, or hold it to a checkpoint and then turn another way. `held`
// receives the frames survived by holding it all the way.
static int plan_life(planner *p, const sim_worm *start, int first, const brain_strength *s,
                     int horizon, int *held)
{
    sim_worm at_checkpoint[MOST_CHECKPOINTS];
    int checkpoint_frame[MOST_CHECKPOINTS];
    int reached = 0;
    sim_worm w = *start;
    int done = 0;
    int died = 0;
    for (int i = 0; i < s->checkpoint_count && s->checkpoints[i] < horizon && !died; i++) {
        int wanted = s->checkpoints[i] - done;
        int n = hold(p, &w, first, wanted);
        done += n;
        died = n < wanted;
        if (!died) {
            at_checkpoint[reached] = w;
            checkpoint_frame[reached++] = done;
        }
    }
    if (!died) done += hold(p, &w, first, horizon - done);
    *held = done;
    return best_branch_life(p, at_checkpoint, checkpoint_frame, reached, first, done, horizon);
}

// ---------------------------------------------------------------------------
// Reachable free space

// The screen around the worm sampled every 4 pixels: a trail is at least 5
// pixels across, so no trail lies between two neighbouring free samples.
// Samples are joined into regions as far as the window reaches; a region
// that touches the window's edge is open (and is not measured further), one
// that does not is a pocket, measured whole.
enum { SAMPLE_STEP = 4, MOST_SIDE = 33, MOST_REGIONS = 3 };

struct space_window {
    int left, top, side;                // first sample column and row, samples per side
    signed char label[MOST_SIDE * MOST_SIDE]; // 0 not looked at, -1 obstacle, else region number
    int size[MOST_REGIONS + 1];         // samples of each region
    int open[MOST_REGIONS + 1];         // whether it touches the window's edge
    int regions;
};

static space_window window;

static void open_window(const sim_worm *head, int radius)
{
    window.side = 2 * (radius / SAMPLE_STEP) + 1;
    window.left = (int)floor(head->x) / SAMPLE_STEP - radius / SAMPLE_STEP;
    window.top = (int)floor(head->y) / SAMPLE_STEP - radius / SAMPLE_STEP;
    for (int i = 0; i < window.side * window.side; i++) window.label[i] = 0;
    window.regions = 0;
}

// Whether sample (col, row) of the window is free; looked at once.
static int sample_free(const planner *p, int col, int row)
{
    signed char *label = &window.label[row * window.side + col];
    if (*label == 0 &&
        !is_free(p, (window.left + col) * SAMPLE_STEP, (window.top + row) * SAMPLE_STEP))
        *label = -1;
    return *label >= 0;
}

// Gives the region of the free sample at `first` a new number and measures it.
static void fill_region(const planner *p, int first)
{
    static int queue[MOST_SIDE * MOST_SIDE];
    static const int moves[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    int region = ++window.regions;
    int count = 0, open = 0, side = window.side;
    queue[count++] = first;
    window.label[first] = (signed char)region;
    for (int n = 0; n < count && !open; n++) {
        int col = queue[n] % side, row = queue[n] / side;
        open = col == 0 || row == 0 || col == side - 1 || row == side - 1;
        for (const auto &mv : moves) {
            int c = col + mv[0], r = row + mv[1];
            if (c < 0 || r < 0 || c >= side || r >= side) continue;
            if (window.label[r * side + c] == 0 && sample_free(p, c, r)) {
                window.label[r * side + c] = (signed char)region;
                queue[count++] = r * side + c;
            }
        }
    }
    window.size[region] = count;
    window.open[region] = open;
}

// How much free space is reachable from (x, y): the samples of a pocket,
// or for an open region more than any pocket the window can hold.
static int space_at(const planner *p, double x, double y)
{
    static const int near[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    int col0 = (int)floor(x) / SAMPLE_STEP - window.left;
    int row0 = (int)floor(y) / SAMPLE_STEP - window.top;
    for (const auto &n : near) {
        int col = col0 + n[0], row = row0 + n[1];
        if (col < 0 || row < 0 || col >= window.side || row >= window.side) continue;
        if (!sample_free(p, col, row)) continue;
        int i = row * window.side + col;
        if (window.label[i] == 0) {
            if (window.regions == MOST_REGIONS) return 0;
            fill_region(p, i);
        }
        int region = window.label[i];
        return window.open[region] ? MOST_SIDE * MOST_SIDE : window.size[region];
    }
    return 0;
}

// Where the worm gets to by turning one way for a while and then heading
// off straight.
static sim_worm heading_off(planner *p, const sim_worm *start, int turn)
{
    enum { TURN_FRAMES = 45, STRAIGHT_PIXELS = 30 };
    sim_worm w = *start;
    if (hold(p, &w, turn, TURN_FRAMES) == TURN_FRAMES)
        hold(p, &w, BRAIN_STRAIGHT, (int)(STRAIGHT_PIXELS / p->speed));
    return w;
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

// Remembers a head seen at (x, y): the remembered head nearby is moved
// there, else it takes the place of the oldest.
static void remember_head(brain_memory *m, double x, double y, double dx, double dy)
{
    int slot = -1;
    for (int i = 0; i < m->head_count && slot < 0; i++) {
        const seen_head *h = &m->heads[i];
        if (fabs(h->x - x) <= 6 && fabs(h->y - y) <= 6) slot = i;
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

// Pixels around the worm that turned from free to an obstacle since the
// frame before, away from its own head, are other heads moving: each is
// remembered with the way it runs.
static void watch_heads(brain_memory *m, const brain_view *v, const sim_worm *self)
{
    for (int i = 0; i < m->head_count; i++) m->heads[i].age++;
    int x1 = (int)self->x - WATCH_RADIUS, x2 = (int)self->x + WATCH_RADIUS;
    int y1 = (int)self->y - WATCH_RADIUS, y2 = (int)self->y + WATCH_RADIUS;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > v->width - 8) x2 = v->width - 8;
    if (y2 > v->height - 1) y2 = v->height - 1;
    // Every other row, odd and even rows in turn: a moving head changes
    // rows of both kinds within a few frames, and heads are remembered that
    // long.
    for (int y = y1 + ((y1 + m->decisions) & 1); y <= y2; y += 2) {
        const unsigned char *now = v->screen + (size_t)y * v->width;
        const unsigned char *then = v->before + (size_t)y * v->width;
        for (int x = x1; x <= x2; x += 8) {
            uint64_t a, b;
            memcpy(&a, now + x, 8);
            memcpy(&b, then + x, 8);
            if (a == b) continue;
            for (int px = x; px < x + 8; px++) {
                if (is_free_colour(now[px]) || !is_free_colour(then[px])) continue;
                if (fabs(px - self->x) < 6 && fabs(y - self->y) < 6) continue;
                if (in_own_crosses(self, px, y, 0) || seen_now(m, px, y)) continue;
                double dx, dy;
                way_of_head(v, px, y, now[px], &dx, &dy);
                remember_head(m, px, y, dx, dy);
            }
        }
    }
    int kept = 0;
    for (int i = 0; i < m->head_count; i++)
        if (m->heads[i].age <= HEAD_MEMORY) m->heads[kept++] = m->heads[i];
    m->head_count = kept;
}

// ---------------------------------------------------------------------------
// Decisions

static sim_worm worm_in_view(const brain_memory *m, const brain_view *view)
{
    sim_worm w;
    w.x = view->xpos;
    w.y = view->ypos;
    w.heading = (int)floor((view->angle - m->offset) / 2.0 + 0.5) % HEADINGS;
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

// Straight while nothing is in its way for the whole look-ahead; else the
// choice whose best plan lives longest; among equals, the one that lives
// longest held all the way (acting early keeps a margin), then, for worms
// that weigh it, the one leading into the most free space. `life` receives
// the frames each choice was found to live, -1 where it was not looked at.
static int choose(planner *p, const sim_worm *start, const brain_strength *s, int horizon,
                  int last, int *life)
{
    int held[3];
    int good[3] = {1, 1, 1};
    life[BRAIN_LEFT] = life[BRAIN_RIGHT] = -1;
    // Nothing in the way straight ahead: on without looking further.
    life[BRAIN_STRAIGHT] = plan_life(p, start, BRAIN_STRAIGHT, s, horizon, &held[BRAIN_STRAIGHT]);
    if (held[BRAIN_STRAIGHT] == horizon) return BRAIN_STRAIGHT;
    for (int turn = BRAIN_LEFT; turn <= BRAIN_RIGHT; turn++)
        life[turn] = plan_life(p, start, turn, s, horizon, &held[turn]);
    keep_best(good, life);
    keep_best(good, held);
    if (s->space_radius && count_marked(good) > 1) {
        open_window(start, s->space_radius);
        int space[3] = {0, 0, 0};
        for (int turn = BRAIN_STRAIGHT; turn <= BRAIN_RIGHT; turn++) {
            if (!good[turn]) continue;
            sim_worm end = heading_off(p, start, turn);
            space[turn] = space_at(p, end.x, end.y);
        }
        keep_best(good, space);
    }
    return preferred(good, last);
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

    prepare_fronts();
    prepare_steps(m, view->angle);
    planner p = {m, view, view->speed, s->watch_heads, 0};
    sim_worm start = worm_in_view(m, view);
    if (s->watch_heads) watch_heads(m, view, &start);
    int horizon = (int)(s->reach / view->speed);
    if (horizon > MOST_FRAMES) horizon = MOST_FRAMES;

    int life[3];
    int choice = choose(&p, &start, s, horizon, m->choice, life);
    // A moment's hesitation: the last choice is kept once more while it
    // still has half the look-ahead to live.
    int plan = decision / s->decide_every;
    if (s->hesitate_every && plan % s->hesitate_every == s->hesitate_every - 1 &&
        choice != m->choice) {
        int held;
        if (life[m->choice] < 0) life[m->choice] = plan_life(&p, &start, m->choice, s, horizon, &held);
        if (2 * life[m->choice] >= horizon) choice = m->choice;
    }
    m->choice = choice;
    return choice;
}

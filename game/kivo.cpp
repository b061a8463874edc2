// KIVO: the program's entry with its start-up and shut-down, and the match
// engine: game state, the match and round loop, worm movement with the
// common gap timer, trail plotting with collision on the screen's own pixels,
// start positions, the wipe and the score display.
#include "kivo.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "brain.h"
#include "config.h"
#include "gkit.h"
#include "i_config.h"
#include "i_sound.h"
#include "i_system.h"
#include "i_timer.h"
#include "intro.h"
#include "kscan.h"
#include "layout.h"
#include "match_rules.h"
#include "noise.h"
#include "screen.h"
#include "segment.h"
#include "soundkit.h"
#include "title.h"

playertype player[6];
optionstype game_settings;

short players = 0;
short players_left = 0;
float play_vel = 0.7f;
short hcount = 1;
short lcount = 1;
short inhole = 0;
short hole_size_cycle = 1;
short speed_hole_count = 0;
short get_count = -1;
short someone_won = 0;
short winner = -1;
short quit = 0;
short round_over = 0;
short big_quit = 0;
short shapes_cut = 0;
int vmode = 0;

static const short LEADER_COUNTDOWN = 75;
static const double PI = 3.141592653589793;

// ---------------------------------------------------------------------------
// Game state

void def_keys(void)
{
    for (int i = 0; i < 6; i++) {
        player[i].player_id = (short)i;
        player[i].score = 0;
        player[i].color = WORM_COLOURS[i];
    }
}

void init_vars(void)
{
    hcount = 1;
    switch (game_settings.speed) {
    case 0: play_vel = 0.4f; break;
    case 2: play_vel = 0.7f; break;
    default: play_vel = 0.55f; break;
    }
    players_left = players;
}

// ---------------------------------------------------------------------------
// Start positions

// Our own small random generator (a linear congruential one giving 0..32767),
// so that the same BIOS tick count gives the same start positions with every
// C library, and headless runs replay exactly.
static uint32_t random_state;

static void seed_random(unsigned seed)
{
    random_state = seed;
}

static int next_random(void)
{
    random_state = random_state * 1103515245u + 12345u;
    return (int)((random_state >> 16) & 0x7FFF);
}

double degrees(double radians)
{
    return radians * 180.0 / PI;
}

// Heading from (x, y) toward the field's centre; a worm on the centre's row
// or column heads along +x.
static double heading_to_centre(int dx, int dy)
{
    if (dx > 0 && dy < 0) return 180.0 - degrees(atan((double)dy / dx));
    if (dx < 0 && dy < 0) return 270.0 + degrees(atan((double)dx / dy));
    if (dx < 0 && dy > 0) return 360.0 - degrees(atan((double)dy / dx));
    if (dx > 0 && dy > 0) return 90.0 + degrees(atan((double)dx / dy));
    return 0.0;
}

void gen_rand_pos(void)
{
    seed_random(I_BiosTicks() & 0xFFFF);
    // All six worms draw x then y, playing or not, so that one worm's place
    // does not depend on which others take part.
    for (int i = 0; i < 6; i++) {
        player[i].xpos = next_random() % 516 + 34;
        player[i].ypos = next_random() % 412 + 34;
        int dx = (int)player[i].xpos - 280;
        int dy = (int)player[i].ypos - 240;
        player[i].angle = heading_to_centre(dx, dy);
    }
}

void init_players(void)
{
    gen_rand_pos();
    for (int i = 0; i < 6; i++) {
        playertype *p = &player[i];
        if (!p->in_game) {
            p->alive = 0;
            continue;
        }
        short x = (short)p->xpos;
        short y = (short)p->ypos;
        p->lastx = p->lastx_2 = p->lastx_3 = p->lastx_4 = x;
        p->lasty = p->lasty_2 = p->lasty_3 = p->lasty_4 = y;
        p->alive = 1;
        p->passing_hole = 0;
        p->last_passing_hole = 0;
        p->hole_passed = 0;
        brain_forget(i);
    }
}

// ---------------------------------------------------------------------------
// Trail plotting and collision

// The points of a ring are numbered clockwise from the one above the middle
// (1 up, 2 right, 3 down, 4 left), so point n lies on arm n % 4 of the cross;
// point 0 is the middle.
coord_type cross_point(int ring_number, int point_number, int mid_x, int mid_y)
{
    coord_type c = {(short)mid_x, (short)mid_y};
    if (point_number >= 1 && point_number <= 4) {
        const int *arm = CROSS_ARMS[point_number % 4];
        c.x = (short)(mid_x + arm[0] * ring_number);
        c.y = (short)(mid_y + arm[1] * ring_number);
    }
    return c;
}

int in_cross(int x, int y, int crossx, int crossy)
{
    if (x == crossx && y == crossy) return 1;
    for (int ring = 1; ring <= CROSS_WIDTH; ring++) {
        for (int point = 1; point <= 4; point++) {
            coord_type c = cross_point(ring, point, crossx, crossy);
            if (c.x == x && c.y == y) return 1;
        }
    }
    return 0;
}

// The worm's fresh trail: the crosses around its four remembered positions.
static int in_fresh_trail(int x, int y, const playertype *p)
{
    return in_cross(x, y, p->lastx, p->lasty) || in_cross(x, y, p->lastx_2, p->lasty_2) ||
           in_cross(x, y, p->lastx_3, p->lasty_3) || in_cross(x, y, p->lastx_4, p->lasty_4);
}

// The screen is the collision map. Off the screen getpoint reads 0, an
// obstacle, so a head that reaches the screen's edge dies there.
int check_n_draw(int x, int y, int x_offset, int y_offset, playertype *p)
{
    int px = x + x_offset;
    int py = y + y_offset;
    int own = in_fresh_trail(px, py, p);
    int colour = getpoint(px, py);
    if (!own && colour != FIELD_COLOUR && colour != GAP_COLOUR) return 0;
    if (!own && colour == GAP_COLOUR) p->passing_hole = 1;
    drwpoint(SET, p->color, px, py);
    return 1;
}

int draw_diamond(int x, int y, int width, playertype *p)
{
    p->last_passing_hole = p->passing_hole;
    p->passing_hole = 0;
    if (!check_n_draw(x, y, 0, 0, p)) return 0;
    for (int i = 1; i <= width; i++)
        for (const auto &arm : CROSS_ARMS)
            if (!check_n_draw(x, y, arm[0] * i, arm[1] * i, p)) return 0;
    return 1;
}

void blank_diamond(int x, int y, int width)
{
    drwpoint(SET, GAP_COLOUR, x, y);
    for (int i = 1; i <= width; i++)
        for (const auto &arm : CROSS_ARMS)
            drwpoint(SET, GAP_COLOUR, x + arm[0] * i, y + arm[1] * i);
}

// ---------------------------------------------------------------------------
// Worm movement and gaps

// Num Lock pauses: wait for its release, the next press and that release.
static void pause_game(void)
{
    while (IsKeyDown(KEY_NUM_LOCK)) I_Idle();
    while (!IsKeyDown(KEY_NUM_LOCK)) I_Idle();
    while (IsKeyDown(KEY_NUM_LOCK)) I_Idle();
    I_DelayMs(100);
}

static short gap_length_base(void)
{
    switch (game_settings.hole_size) {
    case 0: return 15;
    case 2: return 40;
    default: return 20;
    }
}

static short drawn_stretch(void)
{
    switch (game_settings.hole_spacing) {
    case 0: return 200;
    case 2: return 120;
    default: return 150;
    }
}

// Ends a gap: the next gap's length varies -5, 0, +5 in turn, and every
// seventh gap speeds the worms up. The count is reset only by a speed-up, so
// once it passes 6 at full speed no further speed-up comes in this run.
static void end_gap(void)
{
    inhole = 0;
    lcount = gap_length_base();
    switch (hole_size_cycle) {
    case 1: lcount -= 5; hole_size_cycle = 2; break;
    case 2: hole_size_cycle = 3; break;
    case 3: lcount += 5; hole_size_cycle = 1; break;
    default: break;
    }
    short gaps = speed_hole_count++;
    if (gaps == 6 && play_vel < 1.0) {
        speed_hole_count = 0;
        play_vel = (float)((double)play_vel + 0.1);
        play_sound(SOUND_SPEEDING);
    }
}

// The gap timer common to all worms, one tick per frame.
static void run_gap_timer(void)
{
    if (inhole) {
        if (lcount-- == 0) end_gap();
    } else if (hcount-- == 0) {
        inhole = 1;
        hcount = drawn_stretch();
    }
}

// The screen as the computer worms see it in this frame and the frame
// before: taken once at the start of the frame, as a player sees the
// picture of the last retrace.
enum { SEEN_SIZE = sizeof(RasterBlock) + 640 * 480 };
alignas(RasterBlock) static unsigned char seen_storage[2][SEEN_SIZE];
static RasterBlock *seen_screen = (RasterBlock *)seen_storage[0];
static RasterBlock *seen_before = (RasterBlock *)seen_storage[1];
static unsigned seen_number = 0; // of the screen taken, one more each time

static void look_at_screen(void)
{
    for (int i = 0; i < 6; i++) {
        if (player[i].in_game && player[i].alive && player[i].computer_strength) {
            RasterBlock *older = seen_before;
            seen_before = seen_screen;
            seen_screen = older;
            blkget(0, 0, 639, 479, seen_screen);
            seen_number++;
            return;
        }
    }
}

// A computer worm's choice for this frame, from what it sees: the screen,
// its own head, heading and remembered crosses, and the speed.
static int computer_choice(const playertype *p)
{
    brain_view view;
    view.screen = seen_screen->data;
    view.before = seen_before->data;
    view.width = seen_screen->width + 1;
    view.height = seen_screen->height + 1;
    view.xpos = p->xpos;
    view.ypos = p->ypos;
    view.angle = p->angle;
    view.lastx[0] = p->lastx;
    view.lasty[0] = p->lasty;
    view.lastx[1] = p->lastx_2;
    view.lasty[1] = p->lasty_2;
    view.lastx[2] = p->lastx_3;
    view.lasty[2] = p->lasty_3;
    view.lastx[3] = p->lastx_4;
    view.lasty[3] = p->lasty_4;
    view.speed = play_vel;
    view.screen_number = seen_number;
    return brain_decide((int)(p - player), p->computer_strength, &view);
}

// A player's worm turns by its keys, a computer worm by its own choice.
static void turn_worm(playertype *p)
{
    int left, right;
    if (p->computer_strength) {
        int choice = computer_choice(p);
        left = choice == BRAIN_LEFT;
        right = choice == BRAIN_RIGHT;
    } else {
        left = IsKeyDown(p->keyl);
        right = IsKeyDown(p->keyr);
    }
    if (left) {
        p->angle += TURN_STEP;
        if (p->angle >= FULL_TURN) p->angle -= FULL_TURN;
    }
    if (right) {
        p->angle -= TURN_STEP;
        if (p->angle < 0.0) p->angle += FULL_TURN;
    }
}

void UpdateScreen(void)
{
    if (IsKeyDown(KEY_ESC)) quit = 1;
    if (IsKeyDown(KEY_NUM_LOCK)) pause_game();
    run_gap_timer();
    look_at_screen();
    for (int i = 0; i < 6; i++) {
        playertype *p = &player[i];
        if (!p->in_game || !p->alive) continue;
        turn_worm(p);
        if (!round_over) round_over = (short)draw(i);
    }
}

// A death gives a point to every worm still alive; a worm that reaches ten
// points per rival wins (the highest-numbered one when several do).
static void kill_worm(playertype *p)
{
    play_sound(SOUND_DIEING);
    get_count = LEADER_COUNTDOWN;
    p->alive = 0;
    players_left--;
    for (int i = 0; i < 6; i++) {
        if (player[i].alive && player[i].in_game) {
            player[i].score++;
            if (player[i].score >= (players - 1) * 10) {
                winner = (short)i;
                someone_won = 1;
            }
        }
        display_score(i);
    }
}

static void remember_head(playertype *p, short x, short y)
{
    p->lastx_4 = p->lastx_3;
    p->lasty_4 = p->lasty_3;
    p->lastx_3 = p->lastx_2;
    p->lasty_3 = p->lasty_2;
    p->lastx_2 = p->lastx;
    p->lasty_2 = p->lasty;
    p->lastx = x;
    p->lasty = y;
}

// The head left a foreign gap pixel behind: the gap bonus (sound and redraw
// even when the option gives no points).
static void settle_gap_passage(playertype *p)
{
    if (p->last_passing_hole != 1 || p->passing_hole != 0) return;
    p->last_passing_hole = 0;
    p->passing_hole = 0;
    play_sound(SOUND_GAP);
    p->score = (short)(p->score + game_settings.hole_points);
    display_score(p->player_id);
}

int draw(int player_no)
{
    playertype *p = &player[player_no];
    double r = p->angle * DEG_TO_RAD;
    p->xpos += cos(r) * play_vel;
    short x = (short)floor(p->xpos);
    p->ypos -= sin(r) * play_vel;
    short y = (short)floor(p->ypos);
    if (x != p->lastx || y != p->lasty) {
        if (inhole) blank_diamond(p->lastx, p->lasty, CROSS_WIDTH);
        if (!draw_diamond(x, y, CROSS_WIDTH, p)) kill_worm(p);
        remember_head(p, x, y);
        settle_gap_passage(p);
    }
    return players_left == 1;
}

// ---------------------------------------------------------------------------
// Outline rectangles and score display

void draw_rect(short startx, short starty, short endx, short endy, short color)
{
    drwline(SET, color, startx, starty, endx, starty);
    drwline(SET, color, endx, starty, endx, endy);
    drwline(SET, color, endx, endy, startx, endy);
    drwline(SET, color, startx, endy, startx, starty);
}

void display_score(int player_no)
{
    const playertype *p = &player[player_no];
    draw_number(p->color, p->in_game ? p->score : -1, player_no);
}

// ---------------------------------------------------------------------------
// Match and round loop

static void draw_wipe_outline(int k)
{
    draw_rect((short)(FIELD_LEFT + k), (short)(FIELD_TOP + k), (short)(FIELD_RIGHT - k),
              (short)(FIELD_BOTTOM - k), FIELD_COLOUR);
}

// The wipe: outlines in the field colour shrink toward the middle, the even
// offsets first, then the odd ones, two per frame.
void clear_play_area(void)
{
    for (int first = 0; first <= 1; first++) {
        for (int k = first; k <= 272 + first; k += 4) {
            draw_wipe_outline(k);
            draw_wipe_outline(k + 2);
            DSMPoll();
            sdelay(1);
        }
    }
}

// The winner's four colours cycle until Space.
void run_win_sequence(int winner_no)
{
    int rot_start = 16 + 4 * winner_no;
    int rot_end = 19 + 4 * winner_no;
    someone_won = 0;
    DSMPoll();
    play_sound(SOUND_WINNING);
    int frame = 0;
    while (!IsKeyDown(KEY_SPACE)) {
        DSMPoll();
        sdelay(1);
        if (++frame % 4 == 0) {
            palrotate(pcx_pal, rot_start, rot_end, 1);
            palget(pcx_pal, 0, 255);
        }
    }
}

// 75 frames after the last death the sole leader, if any, is named.
void announce_leader(void)
{
    if (get_count > 0) {
        get_count--;
        return;
    }
    if (get_count != 0) return;
    int leader = -1;
    int tied = 0;
    for (int i = 0; i < 6; i++) {
        if (!player[i].in_game) continue;
        if (leader < 0 || player[i].score > player[leader].score) {
            leader = i;
            tied = 0;
        } else if (player[i].score == player[leader].score) {
            tied = 1;
        }
    }
    if (leader >= 0 && !tied) play_sound(SOUND_LEADER + leader);
    get_count = -1;
}

static void play_round(void)
{
    round_over = 0;
    init_vars();
    init_players();
    UpdateScreen();
    I_SleepSeconds(1);
    play_sound(SOUND_SPEEDING);
    do {
        announce_leader();
        UpdateScreen();
        DSMPoll();
        sdelay(1);
    } while (!quit && !round_over);
    clear_play_area();
}

// Puts up the play screen with an empty field and the six score places.
static void set_up_play_screen(void)
{
    videooff();
    load_screen();
    if (!shapes_cut) {
        shapes_cut = 1;
        cut_shapes();
    }
    drwfillbox(SET, FIELD_COLOUR, FIELD_LEFT, FIELD_TOP, FIELD_RIGHT, FIELD_BOTTOM);
    videoon();
    for (int i = 0; i < 6; i++) display_score(i);
}

void play_match(void)
{
    def_keys();
    set_up_play_screen();
    quit = 0;
    do {
        play_round();
    } while (!someone_won && !quit);
    if (someone_won) run_win_sequence(winner);
    I_SleepSeconds(1);
}

// ---------------------------------------------------------------------------
// Entry, start-up and shut-down

static const int LOWEST_CPU = 386;
static const int LEAST_VIDEO_KB = 512;

// What is set up now, so that every way out releases exactly that.
static int scanner_up;
static int graph_up;

// Checks the processor; below a 386 the program ends with status 1.
static void check_processor(void)
{
    int cpu = whichcpu();
    if (cpu >= LOWEST_CPU) {
        printf("You've got a %d of some sort, that's ok...\n", cpu);
        return;
    }
    printf("HA-HA...only a %d, you need at least a 386 to play\n", cpu);
    I_Exit(1);
}

// Releases whatever has been set up, in shut-down order; safe to call more
// than once. Registered with atexit, so fatal exits release too.
static void shut_down(void)
{
    close_intro();
    if (scanner_up) {
        CloseKScanner();
        scanner_up = 0;
    }
    if (graph_up) {
        CloseGraph();
        graph_up = 0;
    }
    close_sound();
    // A quit during a beep's wait would leave the speaker sounding.
    I_SpeakerOff();
}

// Puts the display into 640x480 with 256 colours, or ends the program with
// status 1 (printing nothing) when the card cannot show it.
void InitGraph(void)
{
    vmode = videomodeget();
    if (whichvga() == UNKNOWN)
        I_Exit(1);
    if (whichmem() < LEAST_VIDEO_KB)
        I_Exit(1);
    res640();
    graph_up = 1;
}

// Gives back the video mode the program found at InitGraph.
void CloseGraph(void)
{
    videomodeset(vmode);
}

static void farewell(void)
{
    printf("Thanks for playing KIVO\n\n");
    printf("KIVO - worms with gaps for two to six players on one keyboard.\n");
    printf("Bug reports, ideas and tales of epic rounds are welcome on the project's issue tracker.\n");
    printf("Share it with everyone who has a keyboard and a few friends.\n");
}

// Keeps the worms, keys and options for the next run, when this run keeps a
// set-up at all.
static void remember_setup(void)
{
    const char *path = I_ConfigFile();
    if (path)
        save_config(path);
}

// The user asked to end the program from outside (window closed, signal,
// script): the same orderly end as leaving from the menus.
static void quit_from_outside(int status)
{
    remember_setup();
    shut_down();
    farewell();
    I_Exit(status);
}

int kivo_main(void)
{
    check_processor();
    atexit(shut_down);
    I_SetQuitHandler(quit_from_outside);
    const char *setup_origin;
    const char *setup = I_ConfigText(&setup_origin);
    if (setup)
        load_config(setup, setup_origin);
    init_sound();
    title();
    InitKScanner();
    scanner_up = 1;
    setup_seg();
    InitGraph();

    // Front end and matches take turns until the players leave from the
    // menus, or the front end returns with no worm enabled.
    while (!big_quit) {
        int shown = main_screen(player, &game_settings);
        if (shown == TITLE_MISSING) {
            shut_down();
            return 1;
        }
        players = (short)shown;
        if (players == 0 || big_quit)
            break;
        I_MatchUnderway(1);
        play_match();
        I_MatchUnderway(0);
    }

    remember_setup();
    shut_down();
    farewell();
    return 0;
}

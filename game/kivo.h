// KIVO: the program's entry, the match engine (game state, match and round
// loop, worm movement and gaps, trail plotting and collision, start
// positions, outline rectangles and the score display) and the video set-up.
#ifndef KIVO_H
#define KIVO_H

#include "error.h"
#include "records.h"

struct coord_type {
    short x;
    short y;
};

extern playertype player[6];
// The options of the match being played, handed over by the front end from
// the Options menu's choices (title.h), which keep them between matches.
extern optionstype game_settings;

extern short players;
extern short players_left;
extern float play_vel;
extern short hcount;
extern short lcount;
extern short inhole;
extern short hole_size_cycle;
extern short speed_hole_count;
extern short get_count;
extern short someone_won;
extern short winner;
extern short quit;
extern short round_over;
extern short shapes_cut;
extern int vmode;

// The game's entry: start-up, the front end / match alternation, shut-down
// and the farewell. Returns the exit status of a normal end.
int kivo_main(void);

// One match with the worms, keys and options the front end has set and
// `players` holding the number of worms in it: the play screen, rounds until
// a worm has won or Esc is pressed, the win sequence, and a second's pause.
void play_match(void);

void def_keys(void);
void init_vars(void);
void init_players(void);
void gen_rand_pos(void);
double degrees(double radians);

void UpdateScreen(void);
int draw(int player_no);

coord_type cross_point(int ring_number, int point_number, int mid_x, int mid_y);
int in_cross(int x, int y, int crossx, int crossy);
int check_n_draw(int x, int y, int x_offset, int y_offset, playertype *p);
int draw_diamond(int x, int y, int width, playertype *p);
void blank_diamond(int x, int y, int width);

void draw_rect(short startx, short starty, short endx, short endy, short color);
void display_score(int player_no);

// Once per pass of the frame loop: counts down to the leader announcement
// and, when it runs out, names the sole leader with the leader's sound.
void announce_leader(void);

void clear_play_area(void);
void run_win_sequence(int winner);

void InitGraph(void);
void CloseGraph(void);

#endif

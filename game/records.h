// The worm and option records the front end fills in and the match plays
// with, and the flag that ends the program.
#ifndef RECORDS_H
#define RECORDS_H

struct playertype {
    short player_id;
    short in_game;
    short alive;
    short color;
    double xpos;
    double ypos;
    short lastx, lasty;
    short lastx_2, lasty_2;
    short lastx_3, lasty_3;
    short lastx_4, lasty_4;
    double angle;
    short score;
    short keyl;
    short keyr;
    short passing_hole;
    short last_passing_hole;
    short hole_passed;
};

struct optionstype {
    short hole_points;
    short hole_size;
    short hole_spacing;
    short speed;
};

// Set when the player leaves the program from the front end.
extern short big_quit;

#endif

// BRAIN: the decisions of computer-controlled worms. Once a frame, before
// its worm moves, a computer worm chooses what a player's two turn keys can
// choose: turn left, turn right or go straight.
//
// It decides from what a player at the keyboard sees and from nothing else:
// the screen as shown at the start of the frame and at the frame before
// (free and obstacle as the rules in match_rules.h have them; what changed
// shows where other heads move), its own head, heading and remembered head
// crosses, and the speed. It never sees another worm's record or the
// random generator, and it draws no random numbers: the same views give the
// same choices.
#ifndef BRAIN_H
#define BRAIN_H

// What a decision can be: exactly what a player's keys can do.
enum { BRAIN_STRAIGHT = 0, BRAIN_LEFT = 1, BRAIN_RIGHT = 2 };

// Strengths of a computer worm; 0 stands for a player's worm.
enum { BRAIN_WEAKEST = 1, BRAIN_STRONGEST = 3 };

// What one worm sees at the moment of its decision.
struct brain_view {
    const unsigned char *screen; // palette indices, row by row
    const unsigned char *before; // the same screen a frame earlier
    int width, height;           // of the screen
    double xpos, ypos;          // its head, exact
    double angle;               // its heading in degrees, 0 along +x, counter-clockwise
    short lastx[4], lasty[4];   // its four remembered head crosses, newest first
    float speed;                // pixels per frame
    // Changes whenever the screen may have changed: views with the same
    // screen and number show the same picture, so what is worked out from
    // the picture alone serves every worm that sees it.
    unsigned screen_number;
};

// Clears what worm `worm` (0..5) remembers of earlier frames; called at the
// start of every round.
void brain_forget(int worm);

// The choice of worm `worm` at strength 1..3 for this frame.
int brain_decide(int worm, int strength, const brain_view *view);

#endif

// The rules a worm moves and collides by: which colours are free, the shape
// of the head cross and how far a turn key turns. The match engine plays by
// them and the computer worms foresee their own moves by them, so both take
// them from here.
#ifndef MATCH_RULES_H
#define MATCH_RULES_H

// Palette roles in the play field: the two colours a head may enter. Every
// other colour, and everything off the screen, is an obstacle.
static const int FIELD_COLOUR = 7;
static const int GAP_COLOUR = 1;

// The head cross: the head's pixel and CROSS_WIDTH pixels out along each of
// four arms, plotted ring by ring, each ring's arms in this order (left, up,
// right, down).
static const int CROSS_WIDTH = 2;
static const int CROSS_ARMS[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
static const int CROSS_PIXELS = 1 + 4 * CROSS_WIDTH;

// A turn key turns the heading by TURN_STEP degrees a frame; headings stay
// in 0 <= angle < FULL_TURN.
static const int TURN_STEP = 2;
static const int FULL_TURN = 360;
static const double DEG_TO_RAD = 0.017453292519943295;

#endif

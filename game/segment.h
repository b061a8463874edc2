// SEGMENT: seven-segment score digits drawn from the segment pieces.
#ifndef SEGMENT_H
#define SEGMENT_H

// The lit segments of each digit (1 lit, anything else unlit). The segment
// module's interface declares it a global that setup_seg fills at start-up
// (from the layout's table) and on() reads, so it is kept as a variable.
extern int digit[10][7];

void setup_seg(void);
int on(int number, int segment);
// color is the worm's colour as display_score passes it, kept for the
// interface: the segment colour comes from worm player_no's pieces.
void draw_number(int color, int score, int player_no);
void draw_blank(int x_offset, int y_offset);

#endif

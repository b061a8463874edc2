// SEGMENT: seven-segment score digits drawn from the segment pieces.
#ifndef SEGMENT_H
#define SEGMENT_H

extern int digit[10][7];

void setup_seg(void);
int on(int number, int segment);
void draw_number(int color, int score, int player_no);
void draw_blank(int x_offset, int y_offset);

#endif

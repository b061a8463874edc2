// KSCAN: the keyboard scanner. An interrupt routine on vector 9 keeps the
// up/down state of all 256 scan codes; the key names for the worm selection.
#ifndef KSCAN_H
#define KSCAN_H

extern volatile unsigned char keys[256];

void InitKScanner(void);
void CloseKScanner(void);
int IsKeyDown(int keycode);
int ReturnKey(void);
const char *GetAscii(int code);

#endif

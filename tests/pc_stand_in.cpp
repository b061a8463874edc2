// A stand-in program for tests of the PC as a whole (scripts, trace,
// screenshots, watchdog, signals): it starts the PC from its options,
// shows a test pattern in the 640x480 mode, reports every keyboard byte that
// reaches vector 9 as "byte <retrace> <hex>", and idles until asked to quit,
// which it reports as "quit <status>" before ending with that status.
// Space (make 0x39, break 0xB9) holds a 1000 Hz speaker tone, B (0x30,
// 0xB0) one of 50 kHz, above hearing; the A key's
// make code (0x1E) writes a tenth of a second of level 1000 to the audio
// stream.
#include <stdio.h>

#include "i_keyboard.h"
#include "i_sound.h"
#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"

static void keyboard_routine(void)
{
    unsigned char byte = I_InByte(0x60);
    printf("byte %llu %02X\n", (unsigned long long)I_RetraceCount(), byte);
    if (byte == 0x39) {
        I_SpeakerOn(1000);
    } else if (byte == 0x30) {
        I_SpeakerOn(50000);
    } else if (byte == 0xB9 || byte == 0xB0) {
        I_SpeakerOff();
    } else if (byte == 0x1E) {
        static int16_t block[4410];
        for (auto &v : block)
            v = 1000;
        I_AudioWrite(block, (int)(sizeof block / sizeof block[0]));
    }
    I_OutByte(0x20, 0x20);
}

static void on_quit(int status)
{
    printf("quit %d\n", status);
    I_Exit(status);
}

// Colour index (x / 40 + 16 * (y / 30)): 256 boxes; the DAC a colour ramp.
static void show_pattern(void)
{
    I_SetVideoMode(I_MODE_SVGA640);
    unsigned char *screen = I_Screen();
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            screen[y * 640 + x] = (unsigned char)(x / 40 + 16 * (y / 30));
    unsigned char dac[768];
    for (int i = 0; i < 256; i++) {
        dac[3 * i] = (unsigned char)(i & 63);
        dac[3 * i + 1] = (unsigned char)((i >> 2) & 63);
        dac[3 * i + 2] = (unsigned char)(63 - (i & 63));
    }
    I_SetDac(0, 256, dac);
}

int main(int argc, char **argv)
{
    I_Init(argc, argv);
    I_HandleSignals();
    I_SetQuitHandler(on_quit);
    I_SetVector(9, keyboard_routine);
    show_pattern();
    printf("ready\n");
    for (;;)
        I_Idle();
}

// A player's key strokes laid out on a time line of retraces, for tests that
// script the front end: press and release happen at t, wait moves t on.
// What a key change becomes (a script line, a scheduled controller byte) is
// up to the test's key().
#ifndef KEY_STROKES_H
#define KEY_STROKES_H

#include <initializer_list>

// Key table codes the tests press.
enum {
    ESC = 1,
    ENTER = 28,
    KEY_A = 30,
    KEY_S = 31,
    KEY_K = 37,
    KEY_L = 38,
    RIGHT_SHIFT = 54,
    SPACE = 57,
    CAPS_LOCK = 58,
    PAD_ENTER = 156,
    UP = 200,
    LEFT = 203,
    RIGHT = 205,
    DOWN = 208
};

struct KeyStrokes {
    long t; // retrace of the next key change

    explicit KeyStrokes(long start) : t(start) {}
    virtual ~KeyStrokes() = default;

    // A key going down (down != 0) or up at retrace `at`.
    virtual void key(int code, int down, long at) = 0;

    void press(int code) { key(code, 1, t); }
    void release(int code) { key(code, 0, t); }
    void wait(long n) { t += n; }
    // A stroke held for `hold` retraces, then a pause.
    void tap(int code, int hold = 4)
    {
        press(code);
        wait(hold);
        release(code);
        wait(6);
    }
    void taps(std::initializer_list<int> codes)
    {
        for (int code : codes)
            tap(code);
    }
};

#endif

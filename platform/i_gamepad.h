// Inside the machine: game controllers as more keys, in the SDL backend
// (i_gamepad.cpp). The game never includes this header.
#ifndef I_GAMEPAD_H
#define I_GAMEPAD_H

union SDL_Event;

// Key identities of controller buttons in the SDL backend's key timing:
// the button's key code plus this (SDL scancodes stay below it).
static const int GAMEPAD_KEY_BASE = 0x10000;

// Opens the game controller service; controllers present arrive as events.
void gamepad_init(void);
// Serves controller events: plugged in, unplugged, buttons.
void gamepad_handle_event(const union SDL_Event &ev);
void gamepad_shutdown(void);

// From the SDL backend: schedules the bytes of one change of a key for the
// next retrace, but no sooner than a few retraces after that key's last
// change, so a quick tap is still seen. key names the key: an SDL
// scancode, or GAMEPAD_KEY_BASE plus a controller button's key code.
void sdl_schedule_key(int key, const unsigned char *bytes, int count);

#endif

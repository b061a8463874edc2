// Inside the platform: game controllers as more keys, in the SDL backend
// (i_gamepad.cpp). The game never includes this header.
#ifndef I_GAMEPAD_H
#define I_GAMEPAD_H

union SDL_Event;

// Opens the game controller service; controllers present arrive as events.
void gamepad_init(void);
// Serves controller events: plugged in, unplugged, buttons.
void gamepad_handle_event(const union SDL_Event &ev);
void gamepad_shutdown(void);

#endif

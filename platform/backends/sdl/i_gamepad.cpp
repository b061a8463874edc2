// Game controllers as more keys on the shared keyboard, in the SDL backend
// (see i_pad_keys.h). Each controller plugged in takes the lowest free pad
// number; a controller unplugged releases the buttons it held.
#include <SDL.h>

#include <stdio.h>

#include "i_gamepad.h"
#include "i_pad_keys.h"

// SDL's button at each place of the standard layout (PAD_STANDARD_BUTTONS);
// the triggers, 6 and 7, are axes in SDL.
static const SDL_GameControllerButton standard_layout[] = {
    SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,            SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID,      SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_BACK,         SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_GUIDE,
};

// One pad number's slot: the opened controller, the instance id that SDL's events carry for it,
// and which pad buttons were last sent down, so that an unplug can release them.
struct Pad {
    SDL_GameController *controller; // null for a free pad number
    SDL_JoystickID instance;
    int held[BUTTONS_PER_PAD];
};

// Indexed by pad number. A zeroed slot is free, and plug_in takes the first free one from 0 up,
// which gives the lowest free number.
static Pad pads[PAD_COUNT];
static int service_open;

void gamepad_init(void)
{
    // SDL_InitSubSystem returns 0 on success; the flag lets gamepad_shutdown quit the subsystem
    // only when it was opened.
    service_open = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!service_open)
        fprintf(stderr, "kivo: game controllers cannot be used: %s\n", SDL_GetError());
}

// Records each change it passes on, so held always matches what the game was last told.
static void send_button(int pad, int button, int down)
{
    pad_button_change(pad, button, down);
    pads[pad].held[button] = down;
}

// Returns -1 when no open pad has that instance, for example for a controller that was refused a
// pad number.
static int pad_of_instance(SDL_JoystickID instance)
{
    for (int p = 0; p < PAD_COUNT; p++)
        if (pads[p].controller && pads[p].instance == instance)
            return p;
    return -1;
}

// The added event carries a device index, not an instance. It is turned into an instance first so
// that a controller announced twice is not given a second pad. A controller that fails to open, or
// arrives when every pad is taken, is reported and left unused.
static void plug_in(int device_index)
{
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
    if (pad_of_instance(instance) >= 0)
        return;
    for (int p = 0; p < PAD_COUNT; p++) {
        if (pads[p].controller)
            continue;
        SDL_GameController *controller = SDL_GameControllerOpen(device_index);
        if (!controller) {
            fprintf(stderr, "kivo: a game controller cannot be opened: %s\n", SDL_GetError());
            return;
        }
        pads[p] = Pad{controller, instance, {}};
        return;
    }
    fprintf(stderr, "kivo: only %d game controllers are used; one more was plugged in\n",
            PAD_COUNT);
}

// Held buttons are released before the close, so that no key stays down in the game; the slot is
// then zeroed and free again.
static void unplug(int pad)
{
    for (int b = 0; b < BUTTONS_PER_PAD; b++)
        if (pads[pad].held[b])
            send_button(pad, b, 0);
    SDL_GameControllerClose(pads[pad].controller);
    pads[pad] = Pad{};
}

static void button_change(SDL_JoystickID instance, int sdl_button, int down)
{
    int pad = pad_of_instance(instance);
    if (pad < 0)
        return;
    // Every pad button whose layout place is this SDL button changes, but only when its state
    // differs. A repeated down is not passed on, and neither is an up for a button that was never
    // sent down.
    for (int b = 0; b < BUTTONS_PER_PAD; b++)
        if (standard_layout[PAD_STANDARD_BUTTONS[b]] == sdl_button && pads[pad].held[b] != down)
            send_button(pad, b, down);
}

void gamepad_handle_event(const SDL_Event &ev)
{
    switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED:
        plug_in(ev.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED: {
        // In a removal event, which is the joystick instance, not a device index.
        int pad = pad_of_instance(ev.cdevice.which);
        if (pad >= 0)
            unplug(pad);
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        button_change(ev.cbutton.which, ev.cbutton.button, ev.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    default:
        break;
    }
}

// Open controllers are closed without sending releases for the buttons they still hold.
void gamepad_shutdown(void)
{
    for (Pad &pad : pads) {
        if (pad.controller)
            SDL_GameControllerClose(pad.controller);
        pad = Pad{};
    }
    if (service_open)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    service_open = 0;
}

// Game controllers as more keys: SDL's virtual joysticks plugged in and out
// of a window (SDL's dummy video driver), their buttons read through the
// keyboard scanner like keys, with the names of the key table.
#include <stdlib.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "i_system.h"
#include "i_timer.h"
#include "kscan.h"

namespace {

struct Gamepads : ::testing::Test {
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy driver's window never has the focus, and without it SDL
        // holds back button presses.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        char program[] = "kivo", data_option[] = "--data", data[] = KIVO_DATA_DIR,
             no_config[] = "--no-config";
        char *argv[] = {program, data_option, data, no_config, nullptr};
        I_Init(4, argv);
        InitKScanner();
    }

    // A controller of the virtual joystick driver, opened to set its buttons.
    static SDL_Joystick *plug_in(void)
    {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        return SDL_JoystickOpen(index);
    }
    static void unplug(SDL_Joystick *joystick)
    {
        SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance)
                SDL_JoystickDetachVirtual(i);
    }

    // Lets retraces pass (events pumped, key bytes delivered) until the key
    // table has exactly these codes down; false after a second without.
    static bool wait_for_down(const std::vector<int> &codes)
    {
        for (int i = 0; i < 60; i++) {
            I_WaitRetrace();
            std::vector<int> down;
            for (int c = 0; c < 256; c++)
                if (keys[c])
                    down.push_back(c);
            if (down == codes)
                return true;
        }
        return false;
    }
};

TEST_F(Gamepads, ButtonsAreKeysOfTheirOwnAndAnUnpluggedPadReleasesThem)
{
    SDL_Joystick *first = plug_in();
    ASSERT_TRUE(wait_for_down({}));
    struct Case {
        SDL_GameControllerButton button;
        int code;
        const char *name;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 240, "1 L<"},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 241, "1 R>"},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 242, "1 LB"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 243, "1 RB"},
        {SDL_CONTROLLER_BUTTON_A, 244, "1 A"},
        {SDL_CONTROLLER_BUTTON_B, 245, "1 B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SDL_JoystickSetVirtualButton(first, c.button, 1);
        EXPECT_TRUE(wait_for_down({c.code}));
        EXPECT_STREQ(GetAscii(c.code), c.name);
        SDL_JoystickSetVirtualButton(first, c.button, 0);
        EXPECT_TRUE(wait_for_down({}));
    }
    // Buttons that are no keys send nothing.
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_TRUE(wait_for_down({244}));

    // A second pad has codes of its own; pulling the first releases only
    // what the first held.
    SDL_Joystick *second = plug_in();
    ASSERT_TRUE(wait_for_down({244}));
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    EXPECT_TRUE(wait_for_down({244, 247}));
    unplug(first);
    EXPECT_TRUE(wait_for_down({247}));

    // Plugged in again, it is pad 1 once more.
    first = plug_in();
    ASSERT_TRUE(wait_for_down({247}));
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_B, 1);
    EXPECT_TRUE(wait_for_down({245, 247}));
    unplug(first);
    unplug(second);
    EXPECT_TRUE(wait_for_down({}));
}

TEST_F(Gamepads, AFifthPadIsLeftOutWithOneLine)
{
    std::vector<SDL_Joystick *> plugged;
    for (int i = 0; i < 4; i++)
        plugged.push_back(plug_in());
    ASSERT_TRUE(wait_for_down({}));
    testing::internal::CaptureStderr();
    SDL_Joystick *fifth = plug_in();
    ASSERT_TRUE(wait_for_down({}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("only 4 game controllers"), std::string::npos) << err;
    SDL_JoystickSetVirtualButton(fifth, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(plugged[3], SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_TRUE(wait_for_down({139})); // pad 4's A only
    unplug(fifth);
    for (SDL_Joystick *j : plugged)
        unplug(j);
    EXPECT_TRUE(wait_for_down({}));
}

} // namespace

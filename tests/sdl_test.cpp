// The SDL backend in a real window on a virtual X server of the test's own
// (Xvfb), with keys and pointer moves sent through the server by xdotool:
// Alt+Enter belongs to the window, the pointer hides, the window's size,
// notices over the picture and the note along its edge,
// the audio device's rest while nothing sounds, and the game's end when its
// display goes away.
// The PC runs in this process with the real clock.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "i_backend.h"
#include "i_keyboard.h"
#include "i_own_worm.h"
#include "i_sdl_audio.h"
#include "i_sound.h"
#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"
#include "pcx.h"
#include "run_program.h"

namespace {

const char XVFB[] = "/usr/bin/Xvfb";
const char XDOTOOL[] = "/usr/bin/xdotool";

// Reads what the file descriptor holds up to its end or for at most ms
// milliseconds.
std::string read_within(int fd, int ms)
{
    std::string text;
    struct pollfd p = {fd, POLLIN, 0};
    char buf[64];
    ssize_t n;
    while (poll(&p, 1, ms) == 1 && (n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, n);
        if (text.find('\n') != std::string::npos)
            break;
    }
    return text;
}

// A virtual X server of the test program's own.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name; // ":N"

    void start(void)
    {
        ASSERT_EQ(access(XVFB, X_OK), 0) << "needs Xvfb (apt-get install xvfb)";
        ASSERT_EQ(access(XDOTOOL, X_OK), 0) << "needs xdotool (apt-get install xdotool)";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid = spawn_program(XVFB, {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                   "1600x1200x24", "-nolisten", "tcp"},
                            {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number = read_within(fds[0], 20000);
        close(fds[0]);
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
        name = ":" + number.substr(0, number.find('\n'));
    }
    void stop(void)
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

VirtualDisplay display;

// After the PC's own end (its window closed), which runs first.
void stop_display(void)
{
    display.stop();
}

// Runs xdotool on the window of the process (this one by default):
// "windowfocus --sync", then the given command (%1 is the window).
void on_window(const std::vector<std::string> &command, pid_t pid = getpid())
{
    std::vector<std::string> args = {"search", "--sync", "--pid", std::to_string(pid),
                                     "--name", "^KIVO$", "windowfocus", "--sync"};
    args.insert(args.end(), command.begin(), command.end());
    ProgramRun run = run_program(XDOTOOL, args);
    ASSERT_EQ(run.status, 0) << run.err;
}

std::vector<unsigned char> bytes_seen;

void keyboard_routine(void)
{
    bytes_seen.push_back(I_InByte(0x60));
    I_OutByte(0x20, 0x20);
}

bool seen(unsigned char byte)
{
    return std::find(bytes_seen.begin(), bytes_seen.end(), byte) != bytes_seen.end();
}

// Lets retraces pass (real time, events served) until the byte has reached
// the keyboard routine, for at most two seconds.
void wait_for_byte(unsigned char byte)
{
    for (int i = 0; i < 120 && !seen(byte); i++)
        I_WaitRetrace();
}

SDL_Window *game_window(void)
{
    return SDL_GetWindowFromID(1);
}

bool pointer_shown(void)
{
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

bool full_screen(void)
{
    return (SDL_GetWindowFlags(game_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

// The display, then the PC in a window on it, once per test program.
class WindowedPc : public ::testing::Environment {
    void SetUp() override
    {
        display.start();
        setenv("DISPLAY", display.name.c_str(), 1);
        atexit(stop_display);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string data = KIVO_DATA_DIR;
        char *argv[] = {(char *)"sdl_test", (char *)"--data", &data[0], nullptr};
        I_Init(3, argv);
        I_SetVector(9, keyboard_routine);
    }
};

const auto *pc = ::testing::AddGlobalTestEnvironment(new WindowedPc);

int keep_row(int y, const unsigned char *pixels, int count, void *context)
{
    std::vector<unsigned char> *indices = (std::vector<unsigned char> *)context;
    std::copy(pixels, pixels + count, indices->begin() + (size_t)y * count);
    return 1;
}

// The palette indices of a screenshot (.pcx); empty when it cannot be read.
std::vector<unsigned char> shot_indices(const std::string &path)
{
    PcxFile pcx;
    if (PCX_Open(path.c_str(), &pcx) != 1)
        return {};
    std::vector<unsigned char> indices((size_t)pcx.width * pcx.height);
    PCX_DecodeRows(&pcx, keep_row, &indices);
    PCX_Close(&pcx);
    return indices;
}

// Waits for the process to end, for at most the given seconds, then ends
// it; its status.
int wait_at_most(pid_t pid, int seconds)
{
    int status = 0;
    for (int i = 0; i < seconds * 10; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

TEST(Sdl, WindowOpensAtNineTenthsOfTheDesktopAndShrinksNoFurtherThanHalfTheScreen)
{
    ASSERT_NE(game_window(), nullptr);
    int w, h;
    SDL_GetWindowSize(game_window(), &w, &h);
    // The 1600x1200 desktop has no window manager: all of it is usable.
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 1080);
    SDL_GetWindowMinimumSize(game_window(), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST(Sdl, AltEnterSwitchesToFullScreenAndOnlyAltReachesTheGame)
{
    ASSERT_FALSE(full_screen());
    // A after Alt+Enter: when its release has arrived, so has all before it.
    on_window({"key", "--delay", "80", "alt+Return", "a"});
    wait_for_byte(0x9E);
    ASSERT_TRUE(seen(0x9E)) << "the keys did not reach the game";
    EXPECT_TRUE(seen(0x38) && seen(0xB8)) << "Alt down and up reach the game";
    EXPECT_FALSE(seen(0x1C) || seen(0x9C)) << "Enter stays the window's";
    EXPECT_TRUE(full_screen());
    I_WaitRetrace();
    EXPECT_FALSE(pointer_shown()) << "no pointer in full screen";
    on_window({"mousemove", "--window", "%1", "300", "300"});
    I_DelayMs(100);
    EXPECT_FALSE(pointer_shown()) << "no pointer in full screen, even when moved";
    on_window({"key", "alt+Return"});
    for (int i = 0; i < 60 && full_screen(); i++)
        I_WaitRetrace();
    EXPECT_FALSE(full_screen());
}

// Pixels of the window's middle third in the notice box's colour and ink.
std::pair<int, int> notice_pixels(void)
{
    SDL_Surface *surface = SDL_GetWindowSurface(game_window());
    Uint32 box = SDL_MapRGB(surface->format, 20, 20, 36), ink = SDL_MapRGB(surface->format, 232, 232, 232);
    std::pair<int, int> count = {0, 0};
    for (int y = surface->h / 3; y < surface->h * 2 / 3; y++)
        for (int x = surface->w / 3; x < surface->w * 2 / 3; x++) {
            Uint32 p = ((Uint32 *)((char *)surface->pixels + (size_t)y * surface->pitch))[x];
            count.first += p == box;
            count.second += p == ink;
        }
    return count;
}

// A notice (an online game held for its players, or the reason it ended)
// shows over the picture; held, it stays until a key is pressed or its
// seconds pass, and the picture is whole again after it.
TEST(Sdl, ANoticeShowsOverThePictureUntilAKey)
{
    backend->show_notice("The hosting machine left;\nthe game ends.", 0);
    std::pair<int, int> shown = notice_pixels();
    EXPECT_GT(shown.first, 1000) << "the box";
    EXPECT_GT(shown.second, 100) << "the letters";
    backend->show_notice(nullptr, 0);
    EXPECT_EQ(notice_pixels(), std::make_pair(0, 0));

    pid_t typist = spawn_program(XDOTOOL, {"sleep", "0.5", "search", "--sync", "--pid",
                                           std::to_string(getpid()), "--name", "^KIVO$",
                                           "windowfocus", "--sync", "key", "x"},
                                 {}, nullptr);
    ASSERT_GT(typist, 0);
    auto started = std::chrono::steady_clock::now();
    backend->show_notice("Held until a key.", 5);
    double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(wait_program(typist), 0);
    EXPECT_GE(held, 0.4);
    EXPECT_LT(held, 3.0) << "the key ended it";
    EXPECT_EQ(notice_pixels(), std::make_pair(0, 0));
    started = std::chrono::steady_clock::now();
    backend->show_notice("Held for a second.", 1);
    held = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(held, 1.0);
    EXPECT_LT(held, 2.0);
}

// Pixels of the window's top rows (the note's strip) in the box's colour
// and the ink.
std::pair<int, int> strip_pixels(void)
{
    SDL_Surface *surface = SDL_GetWindowSurface(game_window());
    Uint32 box = SDL_MapRGB(surface->format, 20, 20, 36), ink = SDL_MapRGB(surface->format, 232, 232, 232);
    std::pair<int, int> count = {0, 0};
    for (int y = 0; y < surface->h / 30; y++)
        for (int x = 0; x < surface->w; x++) {
            Uint32 p = ((Uint32 *)((char *)surface->pixels + (size_t)y * surface->pitch))[x];
            count.first += p == box;
            count.second += p == ink;
        }
    return count;
}

// An online game's note lies along the picture's top edge, over the
// picture but not in it: a screenshot with the note showing is the one
// without, and the picture is whole again once the note goes.
TEST(Sdl, ANoteShowsAlongThePicturesTopEdgeButNotInScreenshots)
{
    std::string dir = make_temp_dir(), without = dir + "/without.pcx", with = dir + "/with.pcx";
    I_WaitRetrace();
    ASSERT_EQ(I_SaveScreenshot(without.c_str()), 0);
    EXPECT_EQ(strip_pixels(), std::make_pair(0, 0));
    backend->show_note("waiting for machine 2 (its connection is slow)");
    std::pair<int, int> shown = strip_pixels();
    EXPECT_GT(shown.first, 20000) << "the strip";
    EXPECT_GT(shown.second, 1000) << "the letters";
    I_WaitRetrace();
    EXPECT_EQ(strip_pixels(), shown) << "it stays over the next pictures";
    ASSERT_EQ(I_SaveScreenshot(with.c_str()), 0);
    std::vector<unsigned char> was = shot_indices(without), is = shot_indices(with);
    ASSERT_FALSE(was.empty());
    EXPECT_TRUE(was == is) << "the screenshot shows the note";
    backend->show_note(nullptr);
    EXPECT_EQ(strip_pixels(), std::make_pair(0, 0));
}

// Pixels of the window in the colour r, g, b.
int window_pixels(Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Surface *surface = SDL_GetWindowSurface(game_window());
    Uint32 colour = SDL_MapRGB(surface->format, r, g, b);
    int count = 0;
    for (int y = 0; y < surface->h; y++)
        for (int x = 0; x < surface->w; x++)
            count += ((Uint32 *)((char *)surface->pixels + (size_t)y * surface->pitch))[x] == colour;
    return count;
}

// An online player's own worm is marked over the title's worm band, in
// the worm's colour, while the band is shown; no screenshot holds it.
TEST(Sdl, TheOwnWormIsMarkedOverTheWormBandButNotInScreenshots)
{
    I_SetVideoMode(I_MODE_SVGA640);
    const unsigned char yellow[12] = {63, 63, 0, 40, 40, 0, 20, 20, 0, 10, 10, 0};
    I_SetDac(16 + 4 * 3, 4, yellow);
    std::string dir = std::filesystem::temp_directory_path() / ("kivo-mark-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(I_SaveScreenshot((dir + "/plain.pcx").c_str()), 0);
    I_WaitRetrace();
    EXPECT_EQ(window_pixels(255, 255, 0), 0);
    own_worm_show(3);
    EXPECT_EQ(window_pixels(255, 255, 0), 0) << "not while the band is not shown";
    I_ShowWormBand(52, 89, 180, 81, 95);
    I_WaitRetrace();
    EXPECT_GT(window_pixels(255, 255, 0), 300) << "the bar in the worm's brightest colour";
    ASSERT_EQ(I_SaveScreenshot((dir + "/marked.pcx").c_str()), 0);
    EXPECT_EQ(read_text_file(dir + "/marked.pcx"), read_text_file(dir + "/plain.pcx"));
    I_HideWormBand();
    I_WaitRetrace();
    EXPECT_EQ(window_pixels(255, 255, 0), 0);
    own_worm_show(-1);
    std::filesystem::remove_all(dir);
}

TEST(Sdl, PointerShowsWhenMovedAndHidesWhenItRestsOverThePicture)
{
    on_window({"mousemove", "--window", "%1", "700", "500"});
    I_DelayMs(100);
    EXPECT_TRUE(pointer_shown()) << "just moved";
    I_DelayMs(2000);
    EXPECT_FALSE(pointer_shown()) << "resting for two seconds";
    on_window({"mousemove", "--window", "%1", "710", "505"});
    I_DelayMs(100);
    EXPECT_TRUE(pointer_shown()) << "moved again";
}

// The player's view: the game in a window of its own, at the worm
// selection; an Alt+Enter there leaves it as it was (an Enter given to the
// game would open the key set-up of the framed worm).
TEST(Sdl, AltEnterLeavesTheWormSelectionAsItWas)
{
    std::string dir = make_temp_dir(), data = dir + "/data", trace = dir + "/trace.jsonl";
    // Without the intro the title comes at once.
    std::filesystem::create_directory(data);
    for (const auto &entry : std::filesystem::directory_iterator(KIVO_DATA_DIR))
        if (entry.path().filename() != "data.004")
            std::filesystem::create_symlink(entry.path(), data + "/" + entry.path().filename().string());
    std::string before = dir + "/before.pcx", after = dir + "/after.pcx";
    write_text_file(dir + "/keys.txt",
                    "200 shot " + before + "\n500 shot " + after + "\n510 quit\n");
    RunningProgram game = start_program(KIVO_BINARY, {"--data", data, "--script", dir + "/keys.txt",
                                                      "--trace", trace});
    ASSERT_GT(game.pid, 0);
    for (int i = 0; i < 200 && read_text_file(trace).find(before) == std::string::npos; i++)
        usleep(50000);
    ASSERT_NE(read_text_file(trace).find(before), std::string::npos) << "no title within 10 s";
    on_window({"key", "--delay", "80", "alt+Return"}, game.pid);
    EXPECT_EQ(wait_at_most(game.pid, 30), 0);
    close(game.out_fd);
    std::vector<unsigned char> was = shot_indices(before), is = shot_indices(after);
    ASSERT_EQ(was.size(), 640u * 480u);
    EXPECT_TRUE(was == is) << "the worm selection changed";
    std::filesystem::remove_all(dir);
}

// An open audio device streams silence and keeps waking the program; after
// two seconds of silence it rests, the stream's samples are taken off as the
// device would have played them, and it opens again when a sound is due.
TEST(Sdl, TheAudioDeviceRestsWhileSilentAndOpensWhenASoundIsDue)
{
    const int rate = I_AudioRate();
    I_DelayMs(2500);
    ASSERT_TRUE(sdl_audio_resting()) << "after two seconds of silence";

    std::vector<int16_t> silence(rate / 2, 0), sound(rate / 10, 3000);
    I_AudioWrite(silence.data(), (int)silence.size());
    I_AudioWrite(sound.data(), (int)sound.size());
    I_DelayMs(250);
    EXPECT_TRUE(sdl_audio_resting()) << "the sound is a quarter of a second away";
    int played = (int)(silence.size() + sound.size()) - I_AudioQueued();
    EXPECT_GE(played, rate / 5);
    EXPECT_LE(played, rate * 3 / 10) << "a quarter of a second taken off unheard";
    I_DelayMs(300);
    EXPECT_FALSE(sdl_audio_resting()) << "open for the sound";

    // The speaker too, but not with a tone above hearing.
    I_DelayMs(2500);
    ASSERT_TRUE(sdl_audio_resting());
    I_SpeakerOn(50000);
    I_DelayMs(100);
    EXPECT_TRUE(sdl_audio_resting()) << "a 50 kHz tone is silent";
    I_SpeakerOn(1000);
    I_DelayMs(50);
    EXPECT_FALSE(sdl_audio_resting()) << "a 1 kHz tone sounds";
    I_SpeakerOff();
}

// A delay waits its whole length from the moment it is called, also when
// the program has been busy outside the PC's waits since the last one
// (a beep after a long piece of work is not cut short).
TEST(Sdl, ADelayWaitsItsWholeLengthAfterTimeSpentOutsideThePc)
{
    I_DelayMs(10);
    usleep(300000); // busy elsewhere, on the real clock the window runs by
    auto start = std::chrono::steady_clock::now();
    I_DelayMs(200);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 195);
    EXPECT_LT(waited.count(), 1000);
}

// The X server going away under a running game (a logout, a crash) ends it
// in order and at once: one line saying so, status 1, the trace's exit and
// a recording that ends with the quit.
TEST(Sdl, LosingTheDisplayEndsTheGameInOrder)
{
    VirtualDisplay own; // killed by the test, so not the one the others use
    own.start();
    ASSERT_GT(own.pid, 0);
    std::string dir = make_temp_dir(), trace = dir + "/trace.jsonl", shot = dir + "/up.pcx",
                err = dir + "/stderr", recording = dir + "/session.txt";
    write_text_file(dir + "/keys.txt", "60 shot " + shot + "\n");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t game = spawn_program(KIVO_BINARY,
                               {"--data", KIVO_DATA_DIR, "--no-config", "--script",
                                dir + "/keys.txt", "--trace", trace, "--record", recording},
                               {"DISPLAY=" + own.name}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(game, 0);
    for (int i = 0; i < 200 && read_text_file(trace).find(shot) == std::string::npos; i++)
        usleep(50000);
    bool shown = read_text_file(trace).find(shot) != std::string::npos;
    own.stop();
    EXPECT_TRUE(shown) << "the window did not come up within 10 s";
    EXPECT_EQ(wait_at_most(game, 10), 1) << "the game did not end within 10 s with status 1";
    std::string said = read_text_file(err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("kivo: the display " + own.name + " was lost"), std::string::npos) << said;
    std::string events = read_text_file(trace);
    EXPECT_NE(events.find("\"event\":\"quit\",\"reason\":\"display_lost\"}"), std::string::npos);
    EXPECT_NE(events.find("\"event\":\"exit\",\"status\":1}\n", events.size() - 40),
              std::string::npos)
        << "the trace ends with the exit";
    std::string session = read_text_file(recording);
    EXPECT_NE(session.find(" quit\n", session.size() - 12), std::string::npos)
        << "the recording ends with the quit";
    std::filesystem::remove_all(dir);
}

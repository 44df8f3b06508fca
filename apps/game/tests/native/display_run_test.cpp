// The game as a person with a display runs it: an X server of its own
// (Xvfb), SDL's X11 video driver and the window's EGL frames, the demo
// booted to the main menu, a new town founded with the pointer, what the X
// server shows of the window held against the same frame captured off
// screen, and the game's own screenshot of it read by OCR.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boot_run.hpp"
#include "hm/app/app/sdl_window.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/menu/game_loop/game_loop.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/probe/probe.hpp"
#include "ocr.hpp"

namespace hm::app::boot_test {
namespace display_run {

// What the X server shows of the window, as RGBA rows; none when it cannot
// be read. Below, apart from the rest: Xlib's macros clash with names here.
std::optional<testkit::Picture> x_window_picture(SDL_Window* window);

namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

// An X server on a display number of its own choosing, stopped with the
// test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(ready[1]);
            const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        if (pid_ < 0) {
            ::close(ready[0]);
            return;
        }
        // The server writes its display number once it takes clients.
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Four updates' worth of time passes between two reads of the clock; the
// script sees each read.
class ScriptedClock final : public Clock {
public:
    std::function<void()> on_read;
    Instant now() override {
        if (on_read) on_read();
        const Instant r = t_;
        t_ += std::chrono::microseconds(4 * kStepUs);
        return r;
    }

private:
    Instant t_{};
};

void push_click(SDL_Window* window, std::int32_t x, std::int32_t y) {
    const Uint32 id = SDL_GetWindowID(window);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = id;
    move.motion.x = x;
    move.motion.y = y;
    SDL_PushEvent(&move);
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

void push_key(SDL_Window* window, SDL_Scancode code, SDL_Keycode sym) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
}

// Clicks the middle of a named control of the open dialogs, in window
// pixels; false while there is none.
bool click_control(App& app, std::string_view name) {
    if (!app.context || !app.window) return false;
    AppContext& ctx = *app.context;
    const auto node = find_in_open_dialogs(ctx, name, kWidth, kHeight);
    if (!node) return false;
    const ui::Rect r = ctx.ui.nodes[*node].rect;
    const float scale = static_cast<float>(kWidth) / static_cast<float>(probe_logical_size(ctx, kWidth, kHeight).first);
    push_click(sdl_window_of(*app.window), static_cast<std::int32_t>(static_cast<float>(r.left + r.right) / 2 * scale),
               static_cast<std::int32_t>(static_cast<float>(r.top + r.bottom) / 2 * scale));
    return true;
}

TEST(DisplayRun, APersonFoundsATownInTheWindowAndItsScreenshotReads) {
    const VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "Xvfb (Debian's xvfb) could not be started";
    const fs::path user = fs::absolute("display_run_user");
    fs::remove_all(user);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("HOLLENMARK_USER_DIR", user.c_str(), 1);
    ::setenv("HOLLENMARK_MUTE", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("HOLLENMARK_SEED", "7", 1);
    ::setenv("HOLLENMARK_MENU_SCENE", "0", 1);
    // The screens the entry installs before any run.
    install_menu_screen();
    install_game_loading();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_TRUE(sdl_video_init()) << SDL_GetError();
    auto loop = SdlEventLoop::create();
    ASSERT_TRUE(loop);

    GameOptions options;
    options.store.persist = false;
    options.video.fullscreen = false;
    options.video.window_width = kWidth;
    options.video.window_height = kHeight;
    const auto demo = demo_package();
    std::vector<PackageFile> files{PackageFile{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    App app = app_new(std::move(options), (*loop)->proxy(), std::move(files), std::nullopt, {}, (*loop)->window_layer());
    auto clock = std::make_shared<ScriptedClock>();
    app.clock = clock;

    // The script: New, then found the town, then the toolbar's town status
    // button, then a second of the game, then the screenshot key; each step
    // waits for what it needs on screen.
    enum class Step { New, Found, Play, Status, Shoot, Wait, Done };
    Step step = Step::New;
    int reads = 0, since = 0;
    std::optional<testkit::Picture> shown;
    std::optional<std::vector<std::uint8_t>> captured;
    std::string last_screen;
    clock->on_read = [&] {
        ++reads;
        ++since;
        if (app.context) last_screen = std::string(app.context->screens.current->name());
        const auto next = [&](Step s) {
            step = s;
            since = 0;
        };
        switch (step) {
        case Step::New:
            if (last_screen == "Game/Menu" && since > 15 && click_control(app, "buttonNew")) next(Step::Found);
            break;
        case Step::Found:
            if (since > 5 && click_control(app, "buttonOk")) next(Step::Play);
            break;
        case Step::Play:
            if (last_screen == kGameScreenName) next(Step::Status);
            break;
        case Step::Status:
            if (since > 5 && click_control(app, "utilityStatus")) next(Step::Shoot);
            break;
        case Step::Shoot:
            if (since > 30) {
                // The frame on the screen and the same frame drawn off
                // screen, as the boot capture draws it: nothing has run
                // between the last draw and this read of the clock.
                shown = x_window_picture(sdl_window_of(*app.window));
                if (app.renderer) captured = draw_frame(*app.context, *app.renderer, true);
                push_key(sdl_window_of(*app.window), SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK);
                next(Step::Wait);
            }
            break;
        case Step::Wait:
            if (since > 15) next(Step::Done);
            break;
        case Step::Done: break;
        }
        // Done, or stuck: the window is closed.
        if (step == Step::Done || reads == 3000) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    };
    const auto ran = (*loop)->run(app);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_FALSE(app.stop);
    EXPECT_EQ(step, Step::Done) << "stopped on " << last_screen << " after " << reads << " reads";
    app = App{};
    loop->reset();
    sdl_video_quit();

    // The window shows the colours the capture has: no second conversion on
    // the way to the screen.
    ASSERT_TRUE(shown) << "the window's pixels could not be read from the X server";
    ASSERT_TRUE(captured);
    ASSERT_EQ(shown->width, kWidth);
    ASSERT_EQ(shown->height, kHeight);
    ASSERT_EQ(captured->size(), shown->rgba.size());
    const std::size_t off = testkit::pixels_off(*captured, kWidth, kHeight, shown);
    if (off > testkit::pixels_allowed_off(captured->size())) {
        (void)testkit::write_picture("display_run_window.png", kWidth, kHeight, shown->rgba);
        (void)testkit::write_picture("display_run_capture.png", kWidth, kHeight, *captured);
    }
    EXPECT_LE(off, testkit::pixels_allowed_off(captured->size()))
        << off << " pixels of the window differ from the capture of the same frame; both pictures are in "
        << fs::current_path();

    std::vector<fs::path> shots;
    if (fs::exists(user / "Screenshots"))
        for (const auto& e : fs::directory_iterator(user / "Screenshots")) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u);
    const auto shot = read_bmp(shots[0]);
    ASSERT_TRUE(shot) << shots[0];
    EXPECT_EQ(shot->width, kWidth);
    EXPECT_EQ(shot->height, kHeight);
    // The toolbar's speed reads as the game runs it, and the status bar's
    // population line as the town stands.
    std::string text;
    for (const int floor : {0, 140})
        if (const auto reading = ocr_reading(*shot, floor)) text += *reading;
    for (const char* label : {"1x", "adults,", "children"}) EXPECT_NE(text.find(label), std::string::npos) << label << " in:\n" << text;
    if (!HasFailure()) fs::remove_all(user);
}

}  // namespace
}  // namespace display_run
}  // namespace hm::app::boot_test

#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace hm::app::boot_test::display_run {

std::optional<testkit::Picture> x_window_picture(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    ::Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return std::nullopt;
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    // Each channel's mask gives its place in a pixel.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) return std::uint8_t{0};
        while ((mask & 1u) == 0) {
            mask >>= 1;
            pixel >>= 1;
        }
        return static_cast<std::uint8_t>((pixel & mask) * 255u / mask);
    };
    testkit::Picture p;
    p.width = static_cast<std::uint32_t>(image->width);
    p.height = static_cast<std::uint32_t>(image->height);
    p.rgba.reserve(std::size_t{p.width} * p.height * 4);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            p.rgba.insert(p.rgba.end(), {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                         channel(pixel, image->blue_mask), std::uint8_t{255}});
        }
    XDestroyImage(image);
    return p;
}

}  // namespace hm::app::boot_test::display_run

// The test files after this one share its unit: Xlib's macros end here.
#include "hm/app/app/xlib_macros_end.hpp"

// The real window under Xvfb: it opens, shows the backdrop at 4:3, F12
// saves a screenshot, closing it mid-run ends the program cleanly. The
// test starts its own Xvfb on a free display number and skips when Xvfb
// is not installed.
#include "host/window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/runner.h"
#include "host/picture_stage.h"
#include "host_harness.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace {

using namespace std::chrono_literals;
using host_test::TempDir;

// A window can vanish between listing it and asking about it (SDL makes and
// drops windows while it starts up); Xlib's default handler would end the
// whole test process for that. Errors are ignored; callers check results.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// Children of a test die with it, so a failed test cannot leave an Xvfb or
// an intro behind holding the test runner's output open.
void die_with_parent()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

class Xvfb {
public:
    Xvfb()
    {
        if (!host_test::have("Xvfb")) return;
        // Xvfb picks a free display number itself and writes it to a pipe
        // (-displayfd), so runs side by side cannot collide.
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            die_with_parent();
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        XSetErrorHandler(&ignore_x_error);
        x_ = XOpenDisplay(display_.c_str());
    }
    ~Xvfb()
    {
        if (x_) XCloseDisplay(x_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return x_ != nullptr; }
    const std::string& display() const { return display_; }
    Display* x() const { return x_; }

    // The top-level window named title, waiting up to timeout for it.
    // The top-level window named title (with prefix: a name that starts
    // with it), waiting up to timeout for it.
    Window find(const std::string& title, std::chrono::milliseconds timeout = 10s, bool prefix = false) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            Window root = DefaultRootWindow(x_), parent, *children = nullptr;
            unsigned n = 0;
            XQueryTree(x_, root, &root, &parent, &children, &n);
            Window found = 0;
            for (unsigned i = 0; i < n && !found; ++i) {
                char* name = nullptr;
                XWindowAttributes a{};
                if (!XGetWindowAttributes(x_, children[i], &a)) continue;
                if (a.map_state == IsViewable && XFetchName(x_, children[i], &name) && name) {
                    if (prefix ? std::string(name).rfind(title, 0) == 0 : title == name) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
            if (found) return found;
            std::this_thread::sleep_for(100ms);
        }
        return 0;
    }

    void key(Window w, KeySym sym) const
    {
        XSetInputFocus(x_, w, RevertToParent, CurrentTime);
        for (int type : {KeyPress, KeyRelease}) {
            XKeyEvent e{};
            e.type = type;
            e.display = x_;
            e.window = w;
            e.root = DefaultRootWindow(x_);
            e.keycode = XKeysymToKeycode(x_, sym);
            e.same_screen = True;
            XSendEvent(x_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
        }
        XFlush(x_);
    }

    void close(Window w) const
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", True);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, w, False, NoEventMask, &e);
        XFlush(x_);
    }

    // The window's title ("" when it has none).
    std::string title(Window w) const
    {
        char* name = nullptr;
        if (!XFetchName(x_, w, &name) || !name) return "";
        const std::string text = name;
        XFree(name);
        return text;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where the window is on the screen (no window manager: its parent is
    // the root).
    Geometry geometry(Window w) const
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(x_, w, &a)) return {};
        return {a.x, a.y, a.width, a.height};
    }

    // The window's pixels, 0x00RRGGBB.
    std::vector<uint32_t> grab(Window w, int& width, int& height) const
    {
        XWindowAttributes a{};
        width = height = 0;
        if (!XGetWindowAttributes(x_, w, &a)) return {};
        width = a.width;
        height = a.height;
        XImage* image = XGetImage(x_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) {
            width = height = 0;
            return {};
        }
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
        XDestroyImage(image);
        return pixels;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
    Display* x_ = nullptr;
};

int channel_difference(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Polls until done() or the timeout (generous: the tests must pass on a
// slow, loaded machine; nothing is timed).
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds timeout = 90s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

// Whether rows 0..rows-1 of want (want_width wide) are on the grabbed window
// picture at (left, top): nearly every sampled pixel within a few levels.
bool shows(const std::vector<uint32_t>& got, int got_width, int got_height, int left, int top,
           const std::vector<uint32_t>& want, int want_width, int rows)
{
    if (left + want_width > got_width || top + rows > got_height) return false;
    int mismatched = 0, compared = 0;
    for (int y = 0; y < rows; y += 3)
        for (int xx = 0; xx < want_width; xx += 3) {
            ++compared;
            const uint32_t g = got[static_cast<size_t>(top + y) * got_width + left + xx];
            if (channel_difference(g, want[static_cast<size_t>(y) * want_width + xx]) > 8) ++mismatched;
        }
    return mismatched < compared / 100;
}

// The intro's window as wait_for_picture last saw it.
struct Seen {
    Window window = 0;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

// Waits until the intro's window is width x height and shows rows 0..rows-1
// of want (want_width wide) at (left, top). The window is looked up each
// time: the one seen first may have been a start-up window.
bool wait_for_picture(Xvfb& x, int width, int height, int left, int top, const std::vector<uint32_t>& want,
                      int want_width, int rows, Seen& seen)
{
    return wait_until([&] {
        seen.window = x.find("intro", 1s);
        seen.pixels = x.grab(seen.window, seen.width, seen.height);
        return seen.width == width && seen.height == height &&
               shows(seen.pixels, seen.width, seen.height, left, top, want, want_width, rows);
    });
}

// What the intro's screen shows once the backdrop has faded in.
pc::Frame backdrop_frame()
{
    pc::Machine m;
    m.set_want_frames(true);
    m.schedule_frame(500, [&m] { m.request_break(); });
    pc::Frame frame;
    struct Grab : pc::FrameSink {
        pc::Frame* out;
        void on_frame(const pc::Frame& f) override { *out = f; }
    } grab;
    grab.out = &frame;
    m.add_frame_sink(&grab);
    m.run(intro::main);
    return frame;
}

// The same as a 640 x 480 picture (the scaler's 4:3 shape).
std::vector<uint32_t> backdrop_picture()
{
    return host::scale_frame(backdrop_frame(), {640, 480});
}

// Frame n of a run of the intro with no keys.
pc::Frame intro_frame(uint64_t n)
{
    pc::Machine m;
    pc::Frame frame;
    struct Grab : pc::FrameSink {
        pc::Frame* out;
        uint64_t n;
        void on_frame(const pc::Frame& f) override
        {
            if (f.number == n) *out = f;
        }
    } grab;
    grab.out = &frame;
    grab.n = n;
    m.add_frame_sink(&grab);
    m.schedule_frame(n + 1, [&m] { m.request_break(); });
    m.run(intro::main);
    return frame;
}

// The frame number in "screenshot: NAME (WxH, frame N)".
uint64_t screenshot_frame(const std::string& log_path)
{
    std::ifstream log(log_path);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const size_t at = text.find(", frame ");
    if (at == std::string::npos || text.find(")\n", at) == std::string::npos) return 0; // not all written yet
    return std::stoull(text.substr(at + 8));
}

struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child(Child&& other) noexcept : pid(other.pid) { other.pid = -1; }
    // A test that stops early (a failed assertion) takes its intro down.
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    int wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
};

// A program in a window on x, run in dir, with these arguments. With
// terminal set its standard output is a terminal (a pseudo-terminal nobody
// reads), so what it prints goes on the emulated screen; otherwise it goes
// to stdout.txt.
Child start_program(const Xvfb& x, const TempDir& dir, const std::string& program,
                    const std::vector<std::string>& args, bool terminal = false)
{
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        die_with_parent();
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        setenv("DISPLAY", x.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (terminal) {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(125);
            const int pty = open(ptsname(master), O_WRONLY | O_NOCTTY);
            if (pty < 0) _exit(125);
            dup2(pty, STDOUT_FILENO);
        } else {
            const std::string out = dir / "stdout.txt";
            freopen(out.c_str(), "w", stdout);
        }
        const std::string err = dir / "stderr.txt";
        freopen(err.c_str(), "w", stderr);
        const std::string exe = host_test::binary(program);
        std::vector<const char*> argv = {exe.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(exe.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    return c;
}

// The intro in a window on x, run in dir, with these arguments.
Child start_intro(const Xvfb& x, const TempDir& dir, const std::vector<std::string>& args)
{
    return start_program(x, dir, "intro", args);
}

TEST(Window, ShowsTheBackdropAtFourByThreeSavesScreenshotsAndClosesCleanly)
{
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    const std::vector<uint32_t> want = backdrop_picture();
    TempDir dir;
    Child intro = start_intro(
        x, dir, {"--window-size", "640x480", "--report", dir / "report.json", "--opl-log", dir / "music.vgm"});
    // The backdrop is on screen from about 4 s (faded in by 6 s); its 182
    // lines fill the top 436 of the window's 480.
    Seen seen;
    ASSERT_TRUE(wait_for_picture(x, 640, 480, 0, 0, want, 640, 430, seen))
        << "the window does not show the backdrop at 640 x 480 (it is " << seen.width << " x " << seen.height << ")";
    const Window w = seen.window;

    // The screenshot's message comes once its file is complete.
    x.key(w, XK_F12);
    const std::string shot = dir / "intro-0001.png";
    ASSERT_TRUE(wait_until([&] { return screenshot_frame(dir / "stderr.txt") > 0; }, 60s))
        << "F12 wrote no screenshot";
    ASSERT_TRUE(std::filesystem::exists(shot));
    FILE* f = std::fopen(shot.c_str(), "rb");
    unsigned char sig[24] = {};
    ASSERT_EQ(std::fread(sig, 1, sizeof sig, f), sizeof sig);
    std::fclose(f);
    const int png_w = sig[16] << 24 | sig[17] << 16 | sig[18] << 8 | sig[19];
    const int png_h = sig[20] << 24 | sig[21] << 16 | sig[22] << 8 | sig[23];
    EXPECT_EQ(png_w, 640); // 320 x 200 at 4:3
    EXPECT_EQ(png_h, 480);
    // The screenshot is the window's own copy of the picture, kept up to
    // date from the rows each frame marks as changed: it must be exactly
    // the frame it names (the scroller moving across the bottom).
    const uint64_t shot_frame = screenshot_frame(dir / "stderr.txt");
    ASSERT_GT(shot_frame, 0u) << "no screenshot message on standard error";
    int shot_w = 0, shot_h = 0;
    const std::vector<uint32_t> shot_pixels = host_test::read_png(shot, shot_w, shot_h);
    const std::vector<uint32_t> frame_pixels = host::scale_frame(intro_frame(shot_frame));
    ASSERT_EQ(shot_pixels.size(), frame_pixels.size());
    EXPECT_EQ(std::mismatch(shot_pixels.begin(), shot_pixels.end(), frame_pixels.begin()).first - shot_pixels.begin(),
              static_cast<std::ptrdiff_t>(shot_pixels.size()))
        << "the window's picture differs from frame " << shot_frame;

    x.close(w);
    EXPECT_EQ(intro.wait(10s), 1) << "closing the window is a Ctrl-Break: the intro's status 1";
    std::ifstream report_file(dir / "report.json");
    const auto report = nlohmann::json::parse(report_file, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["ended_by"], "break");

    // The music was stopped: after the last register write every channel's
    // key-on bit (B0h-B8h bit 5) is clear.
    std::ifstream vgm(dir / "music.vgm", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(vgm)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0x80u);
    uint8_t key_on[9] = {};
    for (size_t i = 0x80; i < bytes.size();) {
        const uint8_t c = bytes[i];
        if (c == 0x5A) {
            if (bytes[i + 1] >= 0xB0 && bytes[i + 1] <= 0xB8) key_on[bytes[i + 1] - 0xB0] = bytes[i + 2] & 0x20;
            i += 3;
        } else if (c == 0x61) {
            i += 3;
        } else if (c >= 0x70 && c <= 0x7F) {
            ++i;
        } else {
            break; // 66h: the end
        }
    }
    for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(key_on[ch], 0) << "channel " << ch << " still sounds";
}

// In the CRT look the window shows the picture the stage makes of the
// frame, with its scan lines at the mode's own lines (the backdrop's 200,
// from the frame's line repeat on its way to the window).
TEST(Window, TheCrtLookShowsTheStagesPictureWithTheModesLines)
{
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    const pc::Frame frame = backdrop_frame();
    ASSERT_EQ(frame.line_repeat, 2);
    const std::vector<uint32_t> want = host::scale_frame(frame, {640, 480}, host::Look::crt);
    TempDir dir;
    Child intro = start_intro(x, dir, {"--window-size", "640x480", "--look", "crt"});
    Seen seen;
    EXPECT_TRUE(wait_for_picture(x, 640, 480, 0, 0, want, 640, 430, seen))
        << "the window does not show the backdrop's CRT picture at 640 x 480 (it is " << seen.width << " x "
        << seen.height << ")";
}

// --integer-scaling keeps the monitor's 4:3 shape: in 1000 x 700 the 200
// lines of the intro's mode get three rows each (800 x 600), the columns
// are sharp-scaled to the width. Esc ends the intro with its status 0: a
// leak report at exit (SDL left running) would turn it into 1.
TEST(Window, IntegerScalingIsFourByThreeWithTheSameRowsForEveryLineAndEscEndsWithStatusZero)
{
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    const pc::Frame frame = backdrop_frame();
    ASSERT_EQ(frame.line_repeat, 2);
    host::Scaler scaler;
    scaler.configure({frame.width, frame.height}, {800, 600}, false, true);
    std::vector<uint32_t> want(800 * 600);
    scaler.scale(frame.pixels.data(), want.data(), 800);
    TempDir dir;
    Child intro = start_intro(x, dir, {"--window-size", "1000x700", "--integer-scaling", "--exit-at-end"});
    Seen seen;
    ASSERT_TRUE(wait_for_picture(x, 1000, 700, 100, 50, want, 800, 3 * 182, seen))
        << "the backdrop is not in an 800 x 600 picture at (100, 50) of the " << seen.width << " x " << seen.height
        << " window";
    const Window w = seen.window;
    const std::vector<uint32_t>& got = seen.pixels;
    auto at = [&](int xx, int y) { return got[static_cast<size_t>(y) * 1000 + xx]; };
    int border = 0, uneven = 0;
    for (int y = 0; y < 700; ++y)
        for (int xx = 0; xx < 1000; ++xx) {
            const bool inside = xx >= 100 && xx < 900 && y >= 50 && y < 650;
            if (!inside && at(xx, y) != 0) ++border;
            if (inside && (y - 50) % 3 != 0 && at(xx, y) != at(xx, y - 1)) ++uneven;
        }
    EXPECT_EQ(border, 0) << "pixels outside the 4:3 picture";
    EXPECT_EQ(uneven, 0) << "the three rows of a line differ";

    x.key(w, XK_Escape);
    EXPECT_EQ(intro.wait(120s), 0) << "Esc ends the intro with its status 0";
}

// A machine held mid-frame shows the frame as far as the beam has drawn
// it: a key script pauses the intro during a fade and steps it on scan
// line by scan line; the window, its title naming frame F and line L,
// shows frame F's lines above the beam and frame F - 1's below it.
TEST(Window, AHoldMidFrameShowsTheLinesTheBeamHasDrawnOverTheFrameBefore)
{
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    constexpr int LINE_STEPS = 150;
    std::string keys = "hostpause@f150";
    for (int i = 0; i < LINE_STEPS; ++i) keys += ",hostline";
    TempDir dir;
    Child intro = start_intro(x, dir, {"--window-size", "640x480", "--keys", keys});

    // Rows first..last of a 640 x 480 picture are those of the window's
    // (exactly: a fade's step is a few levels).
    const auto rows_show = [](const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int first,
                              int last) {
        return std::equal(want.begin() + first * 640, want.begin() + (last + 1) * 640, got.begin() + first * 640);
    };
    uint64_t frame = 0;
    int line = -1;
    std::string last_title;
    std::vector<uint32_t> before, during; // frames F - 1 and F, as the window scales them
    int top_last = 0, bottom_first = 0;
    Seen seen;
    const bool shown = wait_until([&] {
        seen.window = x.find("intro - paused at frame", 1s, true);
        const std::string title = x.title(seen.window);
        // The title after the script's last step stays.
        const bool steady = !title.empty() && title == last_title;
        last_title = title;
        if (!steady) return false;
        unsigned long long f = 0;
        int l = -1;
        if (std::sscanf(title.c_str(), "intro - paused at frame %llu, %*f s, line %d", &f, &l) != 2) return false;
        if (f != frame || l != line) {
            frame = f;
            line = l;
            before = host::scale_frame(intro_frame(frame - 1), {640, 480});
            during = host::scale_frame(intro_frame(frame), {640, 480});
            // 400 scanned lines in 480 rows; a row of each side's border
            // may be a blend of both.
            top_last = (line - 1) * 6 / 5 - 2;
            bottom_first = (line + 1) * 6 / 5 + 2;
        }
        seen.pixels = x.grab(seen.window, seen.width, seen.height);
        return seen.width == 640 && seen.height == 480 && top_last > 40 && bottom_first < 440 &&
               rows_show(seen.pixels, during, 0, top_last) && rows_show(seen.pixels, before, bottom_first, 479);
    });
    ASSERT_TRUE(shown) << "title \"" << last_title << "\": the window does not show frame " << frame
                       << " above line " << line << " and frame " << frame - 1 << " below it";
    // Not a picture that either frame alone would pass for.
    EXPECT_FALSE(rows_show(before, during, 0, top_last)) << "frames " << frame - 1 << " and " << frame
                                                         << " are the same above the beam";
    EXPECT_FALSE(rows_show(before, during, bottom_first, 479)) << "frames " << frame - 1 << " and " << frame
                                                               << " are the same below the beam";
    x.close(seen.window);
    EXPECT_EQ(intro.wait(30s), 1) << "closing the window is a Ctrl-Break: the intro's status 1";
}

// Without a window manager nobody makes a window fullscreen for it: the
// window covers the screen itself (1024 x 768 here), F11 takes it back to
// its own size and F11 again covers the screen again, the picture fitted
// each time.
TEST(Window, FullscreenWithoutAWindowManagerCoversTheScreenAndF11Toggles)
{
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    const pc::Frame frame = backdrop_frame();
    const std::vector<uint32_t> full = host::scale_frame(frame, {1024, 768});
    const std::vector<uint32_t> windowed = host::scale_frame(frame, {640, 480});
    TempDir dir;
    Child intro = start_intro(x, dir, {"--window-size", "640x480", "--fullscreen"});
    Window w = 0;
    Xvfb::Geometry g;
    auto showing = [&](int width, int height, const std::vector<uint32_t>& want) {
        Seen seen;
        // The backdrop: the top 182 of the mode's 200 lines.
        const bool shown = wait_for_picture(x, width, height, 0, 0, want, width, height * 180 / 200, seen);
        w = seen.window;
        g = x.geometry(w);
        return shown;
    };
    ASSERT_TRUE(showing(1024, 768, full)) << "fullscreen: " << g.width << " x " << g.height << " at " << g.x << ", "
                                          << g.y;
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    x.key(w, XK_F11);
    ASSERT_TRUE(showing(640, 480, windowed)) << "after F11: " << g.width << " x " << g.height;
    x.key(w, XK_F11);
    ASSERT_TRUE(showing(1024, 768, full)) << "after F11 again: " << g.width << " x " << g.height;
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    x.close(w);
    EXPECT_EQ(intro.wait(60s), 1) << "closing the window is a Ctrl-Break: the intro's status 1";
}

// --scale 4 (1280 x 960) does not fit a 1024 x 768 desktop: the window
// opens at the largest step that does (960 x 720) and says so. And a
// display without a GPU gets the window's framebuffer from the start: no
// OpenGL driver is ever loaded.
TEST(Window, AScaleTooLargeForTheDesktopIsFittedAndNoOpenGLIsLoadedWithoutAGpu)
{
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    TempDir dir;
    const std::vector<uint32_t> want = host::scale_frame(backdrop_frame(), {960, 720});
    Child intro = start_intro(x, dir, {"--scale", "4", "--report", dir / "report.json"});
    Seen seen;
    ASSERT_TRUE(wait_for_picture(x, 960, 720, 0, 0, want, 960, 650, seen))
        << "no backdrop in a 960 x 720 window; the window is " << seen.width << " x " << seen.height;
    const Window w = seen.window;
    // The picture is on screen: whatever the window draws with is loaded.
    std::ifstream maps("/proc/" + std::to_string(intro.pid) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(mapped.empty());
    for (const char* library : {"_dri.so", "libGLX_mesa", "libLLVM"})
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is loaded";
    x.close(w);
    EXPECT_EQ(intro.wait(60s), 1);
    std::ifstream err(dir / "stderr.txt");
    const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("--scale 4 (1280x960) does not fit the desktop"), std::string::npos) << message;
    std::ifstream report_file(dir / "report.json");
    const auto report = nlohmann::json::parse(report_file, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["window"]["renderer"], "window framebuffer");
}

// A program that ends without another retrace still leaves its last
// screen in the window: the gallery refusing its argument (its usage line,
// before any retrace) and the gallery after Esc (back in text mode with a
// closing line). F12 after the end saves that text screen, at text mode's
// 4:3 size.
TEST(Window, ShowsTheLastScreenWhenTheProgramEndsWithoutAnotherRetrace)
{
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    struct Case {
        std::vector<std::string> args;
        bool escape; // Esc once the gallery shows its first mode
        int status;
    };
    const Case cases[] = {
        {{"9"}, false, 2},
        {{}, true, 0},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.empty() ? "gallery, Esc" : "gallery " + c.args[0];
        TempDir dir;
        std::vector<std::string> args = {"--window-size", "640x480"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child gallery = start_program(x, dir, "gallery", args, true);
        // The title may already say that the program has ended.
        const Window w = x.find("gallery", 30s, true);
        ASSERT_NE(w, 0u) << what << ": the window did not open";
        if (c.escape) {
            std::this_thread::sleep_for(2s);
            x.key(w, XK_Escape);
        }
        const Window ended = x.find("gallery (ended", 60s, true);
        ASSERT_NE(ended, 0u) << what << ": the program did not end";
        x.key(ended, XK_F12);
        // Its message, once the file is complete (the frame may be frame 0).
        auto log = [&] {
            std::ifstream in(dir / "stderr.txt");
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        ASSERT_TRUE(wait_until([&] { return log().find("screenshot: gallery-0001.png (") != std::string::npos; }, 60s))
            << what << ": F12 wrote no screenshot; standard error:\n"
            << log();
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = host_test::read_png(dir / "gallery-0001.png", width, height);
        ASSERT_EQ(width, 720) << what << ": no text-mode screenshot (720 x 540)";
        ASSERT_EQ(height, 540) << what;
        // The first two text lines hold the DOS prompt the run starts from
        // and the program's words, the rest is black (the cursor aside).
        int top = 0, below = 0;
        for (int y = 0; y < height; ++y)
            for (int xx = 0; xx < width; ++xx)
                if ((pixels[static_cast<size_t>(y) * width + xx] & 0xFF) > 0x40)
                    ++(y < height * 2 / 25 ? top : below);
        EXPECT_GT(top, width) << what << ": the text line is not on the screen";
        EXPECT_LT(below, width / 4) << what;
        x.key(ended, XK_space);
        EXPECT_EQ(gallery.wait(30s), c.status) << what;
    }
}

// A program in a loop of its own that never calls the machine: closing
// its window is a Ctrl-Break it never takes, so after the grace the run is
// stopped from the host's side, the window closes and the report is
// written.
int never_returns(int, char**)
{
    volatile unsigned n = 0;
    for (;;) n = n + 1;
}

TEST(Window, ClosingTheWindowOfAProgramThatNeverReturnsEndsTheRun)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer holds the stopping signal back from a loop that calls nothing";
#endif
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb), or it did not start";
    TempDir dir;
    Child program;
    program.pid = fork();
    if (program.pid == 0) {
        die_with_parent();
        setenv("DISPLAY", x.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::string err = dir / "stderr.txt";
        freopen(err.c_str(), "w", stderr);
        freopen("/dev/null", "w", stdout);
        const std::string report = dir / "report.json";
        const char* argv[] = {"looping", "--window-size", "320x240", "--report", report.c_str(), nullptr};
        const host::ProgramInfo info{"looping", "a loop that never calls the machine", never_returns};
        _exit(host::run_program(5, const_cast<char**>(argv), info));
    }
    const Window w = x.find("looping", 30s);
    ASSERT_NE(w, 0u) << "the window did not open";
    x.close(w);
    EXPECT_EQ(program.wait(60s), host::EXIT_PROGRAM_STOPPED);
    std::ifstream err(dir / "stderr.txt");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("looping: the program did not take the Ctrl-Break within 3 s"), std::string::npos) << text;
    std::ifstream report_file(dir / "report.json");
    const auto report = nlohmann::json::parse(report_file, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["ended_by"], "stopped");
}

TEST(Window, WithNoDisplayTheRunGoesHeadlessToANamedFile)
{
    if (!host_test::have("ffprobe")) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    TempDir dir;
    const auto r = host_test::run("cd '" + dir.path() + "' && { env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER= '" +
                                  host_test::binary("intro") + "' --until 2.5 < /dev/null > /dev/null; }");
    EXPECT_NE(r.output.find("no display available"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("rendering headless to intro.mp4"), std::string::npos) << r.output;
    const auto info = host_test::probe(dir / "intro.mp4");
    ASSERT_FALSE(info.is_null()) << r.output;
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.5, 0.05);
}

} // namespace

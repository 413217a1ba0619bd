#include "host/window.h"

#include <SDL2/SDL.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/keymap.h"
#include "host/png_writer.h"
#include "host/sdl_library.h"
#include "host/system.h"
#include "host/volume.h"
#include "pc/keyboard.h"

// Last: Xlib's macros (None, Bool, Status, ...) would clash with names in
// the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace host {

namespace {

constexpr int BASE_WIDTH = 320, BASE_HEIGHT = 240; // one --scale step
// The default window: the largest step that leaves room on the desktop.
constexpr int DESKTOP_WIDTH_PERCENT = 90, DESKTOP_HEIGHT_PERCENT = 85;
// How long the presenter waits for a frame before it looks at events again.
constexpr auto EVENT_POLL = std::chrono::milliseconds(15);

// Seconds since this process started, as the kernel counts it (to its
// clock tick, 10 ms on most systems; taken as the whole tick, so never
// less than the real time).
double seconds_since_process_start()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22, start time in clock ticks since boot; the name in field 2
    // may hold spaces, so count from its closing parenthesis.
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {}
    unsigned long long start_ticks = 0;
    if (!(fields >> start_ticks)) return 0;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 -
           static_cast<double>(start_ticks) / ticks_per_second;
}

KeyModifiers modifiers_of(uint16_t mod)
{
    KeyModifiers m;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.alt = (mod & KMOD_ALT) != 0;
    m.caps_lock = (mod & KMOD_CAPS) != 0;
    m.num_lock = (mod & KMOD_NUM) != 0;
    return m;
}

bool is_modifier(SDL_Scancode key)
{
    switch (key) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR: case SDL_SCANCODE_SCROLLLOCK:
        return true;
    default: return false;
    }
}

} // namespace

Window::Window() = default;

Window::~Window()
{
    close();
}

bool Window::open(const WindowSettings& settings, std::string& error)
{
    settings_ = settings;
    stage_ = PictureStage(settings.look);
    hold_sdl();
    holds_sdl_ = true;
    presenter_ = std::thread([this] { presenter_main(); });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return open_done_; });
    if (!opened_) {
        error = open_error_;
        lock.unlock();
        presenter_.join();
        holds_sdl_ = false;
        release_sdl();
        return false;
    }
    return true;
}

void Window::attach(pc::Machine* machine)
{
    machine_.store(machine);
}

namespace {

bool same_picture_size(const pc::Frame& a, const pc::Frame& b)
{
    return a.width == b.width && a.height == b.height && a.text_mode == b.text_mode &&
           a.line_repeat == b.line_repeat &&
           a.pixels.size() == b.pixels.size() && !a.pixels.empty();
}

// Copies rows first..last of from over to's (of the same size), counting
// in to_first..to_last those that were not the same already.
void take_rows(const pc::Frame& from, pc::Frame& to, int first, int last, int& to_first, int& to_last)
{
    const size_t row = static_cast<size_t>(from.width);
    for (int y = std::max(first, 0); y <= std::min(last, from.height - 1); ++y) {
        const uint32_t* src = from.pixels.data() + static_cast<size_t>(y) * row;
        uint32_t* dst = to.pixels.data() + static_cast<size_t>(y) * row;
        if (std::memcmp(src, dst, row * sizeof(uint32_t)) == 0) continue;
        std::memcpy(dst, src, row * sizeof(uint32_t));
        to_first = std::min(to_first, y);
        to_last = std::max(to_last, y);
    }
}

// Rows first..last of a to b, which are pictures of one size: widens
// to_first..to_last by those that differ.
void compare_rows(const pc::Frame& a, const pc::Frame& b, int first, int last, int& to_first, int& to_last)
{
    const size_t row = static_cast<size_t>(a.width);
    for (int y = std::max(first, 0); y <= std::min(last, a.height - 1); ++y) {
        const size_t at = static_cast<size_t>(y) * row;
        if (std::memcmp(a.pixels.data() + at, b.pixels.data() + at, row * sizeof(uint32_t)) == 0) continue;
        to_first = std::min(to_first, y);
        to_last = std::max(to_last, y);
    }
}

// The frame's shape and time, without its pixels.
void take_shape(const pc::Frame& from, pc::Frame& to)
{
    to.width = from.width;
    to.height = from.height;
    to.text_mode = from.text_mode;
    to.line_repeat = from.line_repeat;
    to.number = from.number;
    to.time = from.time;
    to.refresh_hz = from.refresh_hz;
}

} // namespace

void Window::on_frame(const pc::Frame& frame)
{
    frames_.fetch_add(1, std::memory_order_relaxed);
    // The picture going out becomes the frame's by the rows changed since
    // the frame it held; the newest picture wins.
    rows_.fill(frame, outgoing_.shot);
    outgoing_.beam_lines = -1;
    mailbox_.send_newest(outgoing_);

    std::vector<uint16_t> keys;
    {
        std::lock_guard lock(keys_mutex_);
        keys.swap(keys_);
    }
    if (pc::Machine* m = machine_.load(); m && !keys.empty())
        for (uint16_t word : keys) m->keyboard().press(word);
}

// Puts the beam's first lines (all of taken's when it is a whole picture of
// the frame before) into the picture going out, which is then no frame's.
void Window::send_beam(const pc::Frame& frame, int lines, int taken)
{
    pc::Frame& picture = outgoing_.shot.picture;
    picture.pixels.resize(frame.pixels.size());
    take_shape(frame, picture);
    std::copy_n(frame.pixels.begin(), static_cast<size_t>(lines) * static_cast<size_t>(frame.width),
                picture.pixels.begin());
    outgoing_.shot.serial = FramePicture::NO_PICTURE;
    outgoing_.beam_lines = taken;
    mailbox_.send_newest(outgoing_);
}

void Window::show_beam(const pc::Frame& frame, int lines)
{
    lines = std::clamp(lines, 0, frame.height);
    send_beam(frame, lines, lines);
    // A presenter two pictures behind: the beam took the place of the newest
    // frame, which came back. That frame is the one below the beam, so the
    // beam goes over it and the two take the beam's place whole.
    const FramePicture& back = outgoing_.shot;
    if (outgoing_.beam_lines < 0 && back.serial == rows_.last_serial() && back.width == frame.width &&
        back.height == frame.height && back.picture.text_mode == frame.text_mode)
        send_beam(frame, lines, frame.height);
}

void Window::wait_after_end(bool exit_at_end, const std::atomic<int>* interrupted)
{
    std::unique_lock lock(mutex_);
    if (!presenter_.joinable()) return;
    ended_ = true;
    wake_.notify_all();
    if (exit_at_end) return;
    const int signals = interrupted ? interrupted->load() : 0;
    while (!dismissed_ && !quit_ && !(interrupted && interrupted->load() != signals))
        wake_.wait_for(lock, std::chrono::milliseconds(50));
}

void Window::close()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    mailbox_.close(); // wakes the presenter
    if (presenter_.joinable()) presenter_.join();
    if (holds_sdl_) {
        holds_sdl_ = false;
        release_sdl();
    }
}

Window::Stats Window::stats() const
{
    Stats s;
    s.frames = frames_.load();
    s.presents = presents_.load();
    s.presenter_cpu_seconds = presenter_cpu_.load();
    s.renderer = renderer_name_;
    s.first_present_seconds = first_present_seconds_.load();
    return s;
}

namespace {

// What the display offers, asked once before the window is made.
struct DisplayOffer {
    // Hardware rendering for an OpenGL renderer. Without it (Xvfb, a VNC or
    // remote X server, a machine without a GPU) OpenGL is a software
    // rasteriser that costs tens of megabytes and a thread per core to
    // start, and draws slower than the window's own framebuffer.
    bool gpu = true;
    // A window manager, which makes a window fullscreen when asked. With
    // none, the window makes itself as large as the screen.
    bool window_manager = true;
};

// An X server offers direct rendering through its DRI3 or DRI2 extension
// (the open drivers) or NV-GLX (NVIDIA's); a window manager that follows
// the common window-manager hints names its check window on the root.
DisplayOffer x11_display_offer()
{
    DisplayOffer offer;
    Display* x = XOpenDisplay(nullptr);
    if (!x) return offer;
    int opcode = 0, first_event = 0, first_error = 0;
    offer.gpu = XQueryExtension(x, "DRI3", &opcode, &first_event, &first_error) ||
                XQueryExtension(x, "DRI2", &opcode, &first_event, &first_error) ||
                XQueryExtension(x, "NV-GLX", &opcode, &first_event, &first_error);
    offer.window_manager = false;
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            offer.window_manager = type == XA_WINDOW && count == 1;
            XFree(data);
        }
    }
    XCloseDisplay(x);
    return offer;
}

} // namespace

// SDL's video side, on a display that shows something: false, with the
// reason, when there is none. driver: SDL's video driver.
bool Window::start_video(std::string& driver, std::string& error)
{
    // The runner handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // The framebuffer path draws into the window's own pixels (shared
    // memory on X11), not through another OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // No X11 or Wayland display named and no SDL driver asked for: nothing
    // to open a window on (and no need to let SDL try and complain).
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!(x11 && *x11) && !(wayland && *wayland) && !(asked && *asked)) {
        error = "no X11 or Wayland display: DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    // SDL falls back to drivers that show nothing; unless asked for by
    // name (SDL_VIDEODRIVER), they mean there is no display.
    driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && !(wanted && driver == wanted)) {
        error = "no X11 or Wayland display";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

// The window's size: --window-size, or --scale steps (the largest that
// leaves room on the desktop when none is given), fitted to the desktop's
// usable part when it is larger.
Size Window::window_size(const SDL_Rect& usable, bool have_desktop) const
{
    int width = settings_.width, height = settings_.height;
    if (width == 0) {
        int scale = settings_.scale;
        if (scale == 0) {
            scale = std::max(1, std::min(usable.w * DESKTOP_WIDTH_PERCENT / 100 / BASE_WIDTH,
                                         usable.h * DESKTOP_HEIGHT_PERCENT / 100 / BASE_HEIGHT));
        } else if (have_desktop && (BASE_WIDTH * scale > usable.w || BASE_HEIGHT * scale > usable.h)) {
            // A window larger than the desktop opens partly off screen.
            const int fits = std::max(1, std::min(usable.w / BASE_WIDTH, usable.h / BASE_HEIGHT));
            if (!settings_.quiet)
                std::fprintf(stderr, "%s: --scale %d (%dx%d) does not fit the desktop (%dx%d usable): --scale %d (%dx%d)\n",
                             settings_.program.c_str(), scale, BASE_WIDTH * scale, BASE_HEIGHT * scale, usable.w,
                             usable.h, fits, BASE_WIDTH * fits, BASE_HEIGHT * fits);
            scale = fits;
        }
        return {BASE_WIDTH * scale, BASE_HEIGHT * scale};
    }
    if (have_desktop && (width > usable.w || height > usable.h)) {
        const int fit_w = std::max(BASE_WIDTH, std::min(width, usable.w));
        const int fit_h = std::max(BASE_HEIGHT, std::min(height, usable.h));
        if (!settings_.quiet)
            std::fprintf(stderr, "%s: a %dx%d window does not fit the desktop (%dx%d usable): %dx%d\n",
                         settings_.program.c_str(), width, height, usable.w, usable.h, fit_w, fit_h);
        return {fit_w, fit_h};
    }
    return {width, height};
}

// The window itself, made as an OpenGL window when a renderer is to draw
// into it (use_renderer is cleared when the display has no OpenGL at all).
bool Window::make_window(bool& use_renderer, bool named_renderer, std::string& error)
{
    SDL_Rect desktop{0, 0, 2 * BASE_WIDTH, 2 * BASE_HEIGHT};
    SDL_Rect usable = desktop;
    const bool have_desktop = SDL_GetDisplayBounds(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) usable = desktop;
    const Size size = window_size(usable, have_desktop);
    int width = size.width, height = size.height;

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // An OpenGL renderer needs an OpenGL window; made as one from the
    // start, SDL need not make it again when the renderer comes.
    if (use_renderer && !named_renderer) flags |= SDL_WINDOW_OPENGL;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    windowed_ = SDL_Rect{desktop.x + (desktop.w - width) / 2, desktop.y + (desktop.h - height) / 2, width, height};
    if (settings_.fullscreen && own_fullscreen_) {
        x = desktop.x;
        y = desktop.y;
        width = desktop.w;
        height = desktop.h;
    } else if (settings_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    fullscreen_ = settings_.fullscreen;
    window_ = SDL_CreateWindow(settings_.title.c_str(), x, y, width, height, flags);
    if (!window_ && (flags & SDL_WINDOW_OPENGL)) {
        // No OpenGL at all for this display: the framebuffer it is.
        flags &= ~static_cast<Uint32>(SDL_WINDOW_OPENGL);
        use_renderer = false;
        window_ = SDL_CreateWindow(settings_.title.c_str(), x, y, width, height, flags);
    }
    if (!window_) {
        error = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, BASE_WIDTH, BASE_HEIGHT);
    return true;
}

// The way to the screen: a renderer (not one on a software rasteriser),
// or the window's framebuffer.
bool Window::make_renderer(bool use_renderer, std::string& error)
{
    if (use_renderer) {
        Uint32 renderer_flags = 0;
        if (settings_.present == Present::host) renderer_flags |= SDL_RENDERER_PRESENTVSYNC;
        renderer_ = SDL_CreateRenderer(window_, -1, renderer_flags);
        // A display that claimed a GPU but gave a software rasteriser (no
        // driver for it on this side): the framebuffer draws faster.
        if (renderer_ && software_rasteriser()) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
    }
    if (renderer_) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        renderer_name_ = info.name ? info.name : "";
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return true;
    }
    if (!SDL_GetWindowSurface(window_)) {
        error = SDL_GetError();
        return false;
    }
    renderer_name_ = "window framebuffer";
    return true;
}

bool Window::create(std::string& error)
{
    std::string driver;
    if (!start_video(driver, error)) return false;
    // The way to the screen is chosen once, from what the display offers:
    // a renderer where there is a GPU (or the user names one in
    // SDL_RENDER_DRIVER), the window's framebuffer where there is none.
    const DisplayOffer offer = driver == "x11" ? x11_display_offer() : DisplayOffer{};
    const char* render_driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool named_renderer = render_driver && *render_driver;
    bool use_renderer = offer.gpu || named_renderer;
    own_fullscreen_ = !offer.window_manager;
    if (!make_window(use_renderer, named_renderer, error) || !make_renderer(use_renderer, error)) {
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (settings_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    return true;
}

void Window::presenter_main()
{
    pthread_setname_np(pthread_self(), "presenter");
    std::string error;
    const bool ok = create(error);
    {
        std::lock_guard lock(mutex_);
        opened_ = ok;
        open_error_ = error;
        open_done_ = true;
    }
    wake_.notify_all();
    if (!ok) {
        SDL_TLSCleanup();
        return;
    }

    bool ended_title = false;
    for (;;) {
        // Every picture waiting, in order: the newest is shown.
        bool have_frame = false;
        if (mailbox_.receive_for(incoming_, EVENT_POLL)) {
            do
                take_picture(incoming_);
            while (mailbox_.try_receive(incoming_));
            have_frame = true;
        }
        {
            std::unique_lock lock(mutex_);
            if (quit_) break;
            if (title_changed_ && !ended_) {
                lock.unlock();
                update_title();
                lock.lock();
            }
            if (ended_ && !ended_title) {
                ended_title = true;
                const std::string title = settings_.title + " (ended: press a key or close the window)";
                SDL_SetWindowTitle(window_, title.c_str());
            }
        }
        handle_events();
        if (have_frame || redraw_) render();
        {
            // ended_ is set by the program's thread: read under the lock.
            std::unique_lock lock(mutex_);
            if (ended_ && dismissed_) {
                // Nothing more to show; wait for close().
                wake_.wait(lock, [this] { return quit_; });
                break;
            }
        }
    }
    presenter_cpu_.store(thread_cpu_seconds());
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL keeps per-thread data (its error text) that it frees itself only
    // for its own threads.
    SDL_TLSCleanup();
}

// Makes the mailed picture the one shown. A frame's is swapped in (the
// one shown before goes back in its place, to go round again), and of the
// rows that may differ from it only those that do are redrawn: the rows
// the picture was brought up by when what it was brought up from is no
// newer than what was shown, else all. A beam's lines are copied over the
// picture shown (a new mode: over black), which is then no frame's, so the
// next frame is compared whole.
void Window::take_picture(Mailed& mailed)
{
    FramePicture& shot = mailed.shot;
    pc::Frame& picture = shot.picture;
    const bool same_size = same_picture_size(picture, shown_);
    if (!same_size) {
        shown_first_ = 0;
        shown_last_ = picture.height - 1;
    }
    if (mailed.beam_lines >= 0) {
        if (!same_size) shown_.pixels.assign(picture.pixels.size(), 0u);
        take_shape(picture, shown_);
        take_rows(picture, shown_, 0, mailed.beam_lines - 1, shown_first_, shown_last_);
        shown_serial_ = FramePicture::NO_PICTURE;
        return;
    }
    const bool rows_known = shot.since != FramePicture::NO_PICTURE && shown_serial_ != FramePicture::NO_PICTURE &&
                            shot.since <= shown_serial_;
    std::swap(picture, shown_);
    std::swap(shot.serial, shown_serial_);
    shot.width = picture.width;
    shot.height = picture.height;
    if (same_size)
        compare_rows(shown_, picture, rows_known ? shot.first : 0, rows_known ? shot.last : shown_.height - 1,
                     shown_first_, shown_last_);
}

void Window::handle_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
        case SDL_WINDOWEVENT:
            if (e.type == SDL_WINDOWEVENT && e.window.event != SDL_WINDOWEVENT_CLOSE) {
                redraw_ = true; // resized, exposed, ...
                break;
            }
            closed_.store(true);
            if (HostPause* pause = host_pause_.load()) pause->resume();
            if (pc::Machine* m = machine_.load()) m->request_break();
            {
                std::lock_guard lock(mutex_);
                dismissed_ = true;
            }
            wake_.notify_all();
            break;
        case SDL_KEYDOWN: {
            const SDL_Scancode key = e.key.keysym.scancode;
            const KeyModifiers mods = modifiers_of(e.key.keysym.mod);
            if (pause_key(key, mods, e.key.repeat != 0)) break;
            if ((key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12) && mods.shift && !mods.ctrl && !mods.alt) {
                if (volume_) {
                    const double gain = volume_->step(key == SDL_SCANCODE_F12 ? 1 : -1);
                    volume_note_ = "volume " + volume_text(gain);
                    update_title();
                }
                break;
            }
            if ((key == SDL_SCANCODE_RETURN && mods.alt) || key == SDL_SCANCODE_F11) {
                if (!e.key.repeat) toggle_fullscreen();
                break;
            }
            if (key == SDL_SCANCODE_F12) {
                if (!e.key.repeat) save_screenshot();
                break;
            }
            bool ended;
            {
                std::lock_guard lock(mutex_);
                ended = ended_;
                if (ended && !is_modifier(key)) dismissed_ = true;
            }
            if (ended) {
                wake_.notify_all();
                break;
            }
            if (is_break_key(key, mods)) {
                if (HostPause* pause = host_pause_.load()) pause->resume(); // the break must reach the program
                if (pc::Machine* m = machine_.load()) m->request_break();
                break;
            }
            // Pause (without Ctrl, which makes it a break) holds the program
            // in the keyboard BIOS until the next key.
            const auto word = key == SDL_SCANCODE_PAUSE ? std::optional<uint16_t>(pc::key::PAUSE) : bios_key(key, mods);
            if (word) {
                std::lock_guard lock(keys_mutex_);
                keys_.push_back(*word);
            }
            break;
        }
        default: break;
        }
    }
}

void Window::update_title()
{
    std::string title = settings_.title;
    {
        std::lock_guard lock(mutex_);
        title_changed_ = false;
        if (!pause_note_.empty()) title += " - " + pause_note_;
    }
    if (!volume_note_.empty()) title += " - " + volume_note_;
    SDL_SetWindowTitle(window_, title.c_str());
}

void Window::show_pause(const HostPause::Position& where)
{
    {
        std::lock_guard lock(mutex_);
        if (where.paused) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "paused at frame %llu, %.6f s, line %d (Space or Right: a retrace, Down: a scan line; "
                          "Menu or Ctrl+F11: go on)",
                          static_cast<unsigned long long>(where.frame), pc::ticks_to_seconds(where.ticks), where.line);
            pause_note_ = text;
        } else {
            pause_note_.clear();
        }
        title_changed_ = true;
    }
    wake_.notify_all();
}

// The host pause's keys: Menu (a key the PC's keyboard did not have) or
// Ctrl+F11 pause and go on; while paused, Space or Right steps a retrace
// and Down a scan line (held down: again and again), and no other key
// reaches the held program. True when the key was the pause's.
bool Window::pause_key(SDL_Scancode key, const KeyModifiers& mods, bool repeat)
{
    HostPause* pause = host_pause_.load();
    if (!pause) return false;
    if (key == SDL_SCANCODE_APPLICATION || (key == SDL_SCANCODE_F11 && mods.ctrl && !mods.alt && !mods.shift)) {
        if (repeat) return true;
        pause->toggle();
        if (!pause->paused()) show_pause({});
        return true;
    }
    if (!pause->paused()) return false;
    if (key == SDL_SCANCODE_SPACE || key == SDL_SCANCODE_RIGHT) pause->step_frame();
    else if (key == SDL_SCANCODE_DOWN) pause->step_line();
    return !is_break_key(key, mods); // a break still ends the run
}

void Window::toggle_fullscreen()
{
    if (own_fullscreen_) {
        // No window manager to ask: the window covers its screen itself,
        // and goes back to where and how large it was.
        if (!fullscreen_) {
            SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
            SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
            SDL_Rect screen{};
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) return;
            SDL_SetWindowPosition(window_, screen.x, screen.y);
            SDL_SetWindowSize(window_, screen.w, screen.h);
        } else {
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        }
    } else {
        // A window manager may take the window out of fullscreen itself: ask
        // SDL where it stands.
        fullscreen_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    fullscreen_ = !fullscreen_;
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    redraw_ = true;
}

void Window::save_screenshot()
{
    if (shown_.width <= 0 || shown_.pixels.empty()) return;
    std::string name;
    do {
        char text[64];
        std::snprintf(text, sizeof text, "%s-%04d.png", settings_.program.c_str(), ++screenshot_number_);
        name = text;
    } while (file_exists(name));
    std::string error;
    const Size size = aspect_size({shown_.width, shown_.height});
    if (write_png_aspect(name, shown_, error, settings_.look))
        std::fprintf(stderr, "screenshot: %s (%dx%d, frame %llu)\n", name.c_str(), size.width, size.height,
                     static_cast<unsigned long long>(shown_.number));
    else
        std::fprintf(stderr, "screenshot: %s\n", error.c_str());
}

bool Window::software_rasteriser() const
{
    // An OpenGL renderer on a software rasteriser (Mesa's llvmpipe under
    // Xvfb or without a GPU) costs far more than drawing into the window's
    // own framebuffer.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    const std::string name = info.name ? info.name : "";
    if (name == "software") return true;
    if (name.rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = get_string ? get_string(GL_RENDERER_NAME) : nullptr;
    const std::string gl = text ? reinterpret_cast<const char*>(text) : "";
    return gl.find("llvmpipe") != std::string::npos || gl.find("softpipe") != std::string::npos ||
           gl.find("Software") != std::string::npos || gl.find("swrast") != std::string::npos;
}

// The size the picture is drawn into: the renderer's output, or the
// window's framebuffer (surface). False when there is nothing to draw on.
bool Window::output_size(Size& out, SDL_Surface*& surface)
{
    surface = nullptr;
    if (renderer_) {
        SDL_GetRendererOutputSize(renderer_, &out.width, &out.height);
    } else {
        surface = SDL_GetWindowSurface(window_);
        if (!surface) return false;
        out = {surface->w, surface->h};
    }
    return out.width > 0 && out.height > 0;
}

// The picture's buffer (and the renderer's texture) at size; true when it
// is new, so that all of it must be drawn.
bool Window::resize_picture(Size size)
{
    if (size == texture_size_) return false;
    texture_size_ = size;
    picture_.assign(static_cast<size_t>(size.width) * size.height, 0);
    if (renderer_) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size.width,
                                     size.height);
    }
    return true;
}

void Window::render()
{
    const bool full_redraw = redraw_;
    redraw_ = false;
    Size out;
    SDL_Surface* surface = nullptr;
    if (!output_size(out, surface) || shown_.width <= 0) return;
    const Size source{shown_.width, shown_.height};
    const Placement place = window_placement(source, shown_.line_repeat, out, settings_.integer_scaling,
                                             renderer_ ? MAX_TEXTURE_SIDE : 0);
    bool full = resize_picture(place.shape.size);
    if (stage_.prepare(source, shown_.line_repeat, place.shape)) full = true;
    if (full_redraw || (surface && surface != drawn_surface_)) full = true;
    int first = std::max(shown_first_, 0), last = std::min(shown_last_, source.height - 1);
    if (full) {
        first = 0;
        last = source.height - 1;
    }
    shown_first_ = INT32_MAX;
    shown_last_ = -1;
    drawn_surface_ = surface;
    if (renderer_) present_texture(place.rect, first, last);
    else present_framebuffer(surface, place.rect, full, first, last);
    if (presents_.fetch_add(1, std::memory_order_relaxed) == 0)
        first_present_seconds_.store(seconds_since_process_start());
}

// Through the renderer: the rows that depend on source rows first..last
// are drawn into picture_ and sent to the texture, which the renderer
// scales into rect and presents.
void Window::present_texture(const Rect& rect, int first, int last)
{
    const Size size = texture_size_;
    int out_first = 0, out_last = -1;
    if (first <= last) stage_.draw(shown_.pixels.data(), first, last, picture_.data(), size.width, out_first, out_last);
    if (out_first <= out_last && texture_) {
        const SDL_Rect rows{0, out_first, size.width, out_last - out_first + 1};
        SDL_UpdateTexture(texture_, &rows, picture_.data() + static_cast<size_t>(out_first) * size.width,
                          size.width * static_cast<int>(sizeof(uint32_t)));
    }
    SDL_RenderClear(renderer_);
    const SDL_Rect dst{rect.x, rect.y, rect.width, rect.height};
    if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
}

// Into the window's framebuffer: only the changed rows are written and
// sent to the display. A framebuffer in the picture's own format takes the
// drawn rows directly; otherwise they go through picture_.
void Window::present_framebuffer(SDL_Surface* surface, const Rect& rect, bool full, int first, int last)
{
    const Size size = texture_size_;
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 &&
                        surface->pitch % static_cast<int>(sizeof(uint32_t)) == 0 && rect.x >= 0 && rect.y >= 0 &&
                        rect.x + rect.width <= surface->w && rect.y + rect.height <= surface->h;
    uint32_t* target = picture_.data();
    int pitch = size.width;
    if (direct) {
        if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        pitch = surface->pitch / static_cast<int>(sizeof(uint32_t));
        target = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(rect.y) * pitch + rect.x;
    }
    int out_first = 0, out_last = -1;
    if (first <= last) stage_.draw(shown_.pixels.data(), first, last, target, pitch, out_first, out_last);
    if (direct) {
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
        if (full) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            out_first = 0;
            out_last = size.height - 1;
        }
        if (out_first <= out_last) {
            SDL_Surface* rows = SDL_CreateRGBSurfaceWithFormatFrom(
                picture_.data() + static_cast<size_t>(out_first) * size.width, size.width, out_last - out_first + 1,
                32, size.width * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
            SDL_Rect dst{rect.x, rect.y + out_first, size.width, out_last - out_first + 1};
            SDL_BlitSurface(rows, nullptr, surface, &dst);
            SDL_FreeSurface(rows);
        }
    }
    if (full) {
        SDL_UpdateWindowSurface(window_);
    } else if (out_first <= out_last) {
        SDL_Rect dst{rect.x, rect.y + out_first, size.width, out_last - out_first + 1};
        SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
    }
}

} // namespace host

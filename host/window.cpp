#include "host/window.h"

#include <SDL2/SDL.h>

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/keymap.h"
#include "host/png_writer.h"
#include "pc/keyboard.h"

namespace host {

namespace {

constexpr int BASE_WIDTH = 320, BASE_HEIGHT = 240; // one --scale step
// The default window: the largest step that leaves room on the desktop.
constexpr int DESKTOP_WIDTH_PERCENT = 90, DESKTOP_HEIGHT_PERCENT = 85;
// How long the presenter waits for a frame before it looks at events again.
constexpr auto EVENT_POLL = std::chrono::milliseconds(15);

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool file_exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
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
    presenter_ = std::thread([this] { presenter_main(); });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return open_done_; });
    if (!opened_) {
        error = open_error_;
        lock.unlock();
        presenter_.join();
        return false;
    }
    return true;
}

void Window::attach(pc::Machine* machine)
{
    machine_.store(machine);
}

namespace {

// Rows first..last of one picture into another of the same size.
void copy_rows(const pc::Frame& from, pc::Frame& to, int first, int last)
{
    if (first > last) return;
    const size_t offset = static_cast<size_t>(first) * static_cast<size_t>(from.width);
    const size_t count = static_cast<size_t>(last - first + 1) * static_cast<size_t>(from.width);
    std::copy_n(from.pixels.begin() + static_cast<ptrdiff_t>(offset), count,
                to.pixels.begin() + static_cast<ptrdiff_t>(offset));
}

bool same_picture_size(const pc::Frame& a, const pc::Frame& b)
{
    return a.width == b.width && a.height == b.height && a.text_mode == b.text_mode &&
           a.pixels.size() == b.pixels.size() && !a.pixels.empty();
}

} // namespace

void Window::on_frame(const pc::Frame& frame)
{
    frames_.fetch_add(1, std::memory_order_relaxed);
    {
        // The mailbox always holds the newest picture: only the rows the
        // machine says may have changed are copied into it.
        std::lock_guard lock(mutex_);
        int first = std::max(frame.changed_first, 0);
        int last = std::min(frame.changed_last, frame.height - 1);
        if (!same_picture_size(mailbox_, frame)) {
            mailbox_.width = frame.width;
            mailbox_.height = frame.height;
            mailbox_.text_mode = frame.text_mode;
            mailbox_.pixels.resize(frame.pixels.size());
            first = 0;
            last = frame.height - 1;
        }
        copy_rows(frame, mailbox_, first, last);
        if (first <= last) {
            mailbox_first_ = std::min(mailbox_first_, first);
            mailbox_last_ = std::max(mailbox_last_, last);
        }
        mailbox_.number = frame.number;
        mailbox_.time = frame.time;
        mailbox_.refresh_hz = frame.refresh_hz;
        mailbox_full_ = true;
    }
    wake_.notify_one();

    std::vector<uint16_t> keys;
    {
        std::lock_guard lock(keys_mutex_);
        keys.swap(keys_);
    }
    if (pc::Machine* m = machine_.load(); m && !keys.empty())
        for (uint16_t word : keys) m->keyboard().press(word);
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
    if (presenter_.joinable()) presenter_.join();
}

Window::Stats Window::stats() const
{
    Stats s;
    s.frames = frames_.load();
    s.presents = presents_.load();
    s.presenter_cpu_seconds = presenter_cpu_.load();
    s.renderer = renderer_name_;
    return s;
}

bool Window::create(std::string& error)
{
    // The runner handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Without a GPU the window's framebuffer is drawn directly (see
    // software_rasteriser), not through another OpenGL texture.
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
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && !(wanted && driver == wanted)) {
        error = "no X11 or Wayland display";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    int width = settings_.width, height = settings_.height;
    if (width == 0) {
        int scale = settings_.scale;
        if (scale == 0) {
            SDL_Rect usable{0, 0, 2 * BASE_WIDTH, 2 * BASE_HEIGHT};
            SDL_GetDisplayUsableBounds(0, &usable);
            scale = std::max(1, std::min(usable.w * DESKTOP_WIDTH_PERCENT / 100 / BASE_WIDTH,
                                         usable.h * DESKTOP_HEIGHT_PERCENT / 100 / BASE_HEIGHT));
        }
        width = BASE_WIDTH * scale;
        height = BASE_HEIGHT * scale;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               flags);
    if (!window_) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowMinimumSize(window_, BASE_WIDTH, BASE_HEIGHT);
    Uint32 renderer_flags = 0;
    if (settings_.present == Present::host) renderer_flags |= SDL_RENDERER_PRESENTVSYNC;
    renderer_ = SDL_CreateRenderer(window_, -1, renderer_flags);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error = SDL_GetError();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (software_rasteriser()) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        renderer_name_ = "window framebuffer";
    } else {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        renderer_name_ = info.name ? info.name : "";
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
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
    if (!ok) return;

    bool ended_title = false;
    for (;;) {
        bool have_frame = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, EVENT_POLL, [this] { return mailbox_full_ || quit_; });
            if (quit_) break;
            if (mailbox_full_) {
                take_mailbox();
                have_frame = true;
            }
            if (ended_ && !ended_title) {
                ended_title = true;
                const std::string title = settings_.title + " (ended: press a key or close the window)";
                SDL_SetWindowTitle(window_, title.c_str());
            }
        }
        handle_events();
        if (have_frame || redraw_) render();
        if (ended_ && dismissed_) {
            // Nothing more to show; wait for close().
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_; });
            break;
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
}

// Brings shown_ up to the mailbox's picture (under the lock): the rows
// the machine marked since the last take, of which only those that really
// differ are copied and redrawn.
void Window::take_mailbox()
{
    if (!same_picture_size(shown_, mailbox_)) {
        shown_ = mailbox_;
        shown_first_ = 0;
        shown_last_ = shown_.height - 1;
    } else {
        const size_t row = static_cast<size_t>(shown_.width);
        for (int y = mailbox_first_; y <= mailbox_last_; ++y) {
            const uint32_t* from = mailbox_.pixels.data() + static_cast<size_t>(y) * row;
            uint32_t* to = shown_.pixels.data() + static_cast<size_t>(y) * row;
            if (std::memcmp(from, to, row * sizeof(uint32_t)) == 0) continue;
            std::memcpy(to, from, row * sizeof(uint32_t));
            shown_first_ = std::min(shown_first_, y);
            shown_last_ = std::max(shown_last_, y);
        }
    }
    shown_.number = mailbox_.number;
    shown_.time = mailbox_.time;
    shown_.refresh_hz = mailbox_.refresh_hz;
    mailbox_first_ = INT32_MAX;
    mailbox_last_ = -1;
    mailbox_full_ = false;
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
                if (pc::Machine* m = machine_.load()) m->request_break();
                break;
            }
            if (const auto word = bios_key(key, mods)) {
                std::lock_guard lock(keys_mutex_);
                keys_.push_back(*word);
            }
            break;
        }
        default: break;
        }
    }
}

void Window::toggle_fullscreen()
{
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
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
    if (write_png_aspect(name, shown_, error))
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

void Window::render()
{
    const bool full_redraw = redraw_;
    redraw_ = false;
    int out_w = 0, out_h = 0;
    SDL_Surface* surface = nullptr;
    if (renderer_) {
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    } else {
        surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        out_w = surface->w;
        out_h = surface->h;
    }
    if (shown_.width <= 0 || out_w <= 0 || out_h <= 0) return;
    const Size source{shown_.width, shown_.height};
    const Rect rect = settings_.integer_scaling ? fit_integer(source, {out_w, out_h}) : fit_4_3({out_w, out_h});
    Size wanted{rect.width, rect.height};
    if (renderer_ && (wanted.width > MAX_TEXTURE_SIDE || wanted.height > MAX_TEXTURE_SIDE)) {
        const double shrink = std::min(static_cast<double>(MAX_TEXTURE_SIDE) / wanted.width,
                                       static_cast<double>(MAX_TEXTURE_SIDE) / wanted.height);
        wanted = {static_cast<int>(wanted.width * shrink), static_cast<int>(wanted.height * shrink)};
    }
    bool full = full_redraw || !(wanted == texture_size_) || !(drawn_size_ == source) ||
                (surface && surface != drawn_surface_);
    if (!(wanted == texture_size_)) {
        texture_size_ = wanted;
        picture_.assign(static_cast<size_t>(wanted.width) * wanted.height, 0);
        if (renderer_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, wanted.width,
                                         wanted.height);
        }
    }
    scaler_.configure(source, wanted, settings_.integer_scaling);
    int first = std::max(shown_first_, 0), last = std::min(shown_last_, source.height - 1);
    if (full) {
        first = 0;
        last = source.height - 1;
    }
    shown_first_ = INT32_MAX;
    shown_last_ = -1;
    drawn_size_ = source;
    drawn_surface_ = surface;

    // The window's framebuffer in the picture's own format takes the
    // scaled rows directly; otherwise they go through picture_.
    const bool direct = surface && surface->format->format == SDL_PIXELFORMAT_RGB888 &&
                        surface->pitch % static_cast<int>(sizeof(uint32_t)) == 0 && rect.x >= 0 && rect.y >= 0 &&
                        rect.x + rect.width <= surface->w && rect.y + rect.height <= surface->h;
    uint32_t* target = picture_.data();
    int pitch = wanted.width;
    if (direct) {
        if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        pitch = surface->pitch / static_cast<int>(sizeof(uint32_t));
        target = static_cast<uint32_t*>(surface->pixels) + static_cast<size_t>(rect.y) * pitch + rect.x;
    }
    int out_first = 0, out_last = -1;
    if (first <= last) scaler_.scale_rows(shown_.pixels.data(), target, pitch, first, last, out_first, out_last);

    if (renderer_) {
        if (out_first <= out_last && texture_) {
            const SDL_Rect rows{0, out_first, wanted.width, out_last - out_first + 1};
            SDL_UpdateTexture(texture_, &rows, picture_.data() + static_cast<size_t>(out_first) * wanted.width,
                              wanted.width * static_cast<int>(sizeof(uint32_t)));
        }
        SDL_RenderClear(renderer_);
        const SDL_Rect dst{rect.x, rect.y, rect.width, rect.height};
        if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    } else {
        // Only the changed rows are written and sent to the display.
        if (direct) {
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else {
            if (full) {
                SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
                out_first = 0;
                out_last = wanted.height - 1;
            }
            if (out_first <= out_last) {
                SDL_Surface* rows = SDL_CreateRGBSurfaceWithFormatFrom(
                    picture_.data() + static_cast<size_t>(out_first) * wanted.width, wanted.width,
                    out_last - out_first + 1, 32, wanted.width * static_cast<int>(sizeof(uint32_t)),
                    SDL_PIXELFORMAT_RGB888);
                SDL_Rect dst{rect.x, rect.y + out_first, wanted.width, out_last - out_first + 1};
                SDL_BlitSurface(rows, nullptr, surface, &dst);
                SDL_FreeSurface(rows);
            }
        }
        if (full) {
            SDL_UpdateWindowSurface(window_);
        } else if (out_first <= out_last) {
            SDL_Rect dst{rect.x, rect.y + out_first, wanted.width, out_last - out_first + 1};
            SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
        }
    }
    presents_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace host

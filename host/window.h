// window.h - the machine's screen in a window (SDL2), and its keyboard.
//
// Threads: the program runs on the main thread and hands each frame to
// on_frame at its vertical retrace. A presenter thread owns everything of
// SDL's video side (the window, the renderer, the event queue): it takes
// the newest frame from the mailbox, scales it and presents it, and
// turns host events into keys and breaks. So the emulation never waits for
// the display, and the display is never held up by the emulation.
//
// Presentation:
//   host (default)  the renderer waits for the display's vertical blank; at
//                   each refresh the newest frame is shown. A 70.086 Hz
//                   program on a 60 Hz display shows 60 of its 70 frames a
//                   second and runs at its own speed; on a 70 Hz or
//                   variable-refresh display every frame shows.
//   machine         no wait for the display: every frame is shown when the
//                   machine makes it (tearing where the display's refresh
//                   differs).
//
// Picture: the largest 4:3 rectangle in the window (black borders), sharp
// scaling in the look asked for, both by the picture stage
// (picture_stage.h); with integer_scaling whole factors only.
//
// Mailbox: a pc::BoundedQueue of MAILBOX_ITEMS whole pictures, sent with
// send_newest, so the emulation never waits and the newest picture wins.
// Only what changed travels: each frame marks the rows that may differ
// from the one before, and a picture going round is brought up to the new
// frame by copying only the rows changed since the frame it holds
// (frame_rows.h, the recorders' way too). The presenter swaps a frame's
// picture in as the one shown, compares only the rows that may differ from
// what it showed, and scales again only the output rows that depend on
// those that do (the scroller's band, not the whole screen). A picture of
// the beam (show_beam) is drawn over the one shown; the frame after it is
// compared whole.
// With a GPU the picture goes through an SDL renderer texture (at most
// MAX_TEXTURE_SIDE on a side; beyond that the renderer's linear filter
// makes the last step); without one (a software rasteriser, as under
// Xvfb) the changed rows are scaled straight into the window's
// framebuffer, which has no vertical-blank wait.
//
// Keys (keymap.h): every key the BIOS has a code for goes to the keyboard
// buffer, on the program thread at the next frame. Host keys, which the
// program does not see: Alt+Enter and F11 toggle fullscreen; F12 saves a
// screenshot (4:3, PNG, in the current directory, its name printed on
// standard error). Ctrl-C, Ctrl-Break and closing the window are a
// Ctrl-Break (Machine::request_break).
//
// After the program's end the window keeps its last picture, titled as
// ended, until a key is pressed or the window is closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL_rect.h>

#include "host/frame_rows.h"
#include "host/host_pause.h"
#include "host/keymap.h"
#include "host/options.h"
#include "host/picture_stage.h"
#include "pc/bounded_queue.h"
#include "pc/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace host {

class Volume;

struct WindowSettings {
    std::string title;   // "intro"
    std::string program; // screenshot names: PROGRAM-0001.png, ...
    int scale = 0;       // 320 x 240 steps; 0: fit the desktop
    int width = 0, height = 0;
    bool fullscreen = false;
    bool integer_scaling = false;
    Present present = Present::host;
    Look look = Look::sharp;
    bool quiet = false;
};

class Window : public pc::FrameSink {
public:
    static constexpr int MAX_TEXTURE_SIDE = 2048;
    // Pictures the mailbox holds: a frame and a picture of the beam after
    // it both wait for a presenter that is behind.
    static constexpr size_t MAILBOX_ITEMS = 2;

    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window (on the presenter thread); false, with SDL's reason,
    // when there is no display.
    bool open(const WindowSettings& settings, std::string& error);
    // Keys and breaks go to this machine from now on.
    void attach(pc::Machine* machine);
    // The gain of the window's sound, which its volume keys turn (nullptr:
    // no keys for it). Set before the program runs; outlives the window.
    void set_volume(Volume* volume) { volume_ = volume; }
    // The host pause its keys work (nullptr: none). The program's thread.
    void set_host_pause(HostPause* pause) { host_pause_.store(pause); }
    // The machine was held or goes on: the title says where it stands.
    // Any thread.
    void show_pause(const HostPause::Position& where);

    void on_frame(const pc::Frame& frame) override;
    // The machine is held mid-frame: the window shows frame's first lines
    // (the lines the beam has drawn) over the rest of the picture it shows,
    // the frame before. The program's thread.
    void show_beam(const pc::Frame& frame, int lines);

    // The program has ended: waits until the user dismisses the window (a
    // key, or closing it) or interrupted (a signal count) goes up; returns
    // at once when exit_at_end is set.
    void wait_after_end(bool exit_at_end, const std::atomic<int>* interrupted = nullptr);
    void close();

    bool closed_by_user() const { return closed_.load(); }
    struct Stats {
        uint64_t frames = 0;   // handed over by the machine
        uint64_t presents = 0; // shown
        double presenter_cpu_seconds = 0;
        std::string renderer; // the SDL renderer's name, or "window framebuffer"
        // From the process's start to the first picture shown (0: none yet).
        double first_present_seconds = 0;
    };
    Stats stats() const;

private:
    void presenter_main();
    bool create(std::string& error);
    bool start_video(std::string& driver, std::string& error);
    Size window_size(const SDL_Rect& usable, bool have_desktop) const;
    bool make_window(bool& use_renderer, bool named_renderer, std::string& error);
    bool make_renderer(bool use_renderer, std::string& error);
    void handle_events();
    void render();
    bool output_size(Size& out, SDL_Surface*& surface);
    bool resize_picture(Size size);
    void present_texture(const Rect& rect, int first, int last);
    void present_framebuffer(SDL_Surface* surface, const Rect& rect, bool full, int first, int last);
    // A picture in the mailbox: a frame's whole picture, or (beam_lines >= 0)
    // one whose first beam_lines rows are the beam's, to go over the one
    // shown.
    struct Mailed {
        FramePicture shot;
        int beam_lines = -1;
    };
    void send_beam(const pc::Frame& frame, int lines, int taken);
    void take_picture(Mailed& mailed);
    bool software_rasteriser() const;
    void save_screenshot();
    void toggle_fullscreen();
    void update_title();
    bool pause_key(SDL_Scancode key, const KeyModifiers& mods, bool repeat);

    WindowSettings settings_;
    std::thread presenter_;
    bool holds_sdl_ = false; // a reference on SDL (sdl_library.h), open to close
    std::atomic<pc::Machine*> machine_{nullptr};

    // Mailbox (program thread -> presenter): the queue, the program side's
    // picture being filled and the rows the frames sent changed.
    pc::BoundedQueue<Mailed> mailbox_{MAILBOX_ITEMS};
    Mailed outgoing_;
    FrameRows rows_{4 * MAILBOX_ITEMS + 4}; // more than the pictures that go round

    // The window's state (supervisor and presenter).
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool ended_ = false;
    bool dismissed_ = false;
    bool opened_ = false;
    std::string open_error_;
    bool open_done_ = false;

    // Keys (presenter -> program thread).
    std::mutex keys_mutex_;
    std::vector<uint16_t> keys_;

    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> frames_{0}, presents_{0};
    std::atomic<double> presenter_cpu_{0};
    std::atomic<double> first_present_seconds_{0};

    // Presenter thread only.
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::string renderer_name_;
    bool own_fullscreen_ = false; // no window manager: fullscreen is the window's own size
    bool fullscreen_ = false;
    SDL_Rect windowed_{};         // where the window goes back to from fullscreen
    Mailed incoming_;  // the presenter's side of the mailbox
    pc::Frame shown_; // the picture on screen (and for F12)
    uint64_t shown_serial_ = FramePicture::NO_PICTURE; // the frame it is (none: a beam's over another)
    int shown_first_ = INT32_MAX, shown_last_ = -1; // its rows not yet drawn
    SDL_Surface* drawn_surface_ = nullptr; // the window framebuffer drawn into last
    PictureStage stage_; // the picture's shape and look (set up in open)
    Size texture_size_;
    std::vector<uint32_t> picture_; // the scaled picture (texture_size_)
    bool redraw_ = false;
    int screenshot_number_ = 0;
    Volume* volume_ = nullptr;
    std::atomic<HostPause*> host_pause_{nullptr};
    std::string volume_note_; // in the title: the volume just set
    std::string pause_note_;  // in the title: where the paused machine stands (under mutex_)
    bool title_changed_ = false; // pause_note_ changed (under mutex_)
};

} // namespace host

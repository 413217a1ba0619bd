// pc/ is the machine: an emulated PC with a VGA adapter (pc/vga/, one unit
// per file), the timer, the keyboard, an AdLib card, the video and keyboard
// BIOS and DOS, one device per file, and the machine's side of the seam
// (seam.cpp implements dos/dos.h). Programs never see it; the host drives
// it. This header puts it together.
//
// machine.h - the emulated PC: the clock, the bus, the interrupt unit, the
// devices, and the program running on them.
//
// The machine runs a DOS-style program (a C++ function written against
// dos/dos.h) on the calling thread. The program's bus accesses advance the
// virtual clock; as the clock passes an event (a vertical retrace, a timer
// tick, a scripted key, a screenshot) the machine handles it there, between
// two accesses, on the same thread. Frames go to the frame sinks at every
// vertical retrace, audio to the audio sinks as it is made.
//
// The parts: the scheduler (scheduler.h: the clock, timed devices, the next
// event, pacing through the host's Pacer), the interrupt unit
// (interrupts.h: vectors, built-in and program handlers, firmware depth),
// the bus (bus.h) and the devices. The machine puts them together and adds
// what joins them: the run of a program, the Ctrl-Break and the exit, frame
// counting and the fan-out to the sinks. Each device is handed the parts it
// uses (the bus, the scheduler, the interrupt unit, the fan-out of
// fanout.h, the keyboard's ProgramControl), not the machine; time and
// interrupts are reached through scheduler() and interrupts().
//
// Pacing:
// - fast: time moves only by the program's bus traffic and its waits; a
//   wait (a status poll that would not change, a key read with no key)
//   jumps to the next edge. Deterministic; as fast as the host allows.
// - real time: the same, but the host's Pacer holds the clock back to the
//   host's monotonic clock: at each frame (and at least every 20 ms), so a
//   waiting program costs no CPU. Between two frames the program may run
//   ahead of the host; nothing the host sees or hears leaves between them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/fanout.h"
#include "pc/frame.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/machine_config.h"
#include "pc/program.h"
#include "pc/scheduler.h"

namespace pc {

class Vga;
class VideoBios;
class Pit;
class Dos;
class AdlibCard;

// abandoned: the program's thread stopped for good (it crashed, or never
// came back to the machine) and the host ended the run (end_abandoned).
enum class EndedBy { running, program, break_key, abandoned };

class Machine final : public FrameOutput, public SoundOutput, public ProgramControl {
public:
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the calling thread's program runs on (for dos/dos.h).
    static Machine& current() { return *current_; }
    static Machine* current_or_null() { return current_; }

    // Runs program to its end on this thread: its return value, or the code
    // given to dos_exit, is the exit code (low 8 bits). args are the words
    // of the DOS command tail.
    int run(const ProgramMain& program, const std::vector<std::string>& args = {},
            const std::string& program_name = "PROGRAM.EXE");

    // --- the parts ---------------------------------------------------------
    Scheduler& scheduler() { return scheduler_; }
    const Scheduler& scheduler() const { return scheduler_; }
    Interrupts& interrupts() { return interrupts_; }
    const Interrupts& interrupts() const { return interrupts_; }

    // --- time ---------------------------------------------------------------
    // The clock (the scheduler's, as a shorthand: nearly every caller asks).
    ticks_t now() const { return scheduler_.now(); }
    // Host-scheduled work on the virtual clock (scripted keys, screenshots,
    // the end of a headless run). Runs on the program's thread at tick t.
    void schedule(ticks_t t, std::function<void()> work) { scheduler_.schedule(t, std::move(work)); }
    // Host work at a frame count: runs when frames() reaches n, right after
    // the retrace that ends frame n - 1.
    void schedule_frame(uint64_t n, std::function<void()> work);
    // True when nothing can ever reach the program from outside: fast
    // pacing and no host work left but background work. A program that
    // then waits for a key would wait forever; the keyboard BIOS treats it
    // as a break.
    bool input_exhausted() const override
    {
        return config_.pacing == Pacing::fast && !scheduler_.has_input_work() && frame_work_.empty();
    }

    // --- break and exit -------------------------------------------------------
    // Asks for a Ctrl-Break (from any thread: window close, SIGINT, the end
    // of a headless run). Delivered on the program's thread at its next
    // access, through the keyboard BIOS and the program's break hook.
    void request_break() override;
    // The keyboard BIOS's hold (the Pause key, keyboard.h): from the
    // program's next access on, the program's own flow waits until the
    // hold ends, while the clock, the frames and the hardware interrupts
    // go on. On the program's thread.
    void request_hold() override;
    void set_break_handler(break_fn handler) { break_handler_ = handler; }
    [[noreturn]] void exit_program(uint8_t code);
    // The program's thread is stopped for good inside run (parked by the
    // host after a crash, or in a loop that never comes back to the
    // machine): the calling thread takes its place and ends the run as run
    // would have, so that show_final_frame and the outputs can follow.
    void end_abandoned();
    EndedBy ended_by() const { return ended_by_; }
    int exit_code() const { return exit_code_; }
    bool running() const { return ended_by_ == EndedBy::running; }

    // --- devices ----------------------------------------------------------------
    const MachineConfig& config() const { return config_; }
    Bus& bus() { return bus_; }
    Trace& trace() { return bus_.trace(); }
    Vga& vga() { return *vga_; }
    const Vga& vga() const { return *vga_; }
    VideoBios& video_bios() { return *video_bios_; }
    Pit& pit() { return *pit_; }
    Keyboard& keyboard() { return *keyboard_; }
    Dos& dos() { return *dos_; }
    const Dos& dos() const { return *dos_; }
    const Keyboard& keyboard() const { return *keyboard_; }
    AdlibCard* adlib() { return adlib_.get(); } // nullptr when built without a card

    // --- output -------------------------------------------------------------------
    void add_frame_sink(FrameSink* sink) { frame_sinks_.push_back(sink); }
    void remove_frame_sink(FrameSink* sink);
    void add_audio_sink(AudioSink* sink) { audio_sinks_.push_back(sink); }
    void remove_audio_sink(AudioSink* sink);
    // Whether anyone listens: the AdLib card synthesises only then.
    bool audio_wanted() const override { return !audio_sinks_.empty(); }
    // Takes the frame's picture (the caller's buffer is swapped with the
    // previous frame's, which the caller overwrites: no copy per frame).
    void emit_frame(Frame& frame) override;
    void emit_audio(const int16_t* samples, size_t count) override;
    uint64_t frames() const override { return frames_; }
    const Frame& last_frame() const { return last_frame_; }
    // Whether anyone looks at frames: the VGA composes a picture at each
    // retrace only then. Tests that inspect last_frame() ask for them.
    bool frame_wanted() const override
    {
        if (want_frames_) return true;
        for (const FrameSink* s : frame_sinks_)
            if (s->wants_frames()) return true;
        return false;
    }
    void set_want_frames(bool want) { want_frames_ = want; }
    // The VGA calls emit_frame at each vertical retrace with the composed
    // picture when frame_wanted(), else count_frame(): either way frames()
    // advances by one and the audio is flushed up to now. In real-time
    // pacing both first wait for the host to reach the retrace at t.
    void count_frame(ticks_t t) override;

    // The frames shown so far at each refresh rate, in the order the rates
    // first came (frames counted or composed alike).
    struct RefreshFrames {
        ticks_t frame_ticks = 0;
        uint64_t frames = 0;
    };
    const std::vector<RefreshFrames>& frames_by_refresh() const { return frames_by_refresh_; }

    // After the program's end the monitor goes on showing the screen as the
    // program left it. This runs the adapter alone to its next vertical
    // retrace, so that screen is composed and handed to the frame sinks like
    // any other frame (and the sound up to it to the audio sinks): the
    // window, a recording and a screenshot end on what the program left,
    // also when it ended without waiting for another retrace (the frame in
    // progress is drawn again from its top: nothing changes any more, and
    // the screen as left is what the monitor goes on showing). No program
    // code runs: timer interrupts, timed host work and breaks are not
    // served; work scheduled at that frame's count runs as at any frame.
    void show_final_frame();

private:
    static inline constinit thread_local Machine* current_ = nullptr;
    static void make_current(Machine* machine); // and dos/dos.h's view of its memory

    void on_attention();
    void deliver_break();
    void hold_program();
    void end_program(); // what every end of a run resets
    MachineConfig config_;
    Scheduler scheduler_;
    Bus bus_;
    Interrupts interrupts_;
    std::unique_ptr<Vga> vga_;
    std::unique_ptr<VideoBios> video_bios_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<AdlibCard> adlib_;

    std::vector<std::pair<uint64_t, std::function<void()>>> frame_work_; // sorted by frame
    void run_frame_work();

    std::vector<FrameSink*> frame_sinks_;
    std::vector<AudioSink*> audio_sinks_;
    uint64_t frames_ = 0;
    Frame last_frame_;
    void tally_frame();
    std::vector<RefreshFrames> frames_by_refresh_;

    bool want_frames_ = false;

    break_fn break_handler_ = nullptr;
    bool in_break_ = false;
    // Attention is asked for a break (from any thread) or a hold (the
    // program's thread); each says which.
    std::atomic<bool> break_requested_{false};
    bool hold_requested_ = false;
    bool holding_ = false;
    bool break_ended_ = false; // the run is ending because of a break
    EndedBy ended_by_ = EndedBy::running;
    int exit_code_ = 0;
};

} // namespace pc

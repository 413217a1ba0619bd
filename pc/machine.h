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
// counting and the fan-out to the sinks. Its time and interrupt calls are
// the parts' own, handed through.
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
#include "pc/frame.h"
#include "pc/interrupts.h"
#include "pc/opl_core.h"
#include "pc/scheduler.h"
#include "pc/text_out.h"

namespace pc {

class Vga;
class VideoBios;
class Pit;
class Keyboard;
class Dos;
class AdlibCard;

enum class Pacing { fast, real_time };
// abandoned: the program's thread stopped for good (it crashed, or never
// came back to the machine) and the host ended the run (end_abandoned).
enum class EndedBy { running, program, break_key, abandoned };

struct MachineConfig {
    // Real-time pacing needs the host's pacer, which must outlive the
    // machine; without one the clock is not held back.
    Pacing pacing = Pacing::fast;
    Pacer* pacer = nullptr;
    bool adlib = true;
    OplCoreKind opl_core = OplCoreKind::nuked;
    uint32_t audio_rate_hz = 48'000;
    // The AdLib card's synthesis core on a thread of its own (adlib.h):
    // the same samples, a few frames later. For renders; a window's sound
    // keeps its latency without it.
    bool synthesis_thread = false;

    // Standard output: when stdout_is_console, DOS handle 1 is the console
    // device (text goes on the emulated screen and is echoed to console_out
    // as UTF-8, or as the program's bytes with raw_stdout); otherwise
    // handle 1 is a file (DOS redirection), whose bytes go to stdout_file,
    // and the screen stays empty. Bytes to a file are CP437 mapped to UTF-8
    // unless raw_stdout is set. The host provides both writers (empty:
    // none).
    bool stdout_is_console = true;
    TextOut console_out; // host terminal echo
    TextOut stdout_file;
    bool raw_stdout = false;

    // The video ROM's fonts, when not the built-in ones: the 8x8, 8x14 and
    // 8x16 fonts one after the other (rom_fonts.h), e.g. those another PC's
    // BIOS hands out, so that its pictures and ours can be compared. Empty:
    // the built-in fonts.
    std::vector<uint8_t> rom_fonts;

    // What the screen shows when a run starts (Dos::show_prompt): the DOS
    // prompt and the command line that started the program, as
    // "C:\\>INTRO\n". Empty: the blank screen of power-on.
    std::string start_screen;
};

// Thrown through the program's stack to end it (dos_exit, a break with no
// handler). Program code must not catch it.
struct ProgramExit {
    uint8_t code;
};

using ProgramMain = std::function<int(int argc, char** argv)>;

class Machine {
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
    Interrupts& interrupts() { return interrupts_; }

    // --- time (the scheduler's) ----------------------------------------------
    ticks_t now() const { return scheduler_.now(); }
    // The tick of the next event (or of a pending break: at once).
    ticks_t next_event() const { return scheduler_.next_event(); }
    // A program access costs dt: the clock moves on, and events that fall
    // due are handled.
    void charge(ticks_t dt) { scheduler_.charge(dt); }
    // Waits (jumps, in fast pacing) until tick t, handling events on the way.
    void wait_until(ticks_t t) { scheduler_.wait_until(t); }
    // Waits until the next event of any kind has been handled.
    void wait_next_event() { scheduler_.wait_next_event(); }
    // A device's next event changed: recompute when the next one falls.
    void reschedule() { scheduler_.reschedule(); }
    void add_timed_device(TimedDevice* device) { scheduler_.add_timed_device(device); }

    // Host-scheduled work on the virtual clock (scripted keys, screenshots,
    // the end of a headless run). Runs on the program's thread at tick t.
    void schedule(ticks_t t, std::function<void()> work) { scheduler_.schedule(t, std::move(work)); }
    // Host work at a frame count: runs when frames() reaches n, right after
    // the retrace that ends frame n - 1.
    void schedule_frame(uint64_t n, std::function<void()> work);
    // Host work that brings the program nothing (a progress bar, the end of
    // a headless run that waits for the program's last input): it does not
    // count as input to come for input_exhausted().
    void schedule_background(ticks_t t, std::function<void()> work)
    {
        scheduler_.schedule_background(t, std::move(work));
    }
    // True when nothing can ever reach the program from outside: fast
    // pacing and no host work left but background work. A program that
    // then waits for a key would wait forever; the keyboard BIOS treats it
    // as a break.
    bool input_exhausted() const
    {
        return config_.pacing == Pacing::fast && !scheduler_.has_input_work() && frame_work_.empty();
    }

    // --- interrupts (the interrupt unit's) -------------------------------------
    // INT n from the program (dos/dos.h intcall), or from a BIOS handler.
    void interrupt(uint8_t n, regs16& r) { interrupts_.interrupt(n, r); }
    // A built-in (BIOS or DOS) handler for vector n; the vector table then
    // points at its ROM stub until a program changes it.
    using BuiltinHandler = Interrupts::BuiltinHandler;
    void set_builtin(uint8_t n, BuiltinHandler handler) { interrupts_.set_builtin(n, std::move(handler)); }
    // A hardware interrupt (IRQ): the vector is called with the program's
    // registers untouched.
    void hardware_interrupt(uint8_t n) { interrupts_.hardware_interrupt(n); }
    bool in_interrupt() const { return interrupts_.in_interrupt(); }
    // Native program handlers (dos/dos.h isr_far / isr_call).
    far_ptr isr_address(isr_fn fn) { return interrupts_.isr_address(fn); }
    void call_vector_value(far_ptr value, regs16& r) { interrupts_.call_vector_value(value, r); }
    far_ptr vector(uint8_t n) const { return interrupts_.vector(n); }
    void set_vector(uint8_t n, far_ptr value) { interrupts_.set_vector(n, value); }

    // --- break and exit -------------------------------------------------------
    // Asks for a Ctrl-Break (from any thread: window close, SIGINT, the end
    // of a headless run). Delivered on the program's thread at its next
    // access, through the keyboard BIOS and the program's break hook.
    void request_break();
    // The keyboard BIOS's hold (the Pause key, keyboard.h): from the
    // program's next access on, the program's own flow waits until the
    // hold ends, while the clock, the frames and the hardware interrupts
    // go on. On the program's thread.
    void request_hold();
    void set_break_handler(break_fn handler) { break_handler_ = handler; }
    [[noreturn]] void exit_program(uint8_t code);
    // The program's thread is stopped for good inside run (parked by the
    // host after a crash, or in a loop that never comes back to the
    // machine): the calling thread takes its place and ends the run as run
    // would have, so that show_final_frame and the outputs can follow.
    void end_abandoned();
    // Moves at every call of the program and every event (Scheduler::progress).
    uint64_t progress() const { return scheduler_.progress(); }
    // The program's thread is handing a frame or sound to the sinks
    // (Scheduler::in_host_work): held by the host, not stuck.
    bool in_host_work() const { return scheduler_.in_host_work(); }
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
    bool audio_wanted() const { return !audio_sinks_.empty(); }
    // Takes the frame's picture (the caller's buffer is swapped with the
    // previous frame's, which the caller overwrites: no copy per frame).
    void emit_frame(Frame& frame);
    void emit_audio(const int16_t* samples, size_t count);
    // Called by the VGA at each vertical retrace after the frame went out.
    uint64_t frames() const { return frames_; }
    const Frame& last_frame() const { return last_frame_; }
    // Whether anyone looks at frames: the VGA composes a picture at each
    // retrace only then. Tests that inspect last_frame() ask for them.
    bool frame_wanted() const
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
    void count_frame(ticks_t t);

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

    // Built-in handlers (BIOS, DOS) run as firmware: their bus accesses are
    // timed but are not listed in the program's trace.
    bool in_firmware() const { return interrupts_.in_firmware(); }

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

#include "pc/machine.h"

#include <algorithm>

#include "pc/adlib.h"
#include "pc/dos_kernel.h"
#include "hw.h"
#include "pc/keyboard.h"
#include "pc/pit.h"
#include "pc/vga/adapter.h"
#include "pc/video_bios.h"

namespace pc {

void Machine::make_current(Machine* machine)
{
    // The machine current until now takes its clock back from this thread's
    // view, and its held read (unless the view keeps them for the machine
    // coming in).
    if (current_ && current_ != machine && current_->scheduler_.clock_cell() == &dos_memory.clock_ticks) {
        current_->scheduler_.keep_clock_in(nullptr);
        current_->bus_.publish_held_read_in(nullptr);
    }
    current_ = machine;
    if (!machine) {
        dos_memory = dos_memory_view{};
        return;
    }
    const ticks_t now = machine->now();
    dos_memory = dos_memory_view{machine->bus_.ram(),
                                 &machine->bus_.access_counter(),
                                 now,
                                 machine->scheduler_.next_event_cell(),
                                 MEMORY_ACCESS_TICKS,
                                 [] { Machine::current().scheduler_.charge(0); },
                                 dos_held_read{},
                                 IO_ACCESS_TICKS};
    machine->scheduler_.keep_clock_in(&dos_memory.clock_ticks);
    machine->bus_.publish_held_read_in(&dos_memory.held_read);
}

Machine::Machine(const MachineConfig& config)
    : config_(config), scheduler_(config.pacing == Pacing::real_time ? config.pacer : nullptr, [this] { on_attention(); }),
      bus_(scheduler_), interrupts_(bus_, scheduler_)
{
    bus_.attach_interrupts(&interrupts_);
    Machine* outer = current_;
    make_current(this); // devices may program the bus while they power on
    vga_ = std::make_unique<Vga>(bus_, scheduler_, *this);
    video_bios_ = std::make_unique<VideoBios>(bus_, interrupts_, config_.rom_fonts);
    pit_ = std::make_unique<Pit>(bus_, scheduler_, interrupts_);
    keyboard_ = std::make_unique<Keyboard>(bus_, scheduler_, interrupts_, *this);
    dos_ = std::make_unique<Dos>(bus_, scheduler_, interrupts_, *keyboard_, *video_bios_, *vga_, config_);
    if (config_.adlib) adlib_ = std::make_unique<AdlibCard>(bus_, scheduler_, *this, config_);

    // Power-on: the DOS prompt's screen, 80 x 25 colour text.
    {
        const ScopedDepth firmware = interrupts_.firmware_scope();
        video_bios_->set_mode(VIDEO_MODE_TEXT_80X25);
    }
    // Frames are counted from the end of power-on: the mode set's own
    // reprogramming is not part of any run.
    frames_ = 0;
    frames_by_refresh_.clear();
    make_current(outer);
    scheduler_.reschedule();
}

Machine::~Machine()
{
    if (current_ == this) make_current(nullptr); // its clock out of this thread's view
}

int Machine::run(const ProgramMain& program, const std::vector<std::string>& args,
                 const std::string& program_name)
{
    Machine* outer = current_;
    make_current(this);
    scheduler_.start_run();
    if (!config_.start_screen.empty()) dos_->show_prompt(config_.start_screen);
    // The screen a run starts from has been on the monitor for a while: the
    // frame in progress shows it from its top.
    vga_->redraw_frame();

    std::vector<std::string> words;
    words.push_back(program_name);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ended_by_ = EndedBy::running;
    try {
        const int rc = program(static_cast<int>(words.size()), argv.data());
        exit_code_ = rc & 0xFF;
        ended_by_ = EndedBy::program;
    } catch (const ProgramExit& e) {
        exit_code_ = e.code;
        ended_by_ = break_ended_ ? EndedBy::break_key : EndedBy::program;
    }
    end_program();
    make_current(outer);
    return exit_code_;
}

void Machine::end_program()
{
    in_break_ = false;
    break_ended_ = false;
    scheduler_.end_run();
    interrupts_.end_run();
    bus_.trace().flush();
    if (adlib_) adlib_->finish_audio();
}

void Machine::end_abandoned()
{
    make_current(this);
    ended_by_ = EndedBy::abandoned;
    end_program();
}

// ---------------------------------------------------------------------------
// Frame work
// ---------------------------------------------------------------------------

void Machine::schedule_frame(uint64_t n, std::function<void()> work)
{
    auto pos = std::upper_bound(frame_work_.begin(), frame_work_.end(), n,
                                [](uint64_t a, const auto& b) { return a < b.first; });
    frame_work_.insert(pos, {n, std::move(work)});
}

void Machine::run_frame_work()
{
    while (!frame_work_.empty() && frame_work_.front().first <= frames_) {
        auto work = std::move(frame_work_.front().second);
        frame_work_.erase(frame_work_.begin());
        work();
    }
}

// ---------------------------------------------------------------------------
// Break and exit
// ---------------------------------------------------------------------------

void Machine::request_break()
{
    break_requested_.store(true);
    scheduler_.request_attention();
}

void Machine::request_hold()
{
    hold_requested_ = true;
    scheduler_.request_attention();
}

// A break or a hold is taken between two accesses of the program itself,
// not inside a hardware interrupt's handler or the break hook (the request
// stays until the program is back).
void Machine::on_attention()
{
    // Inside a hold the hold's loop sees a break itself and ends first.
    if (interrupts_.in_interrupt() || in_break_ || holding_) return;
    scheduler_.clear_attention(); // before the flags: a request after this asks again
    if (hold_requested_ && !holding_) {
        hold_requested_ = false;
        hold_program();
    }
    if (break_requested_.exchange(false)) deliver_break();
}

// The program's flow stands where it was, as it does inside the keyboard
// interrupt's pause loop: time goes on from event to event, so frames are
// scanned out, the timer's interrupts reach the program's handlers, and
// keys arrive; the next key ends the hold (Keyboard::press). A break ends
// it too and is then delivered. When nothing can ever press a key (a
// headless run whose script is spent) the hold ends at once rather than
// never.
void Machine::hold_program()
{
    holding_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{holding_};
    while (keyboard_->held() && !break_requested_.load()) {
        if (input_exhausted()) {
            keyboard_->end_hold();
            break;
        }
        scheduler_.wait_next_event();
    }
    keyboard_->end_hold();
}

void Machine::deliver_break()
{
    scheduler_.clear_attention();
    keyboard_->ctrl_break();
    // DOS answers the break through INT 23h: the program's hook decides,
    // as program code.
    in_break_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{in_break_};
    const ScopedDepth program = interrupts_.program_scope();
    bool go_on = false;
    try {
        go_on = break_handler_ && break_handler_() != 0;
    } catch (const ProgramExit&) {
        break_ended_ = true; // the hook ended the program itself
        throw;
    }
    if (!go_on) {
        break_ended_ = true;
        throw ProgramExit{0};
    }
}

void Machine::exit_program(uint8_t code)
{
    throw ProgramExit{code};
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

void Machine::remove_frame_sink(FrameSink* sink)
{
    frame_sinks_.erase(std::remove(frame_sinks_.begin(), frame_sinks_.end(), sink), frame_sinks_.end());
}

void Machine::remove_audio_sink(AudioSink* sink)
{
    audio_sinks_.erase(std::remove(audio_sinks_.begin(), audio_sinks_.end(), sink), audio_sinks_.end());
}

void Machine::tally_frame()
{
    const ticks_t frame_ticks = vga_->frame_ticks();
    for (RefreshFrames& r : frames_by_refresh_)
        if (r.frame_ticks == frame_ticks) {
            ++r.frames;
            return;
        }
    frames_by_refresh_.push_back({frame_ticks, 1});
}

void Machine::show_final_frame()
{
    if (running()) return;
    vga_->redraw_frame();
    const uint64_t shown = frames_;
    // At most a frame start and the retrace after it lie ahead; a mode
    // programmed without a retrace has no next frame to show.
    for (int step = 0; step < 3 && frames_ == shown; ++step) {
        const ticks_t t = vga_->next_event_time();
        if (t == NEVER) break;
        scheduler_.advance_to(t);
        vga_->on_event(scheduler_.now());
    }
    // The frame took the sound up to it as at any frame; the rest of it, as
    // at the program's end.
    if (adlib_) adlib_->finish_audio();
}

namespace {

// Marks the program's thread as doing host work for as long as it lives.
class HostWork {
public:
    explicit HostWork(Scheduler& scheduler) : scheduler_(scheduler) { scheduler_.begin_host_work(); }
    ~HostWork() { scheduler_.end_host_work(); }
    HostWork(const HostWork&) = delete;
    HostWork& operator=(const HostWork&) = delete;

private:
    Scheduler& scheduler_;
};

} // namespace

void Machine::emit_frame(Frame& frame)
{
    const HostWork held(scheduler_);
    scheduler_.pace_to(frame.time);
    ++frames_;
    tally_frame();
    if (adlib_) adlib_->flush_audio();
    std::swap(last_frame_, frame);
    last_frame_.number = frames_ - 1;
    for (FrameSink* s : frame_sinks_) s->on_frame(last_frame_);
    run_frame_work();
}

void Machine::count_frame(ticks_t t)
{
    const HostWork held(scheduler_);
    scheduler_.pace_to(t);
    ++frames_;
    tally_frame();
    if (adlib_) adlib_->flush_audio();
    run_frame_work();
}

void Machine::emit_audio(const int16_t* samples, size_t count)
{
    const HostWork held(scheduler_);
    for (AudioSink* s : audio_sinks_) s->on_audio(samples, count, config_.audio_rate_hz);
}

} // namespace pc

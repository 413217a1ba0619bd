#include "pc/machine.h"

#include <algorithm>
#include <thread>

#include "pc/adlib.h"
#include "pc/dos_kernel.h"
#include "hw.h"
#include "pc/keyboard.h"
#include "pc/pit.h"
#include "pc/vga/adapter.h"
#include "pc/video_bios.h"

namespace pc {

namespace {

// Where the vector table points before a program changes it: one byte of
// system ROM per vector (an IRET), F000:E000h + n. Vectors with a built-in
// handler are answered by it; the others return at once.
constexpr uint16_t BIOS_SEGMENT = 0xF000;
constexpr uint16_t BIOS_STUB_BASE = 0xE000;
// The program's native handlers get far addresses E000:0000h, 0004h, ...
constexpr uint16_t ISR_SEGMENT = 0xE000;
constexpr uint16_t ISR_STRIDE = 4;

// In real-time pacing the clock may run this far ahead of the host before
// the machine sleeps.
constexpr ticks_t PACE_SLACK_TICKS = TICKS_PER_MICROSECOND * 500;
// The machine meets the host at every frame: what the host sees and hears
// leaves at frames, and keys arrive at them, so between two the program may
// run ahead. Without frames (no retrace programmed) it meets the host at
// least this often.
constexpr ticks_t PACE_INTERVAL_TICKS = TICKS_PER_MICROSECOND * 20'000;

// Host time and virtual time, for real-time pacing (to the nanosecond,
// which is all the host clock gives).
constexpr ticks_t TICKS_PER_NANOSECOND = TICKS_PER_MICROSECOND / 1000;
std::chrono::nanoseconds host_duration(ticks_t t)
{
    return std::chrono::nanoseconds(static_cast<int64_t>(t / TICKS_PER_NANOSECOND));
}

// Restores a counter or flag when the scope ends, also when a ProgramExit
// unwinds through it.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

void Machine::make_current(Machine* machine)
{
    current_ = machine;
    dos_memory = machine ? dos_memory_view{machine->bus_.ram(), &machine->bus_.access_counter()} : dos_memory_view{};
}

Machine::Machine(const MachineConfig& config)
    : config_(config), bus_(*this), builtins_(256), host_start_(std::chrono::steady_clock::now())
{
    // Vector table: every vector at its ROM stub.
    for (int n = 0; n < 256; ++n)
        set_vector(static_cast<uint8_t>(n), mk_far(BIOS_SEGMENT, static_cast<uint16_t>(BIOS_STUB_BASE + n)));
    for (int n = 0; n < 256; ++n) bus_.ram()[(BIOS_SEGMENT << 4) + BIOS_STUB_BASE + n] = 0xCF; // IRET

    Machine* outer = current_;
    make_current(this); // devices may program the bus while they power on
    vga_ = std::make_unique<Vga>(*this);
    video_bios_ = std::make_unique<VideoBios>(*this);
    pit_ = std::make_unique<Pit>(*this);
    keyboard_ = std::make_unique<Keyboard>(*this);
    dos_ = std::make_unique<Dos>(*this);
    if (config_.adlib) adlib_ = std::make_unique<AdlibCard>(*this);

    // Power-on: the DOS prompt's screen, 80 x 25 colour text.
    {
        DepthGuard firmware(firmware_depth_);
        video_bios_->set_mode(VIDEO_MODE_TEXT_80X25);
    }
    // Frames are counted from the end of power-on: the mode set's own
    // reprogramming is not part of any run.
    frames_ = 0;
    frames_by_refresh_.clear();
    make_current(outer);
    reschedule();
}

Machine::~Machine() = default;

int Machine::run(const ProgramMain& program, const std::vector<std::string>& args,
                 const std::string& program_name)
{
    Machine* outer = current_;
    make_current(this);
    host_start_ = std::chrono::steady_clock::now();
    const ticks_t start_ticks = now_;
    host_start_ -= host_duration(start_ticks);
    if (!config_.start_screen.empty()) dos_->show_prompt(config_.start_screen);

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
    in_break_ = false;
    break_ended_ = false;
    servicing_ = false;
    irq_depth_ = 0;
    firmware_depth_ = 0;
    if (adlib_) adlib_->finish_audio();
    make_current(outer);
    return exit_code_;
}

// ---------------------------------------------------------------------------
// Time and events
// ---------------------------------------------------------------------------

void Machine::add_timed_device(TimedDevice* device)
{
    timed_.push_back(device);
    reschedule();
}

void Machine::reschedule()
{
    ticks_t next = NEVER;
    for (TimedDevice* d : timed_) next = std::min(next, d->next_event_time());
    if (!scheduled_.empty()) next = std::min(next, scheduled_.front().time);
    if (break_requested_.load(std::memory_order_relaxed)) next = 0;
    next_event_ = next;
}

void Machine::schedule(ticks_t t, std::function<void()> work)
{
    insert_scheduled(Scheduled{t, schedule_seq_++, std::move(work), false});
}

void Machine::schedule_background(ticks_t t, std::function<void()> work)
{
    insert_scheduled(Scheduled{t, schedule_seq_++, std::move(work), true});
}

void Machine::insert_scheduled(Scheduled s)
{
    if (s.background) ++background_pending_;
    auto pos = std::upper_bound(scheduled_.begin(), scheduled_.end(), s, [](const Scheduled& a, const Scheduled& b) {
        return a.time < b.time || (a.time == b.time && a.seq < b.seq);
    });
    scheduled_.insert(pos, std::move(s));
    reschedule();
}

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

void Machine::pace_to(ticks_t t)
{
    paced_ = t;
    if (config_.pacing != Pacing::real_time) return;
    const auto host_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - host_start_)
                             .count();
    const ticks_t host_ticks = static_cast<ticks_t>(host_ns) * TICKS_PER_NANOSECOND;
    if (t <= host_ticks + PACE_SLACK_TICKS) return;
    const ticks_t ahead = t - host_ticks;
    std::this_thread::sleep_for(host_duration(ahead));
}

void Machine::service_events()
{
    if (servicing_) return; // events due inside a handler wait for it to end
    if (break_requested_.load(std::memory_order_relaxed) && irq_depth_ == 0 && !in_break_) {
        deliver_break();
    }
    servicing_ = true;
    struct Reset {
        Machine& m;
        ~Reset()
        {
            m.servicing_ = false;
            m.reschedule();
        }
    } reset{*this};

    for (;;) {
        // The earliest due source: scheduled host work first on a tie, so a
        // key scripted for a tick is in the buffer when that tick's frame
        // is made.
        ticks_t best = NEVER;
        TimedDevice* best_device = nullptr;
        if (!scheduled_.empty()) best = scheduled_.front().time;
        for (TimedDevice* d : timed_) {
            const ticks_t t = d->next_event_time();
            if (t < best) {
                best = t;
                best_device = d;
            }
        }
        if (best > now_) break;
        if (best >= paced_ + PACE_INTERVAL_TICKS) pace_to(best);
        if (best_device) {
            best_device->on_event(best);
        } else {
            Scheduled s = std::move(scheduled_.front());
            scheduled_.erase(scheduled_.begin());
            if (s.background) --background_pending_;
            s.work();
        }
    }
}

void Machine::wait_until(ticks_t t)
{
    while (now_ < t) {
        if (servicing_) { // inside a handler: time passes, events wait
            now_ = t;
            return;
        }
        // No pacing here: a wait jumps from edge to edge, and the clock is
        // held back to the host only before events (service_events), a
        // hundred or so times a second rather than at every edge.
        now_ = std::min(t, std::max(next_event_, now_ + 1));
        if (now_ >= next_event_) service_events();
    }
    if (now_ >= next_event_) service_events();
}

void Machine::wait_next_event()
{
    if (servicing_) return;
    const ticks_t target = std::max(next_event_, now_ + 1);
    if (target == NEVER) return;
    wait_until(target);
}

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

far_ptr Machine::vector(uint8_t n) const
{
    const uint8_t* v = bus_.ram() + 4u * n;
    return mk_far(static_cast<uint16_t>(v[2] | v[3] << 8), static_cast<uint16_t>(v[0] | v[1] << 8));
}

void Machine::set_vector(uint8_t n, far_ptr value)
{
    uint8_t* v = bus_.ram() + 4u * n;
    v[0] = lo(value.off);
    v[1] = hi(value.off);
    v[2] = lo(value.seg);
    v[3] = hi(value.seg);
}

void Machine::set_builtin(uint8_t n, BuiltinHandler handler)
{
    builtins_[n] = std::move(handler);
}

far_ptr Machine::isr_address(isr_fn fn)
{
    for (size_t i = 0; i < isrs_.size(); ++i)
        if (isrs_[i] == fn) return mk_far(ISR_SEGMENT, static_cast<uint16_t>(i * ISR_STRIDE));
    isrs_.push_back(fn);
    return mk_far(ISR_SEGMENT, static_cast<uint16_t>((isrs_.size() - 1) * ISR_STRIDE));
}

void Machine::call_vector_value(far_ptr value, regs16& r)
{
    if (value.seg == BIOS_SEGMENT && value.off >= BIOS_STUB_BASE && value.off < BIOS_STUB_BASE + 256) {
        const auto n = static_cast<uint8_t>(value.off - BIOS_STUB_BASE);
        if (builtins_[n]) {
            DepthGuard firmware(firmware_depth_);
            builtins_[n](r);
        }
        return;
    }
    if (value.seg == ISR_SEGMENT && value.off % ISR_STRIDE == 0 && value.off / ISR_STRIDE < isrs_.size()) {
        // A program's handler is program code even when the BIOS calls it
        // (the timer tick's int 1Ch): its accesses are traced as the
        // program's.
        const int saved_firmware = firmware_depth_;
        firmware_depth_ = 0;
        struct Restore {
            int& depth;
            int saved;
            ~Restore() { depth = saved; }
        } restore{firmware_depth_, saved_firmware};
        isrs_[value.off / ISR_STRIDE]();
        return;
    }
    // Anything else holds no code of ours: it behaves as an IRET.
}

void Machine::interrupt(uint8_t n, regs16& r)
{
    if (bus_.trace().interrupts && !in_firmware())
        bus_.trace().record(TraceRecord{now_, TraceKind::interrupt, n, r.ax});
    call_vector_value(vector(n), r);
}

void Machine::hardware_interrupt(uint8_t n)
{
    // The handler runs with the program's registers saved and restored, and
    // outside firmware context even if the program was in a BIOS call.
    regs16 r{};
    const int saved_firmware = firmware_depth_;
    firmware_depth_ = 0;
    struct Restore {
        Machine& m;
        int firmware;
        ~Restore()
        {
            m.firmware_depth_ = firmware;
            --m.irq_depth_;
        }
    } restore{*this, saved_firmware};
    ++irq_depth_;
    call_vector_value(vector(n), r);
}

// ---------------------------------------------------------------------------
// Break and exit
// ---------------------------------------------------------------------------

void Machine::request_break()
{
    break_requested_.store(1, std::memory_order_relaxed);
    next_event_ = 0; // seen at the program's next timed access
}

void Machine::deliver_break()
{
    break_requested_.store(0, std::memory_order_relaxed);
    keyboard_->ctrl_break();
    // DOS answers the break through INT 23h: the program's hook decides.
    in_break_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{in_break_};
    const int saved_firmware = firmware_depth_;
    firmware_depth_ = 0;
    struct Restore {
        int& depth;
        int saved;
        ~Restore() { depth = saved; }
    } restore{firmware_depth_, saved_firmware};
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
    const uint64_t shown = frames_;
    // At most a frame start and the retrace after it lie ahead; a mode
    // programmed without a retrace has no next frame to show.
    for (int step = 0; step < 3 && frames_ == shown; ++step) {
        const ticks_t t = vga_->next_event_time();
        if (t == NEVER) break;
        now_ = std::max(now_, t);
        vga_->on_event(now_);
    }
    // The frame took the sound up to it as at any frame; the rest of it, as
    // at the program's end.
    if (adlib_) adlib_->finish_audio();
}

void Machine::emit_frame(Frame& frame)
{
    pace_to(frame.time);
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
    pace_to(t);
    ++frames_;
    tally_frame();
    if (adlib_) adlib_->flush_audio();
    run_frame_work();
}

void Machine::emit_audio(const int16_t* samples, size_t count)
{
    for (AudioSink* s : audio_sinks_) s->on_audio(samples, count, config_.audio_rate_hz);
}

} // namespace pc

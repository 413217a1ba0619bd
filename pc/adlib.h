// adlib.h - the AdLib card: a YM3812 (OPL2) behind ports 388h (index /
// status) and 389h (data), with the status register and its two timers, and
// an OPL synthesis core from libadplug behind a thin adapter (opl_core.h).
//
// Port map:
//   388h  W  register index (8 bits, latched)
//   388h  R  status
//   389h  W  data for the latched index
//   389h  R  FFh (the chip drives nothing on that read)
//
// Status (388h read), reset value 06h:
//   bit 7    IRQ: set while a timer flag is set
//   bit 6    timer 1 overflowed (T1)
//   bit 5    timer 2 overflowed (T2)
//   bits 4-0 00110b: an OPL2 always reads bits 2 and 1 as 1
//
// Registers the card keeps itself (they never reach the core):
//   02h  timer 1 count   counts up every 80 us from this value; overflow
//                        at 256, then reloads from 02h (periodic). Reset 00h.
//   03h  timer 2 count   the same every 320 us. Reset 00h.
//   04h  timer control   bit 7 IRQ reset: clears both flags and IRQ; the
//                             other bits of that write are ignored
//                        bit 6 mask T1: its overflow sets no flag; writing
//                             it clears the T1 flag
//                        bit 5 mask T2: the same for timer 2
//                        bit 1 start T2, bit 0 start T1: a 0 -> 1 change
//                             loads the counter, 1 -> 0 stops it (flag kept)
//                        Reset 00h.
// Every other register (01h, 08h, 20h-F5h) goes to the core as written.
//
// Timing: reads have no side effects; the flags are worked out from the
// timers' overflow times on the virtual clock. Simplified: the timers start
// counting at the write that starts them (the chip's free-running prescaler,
// which can make the first overflow up to one count early, is not modelled).
// The counts are exactly 80 us and 320 us.
//
// Sound: a data write is stamped with the machine's time; before it is
// applied the core makes every native sample (49,716 Hz) that falls on or
// before that time, so each write takes effect at its own sample. The
// native samples are converted to the output rate (MachineConfig::
// audio_rate_hz) by linear interpolation at exact positions: output sample k
// is at event_time(k, rate) and native sample n at event_time(n, 49,716),
// so the two streams stay locked to the one clock. No gain is added: an
// interpolated value lies between two core samples and so within 16 bits
// (no clipping beyond the core's own).
//
// With MachineConfig::synthesis_thread the core runs on a thread of its
// own (opl_thread.h): the card writes down the core's calls and hands them
// over at each frame, and the samples come back a few frames later, the
// same bit for bit. The sinks then hear each frame's sound up to
// OplThread::DEPTH frames after the frame itself (in order, with no gaps,
// and at the same points of the run whatever the threads' speeds), and the
// rest at the end of the run (finish_audio).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "hw.h"
#include "pc/clock.h"
#include "pc/opl_core.h"
#include "pc/opl_thread.h"

namespace pc {

class Bus;
class Scheduler;
class SoundOutput;
struct MachineConfig;

class AdlibCard {
public:
    // Samples go to sound at the config's audio rate, from its OPL core
    // (on a thread of its own with synthesis_thread).
    AdlibCard(Bus& bus, const Scheduler& scheduler, SoundOutput& sound, const MachineConfig& config);
    ~AdlibCard();

    // Makes the samples up to the machine's current time and hands them to
    // the audio sinks (the machine calls this at every frame). With the
    // synthesis thread, the samples of the last few frames follow later.
    void flush_audio();
    // The same, and with the synthesis thread waits for every sample up to
    // now (the machine calls this at the end of the run).
    void finish_audio();

    // Inspection: no side effects.
    uint8_t status() const;
    uint8_t index() const { return index_; }
    uint8_t reg(uint8_t index) const { return regs_[index]; }
    OplCoreKind core_kind() const { return core_kind_; }
    // Native samples asked of the core (on the synthesis thread some may be
    // still on their way), and output samples handed to the sinks.
    uint64_t native_samples_made() const { return native_made_; }
    uint64_t output_samples_made() const { return output_made_; }

    // Watches the card's register writes (the host's register log): called
    // with the time, index and value of every data-port write, before the
    // write takes effect. Inspection only: it changes nothing.
    using WriteObserver = std::function<void(ticks_t time, uint8_t index, uint8_t value)>;
    void set_write_observer(WriteObserver observer) { write_observer_ = std::move(observer); }

private:
    // One of the two timers; count_ticks is the length of one count.
    struct Timer {
        ticks_t count_ticks = 0;
        uint8_t count_register = OPL_TIMER1;
        uint8_t flag = 0;       // OPL_STATUS_T1 or OPL_STATUS_T2
        uint8_t mask_bit = 0;   // OPL_CTRL_MASK_T1 or OPL_CTRL_MASK_T2
        uint8_t start_bit = 0;  // OPL_CTRL_START_T1 or OPL_CTRL_START_T2
        ticks_t next_overflow = 0;
    };

    static uint8_t read_port(void* self, uint16_t port);
    static void write_port(void* self, uint16_t port, uint8_t value);
    void write_index(uint8_t value) { index_ = value; }
    void write_data(uint8_t value);
    void write_timer_control(uint8_t value);

    // Named accessors over register 04h.
    bool timer_running(const Timer& t) const { return (regs_[OPL_TIMER_CONTROL] & t.start_bit) != 0; }
    bool timer_masked(const Timer& t) const { return (regs_[OPL_TIMER_CONTROL] & t.mask_bit) != 0; }
    ticks_t overflow_ticks(const Timer& t) const { return (256u - regs_[t.count_register]) * t.count_ticks; }

    // The flags as they stand at time now (those already latched, and the
    // overflows of running, unmasked timers since the last control write).
    uint8_t flags_at(ticks_t now) const;
    uint8_t status_at(ticks_t now) const;
    // Latches the flags due by now and moves each running timer's next
    // overflow past now; done before any write that changes the timers.
    void catch_up_timers(ticks_t now);

    // Makes native samples up to now and converts what it can.
    void synthesise_to(ticks_t now);
    void resample();
    void skip_to(uint64_t due); // native samples, with no one listening
    // The synthesis thread's batches: takes the oldest ones' samples until
    // at most keep are in flight, and converts them.
    void take_batches(size_t keep);
    void emit_output();

    const Scheduler& scheduler_;
    SoundOutput& sound_;
    OplCoreKind core_kind_;
    std::unique_ptr<OplCore> core_;   // null when it runs on thread_
    std::unique_ptr<OplThread> thread_;
    uint32_t output_hz_;

    std::array<uint8_t, 256> regs_{};
    uint8_t index_ = 0;
    uint8_t flags_ = 0; // latched T1 / T2 flags
    std::array<Timer, 2> timers_;

    // Native samples native_base_ on are held in native_ (up to
    // native_made_ - 1, or fewer while the synthesis thread still makes
    // them).
    std::vector<int16_t> native_;
    uint64_t native_base_ = 0;
    uint64_t native_made_ = 0;
    // The next output sample lies at native position whole_ + rem_ / output_hz_.
    uint64_t output_made_ = 0;
    uint64_t whole_ = 0;
    uint32_t rem_ = 0;
    std::vector<int16_t> output_;
    WriteObserver write_observer_;
};

} // namespace pc

// adlib.cpp - the AdLib card: ports, status, timers, and the sample stream.
#include "pc/adlib.h"

#include <algorithm>
#include <cstddef>

#include "pc/bus.h"
#include "pc/fanout.h"
#include "pc/machine_config.h"
#include "pc/scheduler.h"

namespace pc {

namespace {

// Samples made in one go when the card catches up (bounds the buffer, not
// the timing: every sample still falls at its own native position).
constexpr size_t NATIVE_CHUNK = 4096;

// Rounded quotient of a / b for b > 0, with a of any sign.
int64_t rounded_div(int64_t a, int64_t b)
{
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

} // namespace

uint8_t AdlibCard::status() const
{
    return status_at(scheduler_.now());
}

AdlibCard::AdlibCard(Bus& bus, const Scheduler& scheduler, SoundOutput& sound, const MachineConfig& config)
    : scheduler_(scheduler),
      sound_(sound),
      core_kind_(config.opl_core),
      core_(make_opl_core(core_kind_)),
      output_hz_(config.audio_rate_hz)
{
    if (config.synthesis_thread) thread_ = std::make_unique<OplThread>(std::move(core_));
    timers_[0] = Timer{TICKS_PER_MICROSECOND * OPL_TIMER1_TICK_US, OPL_TIMER1, OPL_STATUS_T1,
                       OPL_CTRL_MASK_T1, OPL_CTRL_START_T1, 0};
    timers_[1] = Timer{TICKS_PER_MICROSECOND * OPL_TIMER2_TICK_US, OPL_TIMER2, OPL_STATUS_T2,
                       OPL_CTRL_MASK_T2, OPL_CTRL_START_T2, 0};
    bus.map_ports(ADLIB_INDEX, ADLIB_DATA, PortHandler{this, &read_port, &write_port, "adlib"});
}

AdlibCard::~AdlibCard() = default;

// --- ports -----------------------------------------------------------------

uint8_t AdlibCard::read_port(void* self, uint16_t port)
{
    auto* card = static_cast<AdlibCard*>(self);
    if (port == ADLIB_STATUS) return card->status_at(card->scheduler_.now());
    return 0xFF;
}

void AdlibCard::write_port(void* self, uint16_t port, uint8_t value)
{
    auto* card = static_cast<AdlibCard*>(self);
    if (port == ADLIB_INDEX)
        card->write_index(value);
    else
        card->write_data(value);
}

void AdlibCard::write_data(uint8_t value)
{
    const ticks_t now = scheduler_.now();
    if (write_observer_) write_observer_(now, index_, value);
    switch (index_) {
    case OPL_TIMER1:
    case OPL_TIMER2:
        // A new count takes effect at the next reload; overflows before now
        // still came at the old one.
        catch_up_timers(now);
        regs_[index_] = value;
        break;
    case OPL_TIMER_CONTROL:
        catch_up_timers(now);
        write_timer_control(value);
        break;
    default:
        synthesise_to(now);
        regs_[index_] = value;
        if (thread_) thread_->write(index_, value);
        else core_->write(index_, value);
        break;
    }
}

void AdlibCard::write_timer_control(uint8_t value)
{
    const ticks_t now = scheduler_.now();
    if (value & OPL_CTRL_IRQ_RESET) {
        flags_ = 0;
        return;
    }
    const uint8_t old = regs_[OPL_TIMER_CONTROL];
    regs_[OPL_TIMER_CONTROL] = value;
    for (Timer& t : timers_) {
        if (timer_masked(t)) flags_ &= static_cast<uint8_t>(~t.flag);
        const bool was_running = (old & t.start_bit) != 0;
        if (timer_running(t) && !was_running) t.next_overflow = now + overflow_ticks(t);
    }
}

// --- status and timers ------------------------------------------------------

uint8_t AdlibCard::flags_at(ticks_t now) const
{
    uint8_t flags = flags_;
    for (const Timer& t : timers_)
        if (timer_running(t) && !timer_masked(t) && t.next_overflow <= now) flags |= t.flag;
    return flags;
}

uint8_t AdlibCard::status_at(ticks_t now) const
{
    const uint8_t flags = flags_at(now);
    return static_cast<uint8_t>((flags ? OPL_STATUS_IRQ : 0) | flags | OPL_STATUS_OPL2_IDLE);
}

void AdlibCard::catch_up_timers(ticks_t now)
{
    flags_ = flags_at(now);
    for (Timer& t : timers_) {
        if (!timer_running(t) || t.next_overflow > now) continue;
        // The counter reloads from its register at each overflow; the
        // register has not changed since the last catch-up.
        const ticks_t period = overflow_ticks(t);
        t.next_overflow += ((now - t.next_overflow) / period + 1) * period;
    }
}

// --- sound ------------------------------------------------------------------

void AdlibCard::synthesise_to(ticks_t now)
{
    const uint64_t due = events_by(now, OPL_NATIVE_HZ);
    if (!sound_.audio_wanted()) {
        skip_to(due);
        return;
    }
    while (native_made_ < due) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(due - native_made_, NATIVE_CHUNK));
        native_made_ += count;
        if (thread_) {
            thread_->generate(static_cast<uint32_t>(count));
            continue;
        }
        const size_t held = native_.size();
        native_.resize(held + count);
        core_->generate(native_.data() + held, count);
        resample();
    }
}

// With no one listening neither the core (it costs more than the rest of
// the machine) nor the resampler runs: the sample counts move on as if
// they had, and the output is silence.
void AdlibCard::skip_to(uint64_t due)
{
    if (due <= native_made_) return;
    if (thread_) {
        // What was asked of the core before the listener left comes first.
        thread_->submit();
        take_batches(0);
    }
    native_made_ = due;
    // Output sample k can be made once native sample whole_ + 1 exists:
    // while (whole_ * rate + rem_) < (native_made_ - 1) * rate.
    const uint64_t rate = output_hz_;
    uint64_t position = whole_ * rate + rem_;
    const uint64_t limit = (native_made_ - 1) * rate;
    if (position < limit) {
        const uint64_t count = (limit - position + OPL_NATIVE_HZ - 1) / OPL_NATIVE_HZ;
        position += count * OPL_NATIVE_HZ;
        whole_ = position / rate;
        rem_ = static_cast<uint32_t>(position % rate);
        output_made_ += count;
        output_.resize(output_.size() + static_cast<size_t>(count), 0);
    }
    native_base_ = std::min(whole_, native_made_);
    native_.assign(static_cast<size_t>(native_made_ - native_base_), 0);
}

void AdlibCard::resample()
{
    // Output sample k lies at native position k * 49,716 / output_hz_ =
    // whole_ + rem_ / output_hz_; it is made from native samples whole_ and
    // whole_ + 1, so it waits until the later one exists.
    const int64_t span = output_hz_;
    const uint64_t held_end = native_base_ + native_.size();
    while (whole_ + 1 < held_end) {
        const int64_t a = native_[static_cast<size_t>(whole_ - native_base_)];
        const int64_t b = native_[static_cast<size_t>(whole_ + 1 - native_base_)];
        output_.push_back(static_cast<int16_t>(rounded_div(a * (span - rem_) + b * rem_, span)));
        ++output_made_;
        rem_ += OPL_NATIVE_HZ;
        while (rem_ >= output_hz_) {
            rem_ -= output_hz_;
            ++whole_;
        }
    }
    // Keep only what later output samples still need.
    const uint64_t drop = std::min<uint64_t>(whole_, held_end) - native_base_;
    native_.erase(native_.begin(), native_.begin() + static_cast<std::ptrdiff_t>(drop));
    native_base_ += drop;
}

void AdlibCard::take_batches(size_t keep)
{
    while (thread_->in_flight() > keep) {
        thread_->take(native_);
        resample();
    }
}

void AdlibCard::emit_output()
{
    if (output_.empty()) return;
    sound_.emit_audio(output_.data(), output_.size());
    output_.clear();
}

void AdlibCard::flush_audio()
{
    synthesise_to(scheduler_.now());
    if (thread_) {
        // One batch a frame; the oldest come back. Every submit gets one
        // take, so the sinks hear the same blocks at the same frames
        // however fast the core's thread is.
        take_batches(OplThread::DEPTH - 1);
        thread_->submit();
        take_batches(OplThread::DEPTH - 1);
    }
    emit_output();
}

void AdlibCard::finish_audio()
{
    synthesise_to(scheduler_.now());
    if (thread_) {
        thread_->submit();
        take_batches(0);
    }
    emit_output();
}

} // namespace pc

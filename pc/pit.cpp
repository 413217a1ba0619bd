#include "pc/pit.h"

#include "pc/bus.h"
#include "pc/interrupts.h"

namespace pc {

namespace {
constexpr uint8_t PIT_COMMAND_CHANNEL = 0xC0;  // bits 7-6: channel
constexpr uint8_t PIT_COMMAND_ACCESS = 0x30;   // bits 5-4: 0 latch, 1 low, 2 high, 3 low/high
constexpr uint8_t PIT_ACCESS_LATCH = 0;
constexpr uint8_t PIT_ACCESS_LOW = 1;
constexpr uint8_t PIT_ACCESS_HIGH = 2;
} // namespace

Pit::Pit(Bus& bus, Scheduler& scheduler, Interrupts& interrupts)
    : bus_(bus), scheduler_(scheduler), interrupts_(interrupts)
{
    bus_.map_ports(PIT_CHANNEL0, PIT_MODE_COMMAND, PortHandler{this, &read_port, &write_port, "pit"});
    interrupts_.set_builtin(INT_TIMER, [this](regs16& r) { int08(r); });
    restart(scheduler_.now());
    scheduler_.add_timed_device(this);
}

void Pit::restart(ticks_t now)
{
    epoch_ = now;
    ticks_ = 0;
    next_tick_ = epoch_ + event_time(divisor_, PIT_INPUT_HZ);
}

void Pit::on_event(ticks_t)
{
    ++ticks_;
    next_tick_ = epoch_ + event_time((ticks_ + 1) * divisor_, PIT_INPUT_HZ);
    scheduler_.reschedule();
    interrupts_.hardware_interrupt(INT_TIMER);
}

void Pit::int08(regs16&)
{
    uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    uint32_t count = static_cast<uint32_t>(bda[BDA_TIMER_COUNT]) | bda[BDA_TIMER_COUNT + 1] << 8 |
                     bda[BDA_TIMER_COUNT + 2] << 16 | static_cast<uint32_t>(bda[BDA_TIMER_COUNT + 3]) << 24;
    if (++count >= BIOS_TICKS_PER_DAY) {
        count = 0;
        bda[BDA_TIMER_ROLLOVER] = static_cast<uint8_t>(bda[BDA_TIMER_ROLLOVER] + 1);
    }
    for (int i = 0; i < 4; ++i) bda[BDA_TIMER_COUNT + i] = static_cast<uint8_t>(count >> (8 * i));
    // The user hook runs before end of interrupt, as the BIOS does; its own
    // code runs as the program's, not as firmware.
    regs16 hook{};
    interrupts_.call_vector_value(interrupts_.vector(INT_USER_TICK), hook);
}

uint8_t Pit::read_port(void* self, uint16_t port)
{
    auto* pit = static_cast<Pit*>(self);
    if (port != PIT_CHANNEL0) return 0xFF;
    // The current count of channel 0 (mode 3 counts down by two per input
    // clock; the low/high order follows the access mode).
    const uint64_t elapsed = events_by(pit->scheduler_.now() - pit->epoch_, PIT_INPUT_HZ) - 1;
    const auto count = static_cast<uint16_t>(pit->divisor_ - (elapsed % pit->divisor_));
    const bool low = pit->low_byte_next_;
    if (pit->access_mode_ == 3) pit->low_byte_next_ = !pit->low_byte_next_;
    return low && pit->access_mode_ != PIT_ACCESS_HIGH ? static_cast<uint8_t>(count) : static_cast<uint8_t>(count >> 8);
}

void Pit::write_port(void* self, uint16_t port, uint8_t value)
{
    auto* pit = static_cast<Pit*>(self);
    if (port == PIT_MODE_COMMAND) {
        if ((value & PIT_COMMAND_CHANNEL) != 0) return; // channels 1 and 2: no timing effect here
        const uint8_t access = static_cast<uint8_t>((value & PIT_COMMAND_ACCESS) >> 4);
        if (access == PIT_ACCESS_LATCH) return;
        pit->access_mode_ = access;
        pit->low_byte_next_ = true;
        return;
    }
    if (port != PIT_CHANNEL0) return;
    uint16_t load = pit->pending_load_;
    bool complete = true;
    if (pit->access_mode_ == PIT_ACCESS_LOW) {
        load = value;
    } else if (pit->access_mode_ == PIT_ACCESS_HIGH) {
        load = static_cast<uint16_t>(value << 8);
    } else if (pit->low_byte_next_) {
        load = value;
        pit->low_byte_next_ = false;
        complete = false;
    } else {
        load = static_cast<uint16_t>((load & 0x00FF) | value << 8);
        pit->low_byte_next_ = true;
    }
    pit->pending_load_ = load;
    if (!complete) return;
    pit->divisor_ = load == 0 ? 65536u : load;
    pit->restart(pit->scheduler_.now());
    pit->scheduler_.reschedule();
}

} // namespace pc

// pit.h - the 8253/8254 programmable interval timer, channel 0, and the
// BIOS timer-tick handler (interrupt 08h).
//
// Ports: 40h channel 0 counter, 42h channel 2 counter, 43h mode/command.
// Input clock 1,193,182 Hz. Channel 0 runs in mode 3 with the divisor
// written to it (0 = 65,536, the BIOS setting: 18.2065 ticks a second) and
// raises IRQ 0, which the machine delivers as INT 08h.
//
// INT 08h (BIOS): increments the tick count at 0040:006Ch; at 1800B0h ticks
// (24 hours) it wraps to 0 and sets the midnight flag at 0040:0070h; then
// it calls INT 1Ch, the user tick hook (a bare IRET until a program sets
// it); then it sends end of interrupt.
#pragma once

#include <cstdint>

#include "dos.h"
#include "pc/clock.h"
#include "hw.h"
#include "pc/scheduler.h"

namespace pc {

class Bus;
class Interrupts;

class Pit : public TimedDevice {
public:
    Pit(Bus& bus, Scheduler& scheduler, Interrupts& interrupts);

    ticks_t next_event_time() const override { return next_tick_; }
    void on_event(ticks_t now) override;

    uint32_t divisor() const { return divisor_; }
    double tick_hz() const { return static_cast<double>(PIT_INPUT_HZ) / divisor_; }
    uint64_t ticks() const { return ticks_; }

private:
    static uint8_t read_port(void* self, uint16_t port);
    static void write_port(void* self, uint16_t port, uint8_t value);
    void int08(regs16& r);
    void restart(ticks_t now);

    Bus& bus_;
    Scheduler& scheduler_;
    Interrupts& interrupts_;
    uint32_t divisor_ = 65536;
    uint64_t ticks_ = 0;        // IRQ 0 ticks since the divisor was set
    ticks_t epoch_ = 0;         // tick of the last divisor load
    ticks_t next_tick_ = 0;
    uint16_t pending_load_ = 0;
    bool low_byte_next_ = true;
    uint8_t access_mode_ = 3;   // lobyte/hibyte
};

} // namespace pc

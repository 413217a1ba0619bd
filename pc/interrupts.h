// interrupts.h - the interrupt unit: the vector table, the built-in
// (BIOS and DOS) handlers, the program's own handlers, and who is running:
// firmware or program code, inside a hardware interrupt or not.
//
// Vector table (the first 1 KB of RAM, as on the PC):
//   0000:4n  offset, then segment, of vector n
// Where the vectors point:
//   F000:E000h + n   the ROM stub of vector n (one IRET byte). A vector
//                    with a built-in handler is answered by it there; the
//                    others return at once.
//   E000:4k          the program's native handler k (isr_far), called on
//                    the program's thread.
//   anything else    holds no code of ours: it behaves as an IRET.
//
// Firmware depth: built-in handlers run as firmware, their bus accesses
// timed but not in the program's trace. Program code called from firmware
// (a handler on the timer tick's int 1Ch, the Ctrl-Break hook) runs at
// depth 0 again. Both are scopes (ScopedDepth), undone also when a
// ProgramExit unwinds through them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dos.h"

namespace pc {

class Bus;
class Scheduler;

// Sets a depth counter for a scope and gives it its old value back when
// the scope ends.
class ScopedDepth {
public:
    ScopedDepth(int& depth, int value) : depth_(depth), saved_(depth) { depth_ = value; }
    ~ScopedDepth() { depth_ = saved_; }
    ScopedDepth(const ScopedDepth&) = delete;
    ScopedDepth& operator=(const ScopedDepth&) = delete;

private:
    int& depth_;
    int saved_;
};

class Interrupts {
public:
    static constexpr uint16_t BIOS_SEGMENT = 0xF000;
    static constexpr uint16_t BIOS_STUB_BASE = 0xE000;
    static constexpr uint8_t IRET = 0xCF;
    static constexpr uint16_t ISR_SEGMENT = 0xE000;
    static constexpr uint16_t ISR_STRIDE = 4;
    static constexpr int VECTORS = 256;

    // Points every vector at its ROM stub.
    Interrupts(Bus& bus, const Scheduler& clock);

    far_ptr vector(uint8_t n) const;
    void set_vector(uint8_t n, far_ptr value);
    // A built-in handler for vector n; the vector table points at its ROM
    // stub until a program changes it.
    using BuiltinHandler = std::function<void(regs16&)>;
    void set_builtin(uint8_t n, BuiltinHandler handler);

    // INT n from the program (dos.h intcall), or from a BIOS handler.
    void interrupt(uint8_t n, regs16& r);
    // A hardware interrupt (IRQ): the vector is called with the program's
    // registers untouched, as program code even inside a BIOS call.
    void hardware_interrupt(uint8_t n);
    bool in_interrupt() const { return irq_depth_ > 0; }

    // Native program handlers (dos.h isr_far / isr_call).
    far_ptr isr_address(isr_fn fn);
    void call_vector_value(far_ptr value, regs16& r);

    bool in_firmware() const { return firmware_depth_ > 0; }
    // A scope of firmware (one level deeper), or of program code called
    // from firmware (depth 0).
    ScopedDepth firmware_scope() { return ScopedDepth(firmware_depth_, firmware_depth_ + 1); }
    ScopedDepth program_scope() { return ScopedDepth(firmware_depth_, 0); }
    // A run has ended: no handler is running any more.
    void end_run()
    {
        irq_depth_ = 0;
        firmware_depth_ = 0;
    }

private:
    Bus& bus_;
    const Scheduler& clock_;
    std::vector<BuiltinHandler> builtins_;
    std::vector<isr_fn> isrs_;
    int irq_depth_ = 0;
    int firmware_depth_ = 0;
};

} // namespace pc

#include "pc/interrupts.h"

#include "pc/bus.h"
#include "pc/scheduler.h"

namespace pc {

Interrupts::Interrupts(Bus& bus, const Scheduler& clock) : bus_(bus), clock_(clock), builtins_(VECTORS)
{
    for (int n = 0; n < VECTORS; ++n)
        set_vector(static_cast<uint8_t>(n), mk_far(BIOS_SEGMENT, static_cast<uint16_t>(BIOS_STUB_BASE + n)));
    for (int n = 0; n < VECTORS; ++n) bus_.ram()[(BIOS_SEGMENT << 4) + BIOS_STUB_BASE + n] = IRET;
}

far_ptr Interrupts::vector(uint8_t n) const
{
    const uint8_t* v = bus_.ram() + 4u * n;
    return mk_far(static_cast<uint16_t>(v[2] | v[3] << 8), static_cast<uint16_t>(v[0] | v[1] << 8));
}

void Interrupts::set_vector(uint8_t n, far_ptr value)
{
    uint8_t* v = bus_.ram() + 4u * n;
    v[0] = lo(value.off);
    v[1] = hi(value.off);
    v[2] = lo(value.seg);
    v[3] = hi(value.seg);
}

void Interrupts::set_builtin(uint8_t n, BuiltinHandler handler)
{
    builtins_[n] = std::move(handler);
}

far_ptr Interrupts::isr_address(isr_fn fn)
{
    for (size_t i = 0; i < isrs_.size(); ++i)
        if (isrs_[i] == fn) return mk_far(ISR_SEGMENT, static_cast<uint16_t>(i * ISR_STRIDE));
    isrs_.push_back(fn);
    return mk_far(ISR_SEGMENT, static_cast<uint16_t>((isrs_.size() - 1) * ISR_STRIDE));
}

void Interrupts::call_vector_value(far_ptr value, regs16& r)
{
    if (value.seg == BIOS_SEGMENT && value.off >= BIOS_STUB_BASE && value.off < BIOS_STUB_BASE + VECTORS) {
        const auto n = static_cast<uint8_t>(value.off - BIOS_STUB_BASE);
        if (builtins_[n]) {
            const ScopedDepth firmware = firmware_scope();
            builtins_[n](r);
        }
        return;
    }
    if (value.seg == ISR_SEGMENT && value.off % ISR_STRIDE == 0 && value.off / ISR_STRIDE < isrs_.size()) {
        // A program's handler is program code even when the BIOS calls it
        // (the timer tick's int 1Ch): its accesses are traced as the
        // program's.
        const ScopedDepth program = program_scope();
        isrs_[value.off / ISR_STRIDE]();
        return;
    }
    // Anything else holds no code of ours: it behaves as an IRET.
}

void Interrupts::interrupt(uint8_t n, regs16& r)
{
    if (bus_.trace().interrupts && !in_firmware())
        bus_.trace().record(TraceRecord{clock_.now(), TraceKind::interrupt, n, r.ax});
    call_vector_value(vector(n), r);
}

void Interrupts::hardware_interrupt(uint8_t n)
{
    // The handler runs with the program's registers saved and restored, and
    // outside firmware context even if the program was in a BIOS call.
    regs16 r{};
    const ScopedDepth irq(irq_depth_, irq_depth_ + 1);
    const ScopedDepth program = program_scope();
    call_vector_value(vector(n), r);
}

} // namespace pc

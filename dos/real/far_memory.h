// far_memory.h - byte access to far memory in a real-mode DOS executable,
// included by dos.h in that build. The segment goes into FS, which the
// compiler's own code never uses, and the byte moves with one instruction.
#pragma once

inline uint8_t peekb(far_ptr p)
{
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(p.seg), "r"(static_cast<uint32_t>(p.off))
                 : "memory");
    return v;
}
inline void pokeb(far_ptr p, uint8_t value)
{
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)), "q"(value)
                 : "memory");
}

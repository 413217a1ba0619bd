// far_memory.h - access to far memory (and to ports) in a real-mode DOS
// executable, included by dos.h in that build. The segment goes into FS (or, as the
// destination of a string move, ES, put back after), which the compiler's
// own code never uses: a byte moves with one instruction, a block with one
// string move when it does not run past its segment's end.
#pragma once

#include "hw.h"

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

// A word: one move, unless it is the segment's last byte and the next
// segment's first (the offset wraps).
inline uint16_t peekw(far_ptr p)
{
    if (p.off == 0xFFFF) return static_cast<uint16_t>(peekb(mk_far(p.seg, 0)) << 8 | peekb(p));
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(p.seg), "r"(static_cast<uint32_t>(p.off))
                 : "memory");
    return v;
}
inline void pokew(far_ptr p, uint16_t value)
{
    if (p.off == 0xFFFF) {
        pokeb(p, static_cast<uint8_t>(value));
        pokeb(mk_far(p.seg, 0), static_cast<uint8_t>(value >> 8));
        return;
    }
    asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)" : : "r"(p.seg), "r"(static_cast<uint32_t>(p.off)), "r"(value)
                 : "memory");
}

// Port output: one OUT, inline.
inline void outb(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }
inline void outw(uint16_t port, uint16_t value) { asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port)); }

// Port input: one IN, inline, so that a delay loop of status reads (the
// AdLib's) costs little more than its reads. A read of input status 1 is
// counted for the retrace stops (runtime.cpp), and a break marked since the
// last look is delivered, as at every seam call that looks (seam.cpp).
extern volatile uint8_t dos_break_pending;
void dos_watch_retrace(uint8_t status);
void dos_deliver_break();
inline uint8_t inb(uint16_t port)
{
    uint8_t v;
    asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
    if (port == INPUT_STATUS_1) dos_watch_retrace(v);
    if (dos_break_pending) dos_deliver_break();
    return v;
}

// far_gather is dos_far_gather in gather.S.
void far_gather(far_ptr dst, uint16_t dst_pitch, far_ptr src, uint16_t src_pitch, uint16_t step, uint16_t count,
                uint16_t rows) asm("dos_far_gather");

// The block moves across a segment's end (dos/real/seam.cpp).
void dos_far_read_wrapping(void* dst, far_ptr src, size_t count);
void dos_far_write_wrapping(far_ptr dst, const void* src, size_t count);

inline void far_read(void* dst, far_ptr src, size_t count)
{
    if (count > 0x10000u - src.off) return dos_far_read_wrapping(dst, src, count);
    uint32_t si = src.off;
    asm volatile("movw %w3, %%fs\n\trep movsb %%fs:(%%esi), %%es:(%%edi)"
                 : "+S"(si), "+D"(dst), "+c"(count)
                 : "r"(src.seg)
                 : "memory");
}
inline void far_write(far_ptr dst, const void* src, size_t count)
{
    if (count > 0x10000u - dst.off) return dos_far_write_wrapping(dst, src, count);
    uint32_t di = dst.off;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(src), "+D"(di), "+c"(count)
                 : "r"(dst.seg)
                 : "memory");
}

// The machine's side of the seam: the calls of dos/dos.h, on the machine
// the calling thread's program runs on.
#include "dos.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos_kernel.h"
#include "hw.h"
#include "pc/machine.h"

using pc::Machine;

namespace {
// Every call of the program passes here: it counts as the program's
// progress (a host watching for a program stuck in its own code sees it).
Machine& m()
{
    Machine& machine = Machine::current();
    machine.scheduler().count_call();
    return machine;
}
} // namespace

void outb(uint16_t port, uint8_t value)
{
    m().bus().out8(port, value);
}

void outw(uint16_t port, uint16_t value)
{
    m().bus().out16(port, value);
}

uint8_t inb_machine(uint16_t port)
{
    return m().bus().in8(port);
}

void outsb(uint16_t port, far_ptr src, uint16_t count)
{
    pc::Bus& bus = m().bus();
    for (uint16_t i = 0; i < count; ++i) bus.out8(port, bus.read8(far_linear(far_add(src, i))));
}

void insb(uint16_t port, far_ptr dst, uint16_t count)
{
    pc::Bus& bus = m().bus();
    for (uint16_t i = 0; i < count; ++i) bus.write8(far_linear(far_add(dst, i)), bus.in8(port));
}

constinit thread_local dos_memory_view dos_memory;

uint8_t peekb_machine(uint32_t linear)
{
    return m().bus().read8(linear);
}

void pokeb_machine(uint32_t linear, uint8_t value)
{
    m().bus().write8(linear, value);
}

uint16_t peekw(far_ptr p)
{
    pc::Bus& bus = m().bus();
    const uint8_t low = bus.read8(far_linear(p));
    const uint8_t high = bus.read8(far_linear(far_add(p, 1)));
    return hilo(high, low);
}

void pokew(far_ptr p, uint16_t value)
{
    m().bus().write16(static_cast<uint32_t>(p.seg) << 4, p.off, value);
}

// A block of count bytes at p, as the runs it splits into where p's offset
// wraps within its segment: move(linear address, bytes before it, length).
namespace {
constexpr size_t SEGMENT_BYTES = 0x10000;

template <typename Move>
void for_each_segment_run(far_ptr p, size_t count, Move move)
{
    size_t done = 0;
    while (done < count) {
        const size_t run = std::min(count - done, SEGMENT_BYTES - p.off);
        move(far_linear(p), done, run);
        done += run;
        p = far_add(p, static_cast<uint16_t>(run));
    }
}
} // namespace

void far_read(void* dst, far_ptr src, size_t count)
{
    pc::Bus& bus = m().bus();
    auto* out = static_cast<uint8_t*>(dst);
    for_each_segment_run(src, count, [&](uint32_t linear, size_t done, size_t run) {
        bus.read_run(linear, out + done, run);
    });
}

void far_write(far_ptr dst, const void* src, size_t count)
{
    pc::Bus& bus = m().bus();
    const auto* in = static_cast<const uint8_t*>(src);
    for_each_segment_run(dst, count, [&](uint32_t linear, size_t done, size_t run) {
        bus.write_run(linear, in + done, run);
    });
}

void far_gather(far_ptr dst, uint16_t dst_pitch, far_ptr src, uint16_t src_pitch, uint16_t step, uint16_t count,
                uint16_t rows)
{
    // Each row's bytes read as peekb reads them, then written as one
    // far_write: the accesses, their order and their cost on the clock are
    // those of the same loop in the program.
    if (count == 0) return;
    static thread_local std::vector<uint8_t> row;
    row.resize(count);
    for (uint16_t r = 0; r < rows; ++r) {
        far_ptr s = src;
        for (uint16_t i = 0; i < count; ++i) {
            row[i] = peekb(s);
            s = far_add(s, step);
        }
        far_write(dst, row.data(), count);
        src = far_add(src, src_pitch);
        dst = far_add(dst, dst_pitch);
    }
}

void intcall(uint8_t n, regs16& r)
{
    m().interrupts().interrupt(n, r);
}

far_ptr isr_far(isr_fn handler)
{
    return m().interrupts().isr_address(handler);
}

void isr_call(far_ptr vector_value)
{
    regs16 r{};
    m().interrupts().call_vector_value(vector_value, r);
}

far_ptr far_calloc(uint32_t count)
{
    const uint32_t paragraphs = (count + 15) / 16;
    if (paragraphs == 0 || paragraphs > 0xFFFF) return far_ptr{};
    regs16 r;
    r.ax = hilo(0x48, 0);
    r.bx = static_cast<uint16_t>(paragraphs);
    intcall(INT_DOS, r);
    if (r.flags & FLAG_CARRY) return far_ptr{};
    // The runtime clears the block, as calloc does.
    const far_ptr block = mk_far(r.ax, 0);
    uint8_t* ram = m().bus().ram();
    std::fill(ram + far_linear(block), ram + far_linear(block) + paragraphs * 16, uint8_t{0});
    return block;
}

void far_free(far_ptr block)
{
    if (far_is_null(block)) return;
    regs16 r;
    r.ax = hilo(0x49, 0);
    r.es = block.seg;
    intcall(INT_DOS, r);
}

far_ptr far_static(const void* data, size_t count)
{
    if (count > 0x10000) return far_ptr{};
    const far_ptr block = far_calloc(static_cast<uint32_t>(count));
    if (far_is_null(block)) return block;
    const auto* in = static_cast<const uint8_t*>(data);
    std::copy(in, in + count, m().bus().ram() + far_linear(block));
    return block;
}

void con_write(const char* text, size_t count)
{
    // The C runtime's text-mode stream: '\n' becomes CR LF. The bytes go to
    // DOS through its transfer buffer, one write-to-handle call a chunk.
    uint8_t* buffer = m().bus().ram() + (static_cast<uint32_t>(pc::DOS_TRANSFER_SEGMENT) << 4);
    size_t used = 0;
    auto flush = [&] {
        if (used == 0) return;
        regs16 r;
        r.ax = hilo(0x40, 0);
        r.bx = 1;
        r.cx = static_cast<uint16_t>(used);
        r.ds = pc::DOS_TRANSFER_SEGMENT;
        r.dx = 0;
        intcall(INT_DOS, r);
        used = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        if (used + 2 > pc::DOS_TRANSFER_BYTES) flush();
        if (text[i] == '\n') buffer[used++] = '\r';
        buffer[used++] = static_cast<uint8_t>(text[i]);
    }
    flush();
}

void con_puts(const char* text)
{
    std::string s(text);
    s += '\n';
    con_write(s.data(), s.size());
}

int con_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        return n;
    }
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    va_end(args);
    con_write(s.data(), static_cast<size_t>(n));
    return n;
}

int key_waiting()
{
    regs16 r;
    r.ax = hilo(0x0B, 0);
    intcall(INT_DOS, r);
    return lo(r.ax) == 0xFF;
}

int key_read()
{
    regs16 r;
    r.ax = hilo(0x07, 0);
    intcall(INT_DOS, r);
    return lo(r.ax);
}

void text_mode()
{
    regs16 r;
    r.ax = 0x0003;
    intcall(INT_VIDEO, r);
}

void dos_exit(uint8_t code)
{
    regs16 r;
    r.ax = hilo(0x4C, code);
    intcall(INT_DOS, r);
    // DOS does not return from 4Ch; should a program have replaced the
    // vector, end it all the same.
    m().exit_program(code);
}

void set_break_handler(break_fn handler)
{
    m().set_break_handler(handler);
}

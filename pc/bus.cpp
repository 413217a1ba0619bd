#include "pc/bus.h"

#include <algorithm>

#include "pc/interrupts.h"
#include "pc/scheduler.h"
#include "pc/vga/adapter.h"

namespace pc {

namespace {
uint8_t unmapped_read(void*, uint16_t) { return 0xFF; }
void unmapped_write(void*, uint16_t, uint8_t) {}
} // namespace

Bus::Bus(Scheduler& scheduler)
    : scheduler_(scheduler), memory_(MEMORY_BYTES, 0)
{
    handlers_.push_back(PortHandler{nullptr, &unmapped_read, &unmapped_write, "unmapped"});
    // Unmapped memory and empty ROM space read FFh.
    std::fill(memory_.begin() + VGA_WINDOW_START, memory_.end(), uint8_t{0xFF});
}

// A later mapping of the same port wins, because only its owner index is replaced. That index is
// one byte, so the table must not grow past 256 entries.
void Bus::map_ports(uint16_t first, uint16_t last, const PortHandler& handler)
{
    handlers_.push_back(handler);
    const auto owner = static_cast<uint8_t>(handlers_.size() - 1);
    // The counter is wider than a port number so that a range ending at FFFFh terminates; 16 bits
    // would wrap to 0 and loop on.
    for (uint32_t p = first; p <= last; ++p) port_owner_[p] = owner;
}

void Bus::unmap_ports(uint16_t first, uint16_t last)
{
    for (uint32_t p = first; p <= last; ++p) port_owner_[p] = 0;
}

bool Bus::in_firmware() const
{
    return interrupts_ && interrupts_->in_firmware();
}

void Bus::record(TraceKind kind, uint32_t address, uint16_t value)
{
    if (in_firmware()) return;
    trace_.record(TraceRecord{scheduler_.now(), kind, address, value});
}

void Bus::record_held_read(uint16_t port)
{
    if (!in_firmware())
        trace_.record_read_again(TraceRecord{scheduler_.now(), TraceKind::port_in8, port, held_.value});
}

uint8_t Bus::in8(uint16_t port)
{
    const uint64_t serial = ++serial_;
    const bool repeat = trace_.ports && port == held_.port && serial == held_serial_ + 1;
    scheduler_.charge(IO_ACCESS_TICKS);
    if (repeat && serial_ == serial && port == held_.port && scheduler_.now() < held_.until) {
        // Traced: the read that is answered inline untraced, recorded as a
        // repetition of the one directly before.
        held_serial_ = serial;
        record_held_read(port);
        return held_.value;
    }
    drop_held_read(); // until the device holds its value anew
    const PortHandler& h = handlers_[port_owner_[port]];
    const uint8_t v = h.read ? h.read(h.device, port) : uint8_t{0xFF};
    held_serial_ = serial_;
    if (trace_.ports) record(TraceKind::port_in8, port, v);
    return v;
}

void Bus::out8(uint16_t port, uint8_t value)
{
    ++serial_;
    drop_held_read();
    scheduler_.charge(IO_ACCESS_TICKS);
    if (trace_.ports) record(TraceKind::port_out8, port, value);
    const PortHandler& h = handlers_[port_owner_[port]];
    if (h.write) h.write(h.device, port, value);
}

void Bus::out16(uint16_t port, uint16_t value)
{
    // An 8-bit bus splits a word OUT into two byte cycles, low byte first.
    ++serial_;
    drop_held_read();
    scheduler_.charge(2 * IO_ACCESS_TICKS);
    if (trace_.ports) record(TraceKind::port_out16, port, value);
    const PortHandler& lo_h = handlers_[port_owner_[port]];
    if (lo_h.write) lo_h.write(lo_h.device, port, static_cast<uint8_t>(value));
    const auto port_hi = static_cast<uint16_t>(port + 1);
    const PortHandler& hi_h = handlers_[port_owner_[port_hi]];
    if (hi_h.write) hi_h.write(hi_h.device, port_hi, static_cast<uint8_t>(value >> 8));
}

uint8_t Bus::read8(uint32_t linear)
{
    ++serial_;
    linear &= MEMORY_MASK;
    if (linear < VGA_WINDOW_START || linear >= VGA_WINDOW_END) {
        scheduler_.charge(MEMORY_ACCESS_TICKS);
        return memory_[linear];
    }
    scheduler_.charge(VIDEO_ACCESS_TICKS);
    const uint8_t v = vga_ ? vga_->mem_read(linear) : uint8_t{0xFF};
    if (trace_.video_memory) record(TraceKind::mem_read8, linear, v);
    return v;
}

void Bus::write8(uint32_t linear, uint8_t value)
{
    ++serial_;
    linear &= MEMORY_MASK;
    if (linear < RAM_END) {
        scheduler_.charge(MEMORY_ACCESS_TICKS);
        memory_[linear] = value;
        return;
    }
    if (linear >= VGA_WINDOW_END) { // ROM and unmapped space
        scheduler_.charge(MEMORY_ACCESS_TICKS);
        return;
    }
    scheduler_.charge(VIDEO_ACCESS_TICKS);
    if (trace_.video_memory) record(TraceKind::mem_write8, linear, value);
    if (vga_) vga_->mem_write(linear, value);
}

void Bus::write16(uint32_t seg_base, uint16_t off, uint16_t value)
{
    const uint32_t lo_addr = (seg_base + off) & MEMORY_MASK;
    const uint32_t hi_addr = (seg_base + static_cast<uint16_t>(off + 1)) & MEMORY_MASK;
    const bool video = lo_addr >= VGA_WINDOW_START && lo_addr < VGA_WINDOW_END;
    if (!video) {
        write8(lo_addr, static_cast<uint8_t>(value));
        write8(hi_addr, static_cast<uint8_t>(value >> 8));
        return;
    }
    // A 16-bit store to the 8-bit VGA is two byte cycles; the trace shows
    // the one store the program made.
    ++serial_;
    scheduler_.charge(2 * VIDEO_ACCESS_TICKS);
    if (trace_.video_memory) record(TraceKind::mem_write16, lo_addr, value);
    if (vga_) {
        vga_->mem_write(lo_addr, static_cast<uint8_t>(value));
        if (hi_addr >= VGA_WINDOW_START && hi_addr < VGA_WINDOW_END)
            vga_->mem_write(hi_addr, static_cast<uint8_t>(value >> 8));
    }
}

void Bus::read_run(uint32_t linear, uint8_t* dst, size_t count)
{
    for (size_t i = 0; i < count; ++i) dst[i] = read8(static_cast<uint32_t>(linear + i));
}

void Bus::write_run(uint32_t linear, const uint8_t* src, size_t count)
{
    size_t i = 0;
    while (i < count) {
        const uint32_t a = (linear + static_cast<uint32_t>(i)) & MEMORY_MASK;
        // A stretch of the video window, untraced, that ends before the next
        // event falls due and before the beam ends a line the adapter has
        // still to draw: the bytes' time is charged at once and the adapter
        // takes them in one go. Nothing can happen between them.
        if (a >= VGA_WINDOW_START && a < VGA_WINDOW_END && vga_ && !trace_.video_memory) {
            const ticks_t until = std::min(scheduler_.next_event(), vga_->store_due());
            const ticks_t room = until > scheduler_.now() ? until - scheduler_.now() : 0;
            const size_t fit = room > 0 ? static_cast<size_t>((room - 1) / VIDEO_ACCESS_TICKS) : 0;
            const size_t n = std::min({count - i, static_cast<size_t>(VGA_WINDOW_END - a), fit});
            if (n > 0) {
                serial_ += n;
                scheduler_.charge(n * VIDEO_ACCESS_TICKS);
                vga_->mem_write_run(a, src + i, n);
                i += n;
                continue;
            }
        }
        write8(a, src[i]);
        ++i;
    }
}

// Leaves clock, serial count and trace untouched.
uint8_t Bus::inspect8(uint32_t linear) const
{
    linear &= MEMORY_MASK;
    if (linear < VGA_WINDOW_START || linear >= VGA_WINDOW_END) return memory_[linear];
    return vga_ ? vga_->mem_inspect(linear) : uint8_t{0xFF};
}

} // namespace pc

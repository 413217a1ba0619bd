// bus.h - the machine's I/O port space and 1 MB real-mode memory map.
//
// Port map: a dispatch table of 65,536 entries, each naming the device that
// answers; devices register ranges with map_ports. Policy for ports nobody
// answers (per the ISA bus: no device drives the data lines): reads give
// FFh, writes are ignored.
//
// Memory map (20-bit linear addresses, segment × 16 + offset, wrapping at
// 1 MB as with the A20 gate off):
//
//   00000h-9FFFFh  RAM (640 KB): vector table, BIOS data area, DOS, the far
//                  heap
//   A0000h-BFFFFh  the VGA window; the adapter decides, from its graphics
//                  controller's memory map bits, which part it answers
//                  (A000h for graphics, B800h for text); the rest reads FFh
//   C0000h-C7FFFh  video BIOS ROM (the 8x8 and 8x16 fonts)
//   C8000h-EFFFFh  unmapped, except the interrupt-handler address space of
//                  the program's native handlers (reads FFh)
//   F0000h-FFFFFh  system BIOS ROM
//
// ROM is read-only to the program: writes are ignored. Machine-side code
// (the BIOS, DOS, tests) may use ram() to set up memory without bus time or
// trace records.
//
// Time: each access charges the scheduler its bus cost (clock.h): I/O,
// video memory, and RAM and ROM each their own. Accesses made by firmware
// (the interrupt unit says when) are timed but not traced.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dos.h"
#include "pc/clock.h"
#include "pc/trace.h"

namespace pc {

class Interrupts;
class Scheduler;
class Vga;

// A device's port handlers. One per device; the port number is passed in.
struct PortHandler {
    void* device = nullptr;
    uint8_t (*read)(void* device, uint16_t port) = nullptr;
    void (*write)(void* device, uint16_t port, uint8_t value) = nullptr;
    const char* name = "unmapped";
};

inline constexpr uint32_t MEMORY_BYTES = 1u << 20;
inline constexpr uint32_t MEMORY_MASK = MEMORY_BYTES - 1;
inline constexpr uint32_t RAM_END = 0xA0000;        // first byte past conventional RAM
inline constexpr uint32_t VGA_WINDOW_START = 0xA0000;
inline constexpr uint32_t VGA_WINDOW_END = 0xC0000; // first byte past the VGA window
inline constexpr uint32_t VIDEO_ROM_START = 0xC0000;
inline constexpr uint32_t VIDEO_ROM_END = 0xC8000;
inline constexpr uint32_t SYSTEM_ROM_START = 0xF0000;

class Bus {
public:
    explicit Bus(Scheduler& scheduler);

    // Ports first..last (inclusive) are answered by handler.
    void map_ports(uint16_t first, uint16_t last, const PortHandler& handler);
    void unmap_ports(uint16_t first, uint16_t last);
    const PortHandler& port_handler(uint16_t port) const { return handlers_[port_owner_[port]]; }

    // The VGA answers the window at A0000h-BFFFFh.
    void attach_vga(Vga* vga) { vga_ = vga; }
    // The interrupt unit says when firmware runs (its accesses are not
    // traced).
    void attach_interrupts(const Interrupts* interrupts) { interrupts_ = interrupts; }

    // Program accesses: timed, traced, dispatched.
    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    void out16(uint16_t port, uint16_t value);
    uint8_t read8(uint32_t linear);
    void write8(uint32_t linear, uint8_t value);
    void write16(uint32_t seg_base, uint16_t off, uint16_t value); // wraps within the segment
    // count bytes at linear, linear + 1, ...: exactly count read8s or
    // write8s in that order, made in one call (REP MOVSB).
    void read_run(uint32_t linear, uint8_t* dst, size_t count);
    void write_run(uint32_t linear, const uint8_t* src, size_t count);

    // Machine-side access to RAM and ROM contents (no time, no trace).
    uint8_t* ram() { return memory_.data(); }
    const uint8_t* ram() const { return memory_.data(); }

    // A read of what the program would see, with no side effects: no latch
    // loads, no time, no trace. For tests and the debugger.
    uint8_t inspect8(uint32_t linear) const;

    // Counts every program access.
    uint64_t access_serial() const { return serial_; }
    // From a device's read handler: a later read of the same port before
    // tick until, with no port written in between, gives value again and
    // changes nothing in the device (reads of other ports and memory
    // accesses do not matter to it). Unless ports are traced, the hold is
    // published to the program's inb (dos/dos.h), which then answers such
    // reads inline: a polling loop costs its bus cycle a read and little
    // host time. From until to until_after such reads give value_after
    // (the device's next value, known ahead), answered inline too; the bus
    // itself, tracing, answers only those before until.
    void hold_read(uint16_t port, uint8_t value, ticks_t until, uint8_t value_after, ticks_t until_after)
    {
        held_ = dos_held_read{port, value, value_after, until, until_after};
        publish_held_read();
    }
    // Where the hold is published: in the seam view of the thread the
    // machine's program runs on (nullptr: nowhere).
    void publish_held_read_in(dos_held_read* cell)
    {
        published_ = cell ? cell : &unpublished_;
        publish_held_read();
    }
    // The counter itself, for dos/dos.h's inline accesses to conventional
    // memory.
    uint64_t& access_counter() { return serial_; }

    // The trace, to read or to switch. A hold published until now is taken
    // back (the next read comes to the bus, which publishes it again if
    // ports are still not traced): a port trace switched on through here
    // records every read from the next on.
    Trace& trace()
    {
        *published_ = dos_held_read{};
        return trace_;
    }

private:
    void record(TraceKind kind, uint32_t address, uint16_t value);
    bool in_firmware() const;
    void record_held_read(uint16_t port);
    void publish_held_read() { *published_ = trace_.ports ? dos_held_read{} : held_; }
    void drop_held_read()
    {
        held_.port = DOS_NO_HELD_PORT;
        published_->port = DOS_NO_HELD_PORT;
    }

    Scheduler& scheduler_;
    const Interrupts* interrupts_ = nullptr;
    Vga* vga_ = nullptr;
    std::vector<uint8_t> memory_;
    std::array<uint8_t, 65536> port_owner_{};
    std::vector<PortHandler> handlers_;
    uint64_t serial_ = 0;
    uint64_t held_serial_ = 0; // the access the last device read was
    dos_held_read held_;       // hold_read's
    dos_held_read unpublished_;
    dos_held_read* published_ = &unpublished_; // publish_held_read_in's cell
    Trace trace_;
};

} // namespace pc

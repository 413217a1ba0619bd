// programming.h - what a program writes to put the VGA in a mode, at
// port level, for the adapter's tests. Register values as the IBM BIOS
// programs modes 03h and 13h, and the unchained variants a tweaked-mode
// library derives from 13h. Call these from inside Machine::run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "dos.h"
#include "hw.h"
#include "pc/machine.h"

namespace vga_test {

struct ModeRegisters {
    uint8_t misc;
    std::array<uint8_t, 4> seq;   // sequencer 01h-04h
    std::array<uint8_t, 25> crtc; // CRTC 00h-18h
    std::array<uint8_t, 9> gc;    // graphics controller 00h-08h
    std::array<uint8_t, 21> attr; // attribute controller 00h-14h
};

inline constexpr ModeRegisters MODE_13H = {
    0x63,
    {0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

inline constexpr ModeRegisters MODE_03H = {
    0x67,
    {0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

inline void crtc_write(uint8_t index, uint8_t value)
{
    outw(CRTC_INDEX, static_cast<uint16_t>(value << 8 | index));
}
inline void seq_write(uint8_t index, uint8_t value)
{
    outw(SEQ_INDEX, static_cast<uint16_t>(value << 8 | index));
}
inline void gc_write(uint8_t index, uint8_t value)
{
    outw(GC_INDEX, static_cast<uint16_t>(value << 8 | index));
}
// One attribute register, leaving the display on (PAS set).
inline void attr_write(uint8_t index, uint8_t value)
{
    inb(INPUT_STATUS_1);
    outb(ATTR_ADDRESS, static_cast<uint8_t>(index | ATTR_INDEX_PAS));
    outb(ATTR_ADDRESS, value);
}

// The whole register set, in the order a BIOS uses: sequencer held in
// reset around the clock change, CRTC protection lifted, attribute
// controller loaded with the display off and switched back on at the end.
inline void program_mode(const ModeRegisters& r)
{
    seq_write(SEQ_RESET, SEQ_RESET_ASYNC);
    outb(MISC_OUTPUT_WRITE, r.misc);
    for (uint8_t i = 0; i < r.seq.size(); ++i) seq_write(static_cast<uint8_t>(i + 1), r.seq[i]);
    seq_write(SEQ_RESET, SEQ_RESET_ASYNC | SEQ_RESET_SYNC);
    crtc_write(CRTC_V_RETRACE_END, r.crtc[CRTC_V_RETRACE_END] & ~CRTC_V_RETRACE_END_PROTECT);
    for (uint8_t i = 0; i < r.crtc.size(); ++i) crtc_write(i, r.crtc[i]);
    for (uint8_t i = 0; i < r.gc.size(); ++i) gc_write(i, r.gc[i]);
    inb(INPUT_STATUS_1);
    for (uint8_t i = 0; i < r.attr.size(); ++i) {
        outb(ATTR_ADDRESS, i);
        outb(ATTR_ADDRESS, r.attr[i]);
    }
    outb(ATTR_ADDRESS, ATTR_INDEX_PAS);
    outb(DAC_PEL_MASK, 0xFF);
}

// Mode 13h's registers, then chain-4 off and byte addressing: the planes are
// separately addressable and one offset is four pixels side by side.
inline void program_unchained(uint8_t max_scan_line, uint8_t offset)
{
    program_mode(MODE_13H);
    seq_write(SEQ_MEMORY_MODE, SEQ_MEM_ODD_EVEN_OFF | SEQ_MEM_EXTENDED);
    crtc_write(CRTC_UNDERLINE_LOCATION, 0x00);
    crtc_write(CRTC_MODE_CONTROL, 0xE3);
    crtc_write(CRTC_MAX_SCAN_LINE, max_scan_line);
    crtc_write(CRTC_OFFSET, offset);
}

inline void set_dac(uint8_t entry, uint8_t r, uint8_t g, uint8_t b)
{
    outb(DAC_WRITE_INDEX, entry);
    outb(DAC_DATA, r);
    outb(DAC_DATA, g);
    outb(DAC_DATA, b);
}

// Waits for the start of the next vertical retrace, as programs do: let a
// retrace in progress end, then wait for the next one to begin.
inline void wait_retrace_start()
{
    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {
    }
    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {
    }
}

// Runs body as the machine's program.
inline void run(pc::Machine& m, const std::function<void()>& body)
{
    m.run([&](int, char**) {
        body();
        return 0;
    });
}

// The 0x00RRGGBB a 6-bit DAC colour shows as.
inline constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b)
{
    auto widen = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return widen(r) << 16 | widen(g) << 8 | widen(b);
}

} // namespace vga_test

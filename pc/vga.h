// vga.h - the VGA adapter: the units together, their ports, the memory
// window and the frame timing.
//
// Port map (colour I/O addresses; the CRTC and input status 1 answer at
// 3B4h/3B5h/3BAh instead when miscellaneous output bit 0 is clear):
//   3C0h  W   attribute index / data (flip-flop), R index
//   3C1h  R   attribute data
//   3C2h  W   miscellaneous output; R input status 0
//   3C4h/3C5h sequencer index / data
//   3C6h  RW  DAC PEL mask
//   3C7h  W   DAC read index; R DAC state
//   3C8h  RW  DAC write index
//   3C9h  RW  DAC data
//   3CAh  R   feature control
//   3CCh  R   miscellaneous output
//   3CEh/3CFh graphics controller index / data
//   3D4h/3D5h CRT controller index / data
//   3DAh  R   input status 1 (resets the attribute flip-flop)
//
// The units live in their own files (vga_sequencer, vga_graphics,
// vga_crtc, vga_attribute, vga_dac, vga_memory, vga_timing, vga_scanout);
// this class owns them and wires them to the bus and the clock.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/clock.h"
#include "pc/machine.h"

namespace pc {

class Vga : public TimedDevice {
public:
    explicit Vga(Machine& machine);
    ~Vga() override;

    // The memory window, A0000h-BFFFFh (linear addresses). The graphics
    // controller's memory map bits decide what answers; outside it a read
    // gives FFh and a write is dropped.
    uint8_t mem_read(uint32_t linear);
    void mem_write(uint32_t linear, uint8_t value);
    uint8_t mem_inspect(uint32_t linear) const; // no latch load

    // TimedDevice: vertical retrace start (latch the start address, compose
    // and emit the frame) and frame start (latch the panning).
    ticks_t next_event_time() const override;
    void on_event(ticks_t now) override;

    // Derived timing of the mode as programmed.
    double refresh_hz() const;
    ticks_t frame_ticks() const;
    ticks_t line_ticks() const;

    // Inspection: register and memory contents, no side effects.
    uint8_t plane(int p, uint16_t offset) const;
    uint8_t seq(uint8_t index) const;
    uint8_t gc(uint8_t index) const;
    uint8_t crtc(uint8_t index) const;
    uint8_t attr(uint8_t index) const;
    uint8_t misc_output() const;
    uint8_t dac(uint8_t entry, int component) const; // component 0 R, 1 G, 2 B
    uint8_t latch(int p) const;
    bool text_mode() const; // graphics controller misc bit 0 clear
    // The picture the registers and memory describe now (start address and
    // panning as latched for the frame in progress).
    Frame compose() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Machine& machine_;
};

} // namespace pc

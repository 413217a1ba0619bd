// pc/vga/ is the VGA adapter, one unit per file: the register file
// (registers.h), sequencer, CRT controller, graphics controller, attribute
// controller, DAC, display memory, the frame timing, and the scan-out in
// three (line_walker.h, line_cache.h, scanout.h). The program's graphics
// library is vga/, on the other side of the seam.
//
// adapter.h - the VGA adapter: the units together, their ports, the memory
// window and the frame timing.
//
// Port map (colour I/O addresses; the CRTC and input status 1 answer at
// 3B4h/3B5h/3BAh instead when miscellaneous output bit 0 is clear, and the
// set not selected reads FFh and ignores writes):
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
//   3DAh  R   input status 1 (resets the attribute flip-flop); W feature control
// Other ports in 3C0h-3CFh (3C1h writes, 3C3h, 3CBh, 3CDh) read FFh and
// ignore writes.
//
// Registers of this class itself:
//   Miscellaneous Output (3C2h W / 3CCh R), reset 00h
//     7-6 sync polarity  5 odd/even page  3-2 dot clock  1 RAM enable  0 colour I/O
//   Feature Control (3DAh/3BAh W, 3CAh R), reset 00h, kept only
//   Input Status 0 (3C2h R): reads 00h (no switch sense, no interrupt)
//   Input Status 1 (3DAh R): bit 3 vertical retrace, bit 0 display disabled
//     (timing.h), other bits 0
//
// The units live in their own files (vga_sequencer, vga_graphics,
// vga_crtc, vga_attribute, vga_dac, vga_memory, vga_timing, vga_scanout);
// this class owns them and wires them to the bus and the clock.
//
// Latch points of a frame (the events this device schedules):
//   line 0             pixel panning (attribute 13h) taken for the frame;
//                      the blink counter advances
//   retrace start      the frame just shown is composed (video memory and
//                      DAC as they stand, start address and panning as
//                      latched for it) and handed to the machine, only if
//                      someone wants frames; then the start address (CRTC
//                      0Ch/0Dh, byte panning 08h bits 6-5) is latched for
//                      the next frame
// When the timing registers change, the beam keeps its line (timing.h);
// the retrace of the frame in progress is still to come if the beam is
// above the (new) retrace start line, as the CRTC compares its line counter
// with it on every line.
//
// Waiting: a read of input status 1 that directly follows the previous
// one (no other bus access between, and no more time than one access) and
// returns the same value moves the clock to the next tick at which the
// value can change, so a polling loop costs a few reads per change instead
// of thousands. As with a loop that spins, the program sees each change
// within one port access of its tick.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga/attribute.h"
#include "pc/vga/crtc.h"
#include "pc/vga/dac.h"
#include "pc/vga/graphics.h"
#include "pc/vga/memory.h"
#include "pc/vga/scanout.h"
#include "pc/vga/sequencer.h"
#include "pc/vga/timing.h"

namespace pc {

class Vga : public TimedDevice {
public:
    explicit Vga(Machine& machine);
    ~Vga() override;

    // The memory window, A0000h-BFFFFh (linear addresses). The graphics
    // controller's memory map bits decide what answers; outside it a read
    // gives FFh and a write is dropped.
    uint8_t mem_read(uint32_t linear) { return memory_.read(linear); }
    void mem_write(uint32_t linear, uint8_t value) { memory_.write(linear, value); }
    void mem_write_run(uint32_t linear, const uint8_t* src, size_t count) { memory_.write_run(linear, src, count); }
    uint8_t mem_inspect(uint32_t linear) const { return memory_.inspect(linear); } // no latch load

    // TimedDevice: vertical retrace start (compose and emit the frame, latch
    // the start address) and frame start (latch the panning).
    ticks_t next_event_time() const override;
    void on_event(ticks_t now) override;

    // Derived timing of the mode as programmed.
    double refresh_hz() const { return timing_.refresh_hz(); }
    ticks_t frame_ticks() const { return timing_.frame_ticks(); }
    ticks_t line_ticks() const { return timing_.line_ticks(); }
    const Timing& timing() const { return timing_; }

    // Inspection: register and memory contents, no side effects.
    uint8_t plane(int p, uint16_t offset) const { return memory_.plane(p, offset); }
    uint8_t seq(uint8_t index) const { return seq_.reg(index); }
    uint8_t gc(uint8_t index) const { return gc_.reg(index); }
    uint8_t crtc(uint8_t index) const { return crtc_.reg(index); }
    uint8_t attr(uint8_t index) const { return attr_.reg(index); }
    uint8_t misc_output() const { return misc_; }
    uint8_t dac(uint8_t entry, int component) const { return dac_.component(entry, component); } // 0 R, 1 G, 2 B
    uint8_t latch(int p) const { return memory_.latch(p); }
    bool text_mode() const { return !gc_.graphics(); } // graphics controller misc bit 0 clear
    // Input status 1 as a read would return it now (no flip-flop reset, no wait).
    uint8_t input_status_1() const { return timing_.status(machine_.now()); }
    // The start address and pixel panning latched for the frame in progress.
    uint16_t latched_start_address() const { return latched_start_; }
    uint8_t latched_pixel_panning() const { return latched_panning_; }
    // The picture the registers and memory describe now (start address and
    // panning as latched for the frame in progress).
    Frame compose() const;
    void compose_into(Frame& frame) const { compose_into(frame, 0); }

private:
    static uint8_t port_read(void* device, uint16_t port);
    static void port_write(void* device, uint16_t port, uint8_t value);
    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);
    // The CRTC and input status ports of the I/O address set in use, as
    // their colour numbers; 0 for the set not selected.
    uint16_t crtc_port(uint16_t port) const;
    uint8_t read_input_status_1();

    // Derived state, recomputed on every write that affects it.
    void memory_path_changed();
    void timing_changed();

    void compose_into(Frame& frame, uint32_t since) const;
    void start_frame(ticks_t t);
    void vertical_retrace(ticks_t t);

    Machine& machine_;
    Sequencer seq_;
    GraphicsController gc_;
    Crtc crtc_;
    AttributeController attr_;
    Dac dac_;
    VideoMemory memory_;
    Timing timing_;
    uint8_t misc_ = 0;
    uint8_t feature_control_ = 0;

    // Frame state.
    bool retrace_done_ = false; // this frame's retrace event has run
    uint16_t latched_start_ = 0;
    uint8_t latched_panning_ = 0;
    // Change stamps for the scan-out's reuse of unchanged lines: the stamp
    // of the coming composition, and that of the last change to anything
    // but the planes (registers, DAC, the latched start and panning).
    void display_changed() { display_stamp_ = stamp_; }
    uint32_t stamp_ = 1;
    uint32_t display_stamp_ = 1;
    uint32_t emitted_stamp_ = 0; // the composition last handed to the machine
    uint16_t composed_start_ = 0;
    uint8_t composed_panning_ = 0;
    uint32_t frame_count_ = 0;
    Frame frame_; // reused for every composed frame

    // The previous read of input status 1, to tell a polling loop.
    uint64_t status_serial_ = UINT64_MAX;
    ticks_t status_time_ = 0;
    uint8_t status_value_ = 0;
};

} // namespace pc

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
// The units live in their own files here (sequencer.h, graphics.h,
// crtc.h, attribute.h, dac.h, memory.h, timing.h, scanout.h); this class
// owns them, wires them to the bus and the clock, and hands its frames to
// the machine's fan-out (fanout.h).
//
// The picture follows the beam: each scan line is drawn from the units as
// they stand when the beam draws it. Before any write that can change what
// the picture shows (a register of the sequencer, graphics controller, CRTC
// or attribute controller that the display reads, the PEL mask, a DAC
// entry's third byte, miscellaneous output), the lines the beam has passed
// are drawn, and the line it is on up to the character clock it is in
// ("catching up"): a change shows from that character on. Before a store
// to video memory the lines whose picture the beam has ended are drawn, so
// a store shows from the line the beam is on (the memory of a line is
// taken as a whole: resolution one line, which tearing, split screens and
// the drawing behind or ahead of the beam need; per-character memory
// timing would cost a catch-up at every store of a line being shown).
// At the vertical retrace the rest of the frame is drawn and the frame goes
// to the machine. Only when someone wants frames: otherwise nothing is
// drawn.
//
// Latch points of a frame, per the manual's description of the CRTC and
// the attribute controller:
//   line 0            the frame starts at the latched start address and the
//                     preset row scan; the blink counter advances
//   each line         the attribute controller takes the pixel panning
//                     (13h) at the line's start, so a change made in the
//                     horizontal blank shows from the next line and one
//                     made during a line from the line after it (per-line
//                     panning is how "wobble" effects are made); the CRTC
//                     compares its line counter with the line compare
//                     value and steps its row counters by the offset and
//                     maximum scan line registers as they stand then
//   retrace start     the frame is complete and handed out; the start
//                     address (CRTC 0Ch/0Dh, byte panning 08h bits 6-5) is
//                     latched for the next frame: the manual has the CRTC
//                     load its address counter from it once a frame, so a
//                     start address written mid-frame shows from the next
//                     frame only, and one written after the retrace has
//                     begun from the frame after that
// When the timing registers change, the beam keeps its line (timing.h);
// the retrace of the frame in progress is still to come if the beam is
// above the (new) retrace start line, as the CRTC compares its line counter
// with it on every line.
//
// Polling: every read of input status 1 costs its bus cycle (a counted
// run of reads lasts its count of cycles, as on the PC). The adapter tells
// the bus until when a repeated read gives the same value, and the
// program's inb answers such reads inline (dos/dos.h), so a wait loop costs
// little host time a read.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/fanout.h"
#include "pc/frame.h"
#include "pc/scheduler.h"
#include "pc/vga/attribute.h"
#include "pc/vga/crtc.h"
#include "pc/vga/dac.h"
#include "pc/vga/graphics.h"
#include "pc/vga/memory.h"
#include "pc/vga/scanout.h"
#include "pc/vga/sequencer.h"
#include "pc/vga/timing.h"

namespace pc {

class Bus;

class Vga : public TimedDevice {
public:
    // Frames go to output at each vertical retrace.
    Vga(Bus& bus, Scheduler& scheduler, FrameOutput& output);
    ~Vga() override;

    // The memory window, A0000h-BFFFFh (linear addresses). The graphics
    // controller's memory map bits decide what answers; outside it a read
    // gives FFh and a write is dropped.
    uint8_t mem_read(uint32_t linear) { return memory_.read(linear); }
    void mem_write(uint32_t linear, uint8_t value)
    {
        if (scheduler_.now() >= store_due_) catch_up(false);
        memory_.write(linear, value);
    }
    void mem_write_run(uint32_t linear, const uint8_t* src, size_t count)
    {
        if (scheduler_.now() >= store_due_) catch_up(false);
        memory_.write_run(linear, src, count);
    }
    // The tick from which a store must first let the picture catch up (the
    // display end of the next line to draw; NEVER while nothing is drawn):
    // a run of stores made in one go ends before it.
    ticks_t store_due() const { return store_due_; }
    uint8_t mem_inspect(uint32_t linear) const { return memory_.inspect(linear); } // no latch load

    // TimedDevice: vertical retrace start (finish and emit the frame, latch
    // the start address) and frame start (begin the next frame).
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
    uint8_t input_status_1() const { return timing_.status(scheduler_.now()); }
    // The start address latched for the frame in progress.
    uint16_t latched_start_address() const { return latched_start_; }
    // The scan-out: the beam's line in the frame now, the next line the
    // frame in progress has to draw (its height when drawn to the end), and
    // the frames begun since power-on.
    uint16_t beam_line() const { return timing_.line_at(scheduler_.now()); }
    int scanout_line() const { return scanout_.line(); }
    uint32_t frame_count() const { return frame_count_; }
    // The frame in progress is drawn from its top again, from the state as
    // it is now: the screen a run starts from, and the screen a program
    // left at its end, as the monitor goes on showing it (Machine::run and
    // show_final_frame).
    void redraw_frame()
    {
        if (drawing_) scanout_.begin(scanout_state(), frame_, &emitted_versions_);
    }
    // The frame the beam is drawing, as far as it has come: its first
    // `lines` lines, those the beam has passed, are drawn now (from the
    // state they showed: every change lets the picture catch up first, so
    // they are what the frame will hold); the rest of the buffer is an
    // earlier picture (the buffers go round: not the frame before), for a
    // host to show the drawn lines over the frame it has. nullptr while no
    // frame is drawn (nobody wants frames, or the frame has gone out at the
    // vertical retrace and the next has not begun). For a host that shows
    // a machine held mid-frame.
    const Frame* beam_frame(int& lines)
    {
        if (!drawing_) return nullptr;
        catch_up(false);
        lines = scanout_.line();
        return &frame_;
    }
    // The picture the registers and memory describe now, all of it (start
    // address as latched for the frame in progress), apart from the frame
    // the beam draws.
    Frame compose();
    void compose_into(Frame& frame);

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

    ScanoutState scanout_state() const
    {
        return ScanoutState{memory_, seq_, crtc_, attr_, dac_, latched_start_, frame_count_, version_, display_version_};
    }
    // Draws what the beam has shown (see the header comment); within_line:
    // the line it is on up to its character clock too.
    void catch_up(bool within_line);
    void update_store_due();
    void next_version()
    {
        memory_.set_stamp(++version_);
    }
    void start_frame(ticks_t t);
    void vertical_retrace(ticks_t t);

    Bus& bus_;
    Scheduler& scheduler_;
    FrameOutput& output_;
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
    uint32_t frame_count_ = 0;
    // The frame the beam draws (only while someone wants frames), and the
    // line versions of the frame handed out before it.
    Scanout scanout_;
    bool drawing_ = false;
    Frame frame_;
    std::vector<uint64_t> emitted_versions_;
    ticks_t store_due_ = NEVER;
    // Versions (line_cache.h): the current one, and that of the last change
    // to anything the picture shows but the planes.
    void display_changed()
    {
        next_version();
        display_version_ = version_;
    }
    uint64_t version_ = 1;
    uint64_t display_version_ = 1;
};

} // namespace pc

#include "pc/vga/adapter.h"

#include "pc/bus.h"

#include <climits>
#include "hw.h"

namespace pc {

namespace {
constexpr uint8_t MISC_IMPLEMENTED = 0xEF; // bit 4 is reserved
constexpr uint8_t INPUT_STATUS_0_VALUE = 0x00;
constexpr uint16_t IO_SET_MASK = 0xFFF0;
constexpr uint16_t COLOUR_SET = 0x3D0;
constexpr uint16_t MONO_SET = 0x3B0;
constexpr uint16_t MONO_TO_COLOUR = CRTC_INDEX - CRTC_INDEX_MONO;
constexpr uint16_t NO_PORT = 0;
} // namespace

Vga::Vga(Bus& bus, Scheduler& scheduler, FrameOutput& output)
    : bus_(bus), scheduler_(scheduler), output_(output)
{
    const PortHandler handler{this, &Vga::port_read, &Vga::port_write, "vga"};
    bus_.map_ports(CRTC_INDEX_MONO, CRTC_DATA_MONO, handler);
    bus_.map_ports(INPUT_STATUS_1_MONO, INPUT_STATUS_1_MONO, handler);
    bus_.map_ports(ATTR_ADDRESS, GC_DATA, handler);
    bus_.map_ports(CRTC_INDEX, CRTC_DATA, handler);
    bus_.map_ports(INPUT_STATUS_1, INPUT_STATUS_1, handler);
    bus_.attach_vga(this);
    memory_path_changed();
    timing_.recompute(misc_, seq_, crtc_, scheduler_.now());
    scheduler_.add_timed_device(this);
}

Vga::~Vga() = default;

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

uint8_t Vga::port_read(void* device, uint16_t port)
{
    return static_cast<Vga*>(device)->read_port(port);
}

void Vga::port_write(void* device, uint16_t port, uint8_t value)
{
    static_cast<Vga*>(device)->write_port(port, value);
}

uint16_t Vga::crtc_port(uint16_t port) const
{
    const bool colour = misc_ & MISC_IO_COLOR;
    switch (port & IO_SET_MASK) {
    case COLOUR_SET: return colour ? port : NO_PORT;
    case MONO_SET: return colour ? NO_PORT : static_cast<uint16_t>(port + MONO_TO_COLOUR);
    default: return NO_PORT;
    }
}

uint8_t Vga::read_port(uint16_t port)
{
    if (port == INPUT_STATUS_1 && (misc_ & MISC_IO_COLOR)) return read_input_status_1(); // the polled one
    switch (port) {
    case ATTR_ADDRESS: return attr_.read_index();
    case ATTR_DATA_READ: return attr_.read_data();
    case INPUT_STATUS_0: return INPUT_STATUS_0_VALUE;
    case SEQ_INDEX: return seq_.read_index();
    case SEQ_DATA: return seq_.read_data();
    case DAC_PEL_MASK: return dac_.read_pel_mask();
    case DAC_READ_INDEX: return dac_.read_state();
    case DAC_WRITE_INDEX: return dac_.read_write_index();
    case DAC_DATA: return dac_.read_data();
    case FEATURE_READ: return feature_control_;
    case MISC_OUTPUT_READ: return misc_;
    case GC_INDEX: return gc_.read_index();
    case GC_DATA: return gc_.read_data();
    default: break;
    }
    switch (crtc_port(port)) {
    case CRTC_INDEX: return crtc_.read_index();
    case CRTC_DATA: return crtc_.read_data();
    case INPUT_STATUS_1: return read_input_status_1();
    default: return OPEN_BUS;
    }
}

void Vga::write_port(uint16_t port, uint8_t value)
{
    switch (port) {
    case ATTR_ADDRESS:
        catch_up(true);
        attr_.write(value);
        display_changed();
        return;
    case MISC_OUTPUT_WRITE:
        catch_up(true);
        misc_ = value & MISC_IMPLEMENTED;
        display_changed();
        memory_path_changed();
        timing_changed();
        return;
    case SEQ_INDEX: seq_.write_index(value); return;
    case SEQ_DATA: {
        const bool shown = seq_.selected() != SEQ_MAP_MASK; // the map mask only steers stores
        if (shown) catch_up(true);
        seq_.write_data(value);
        if (seq_.selected() == SEQ_CLOCKING_MODE) timing_changed();
        else memory_path_changed();
        if (shown) display_changed();
        return;
    }
    case DAC_PEL_MASK:
        catch_up(true);
        dac_.write_pel_mask(value);
        display_changed();
        return;
    case DAC_READ_INDEX: dac_.write_read_index(value); return;
    case DAC_WRITE_INDEX: dac_.write_write_index(value); return;
    case DAC_DATA: {
        const bool stores = dac_.write_completes_entry(); // a colour shows once its third byte is in
        if (stores) catch_up(true);
        dac_.write_data(value);
        if (stores) display_changed();
        return;
    }
    case GC_INDEX: gc_.write_index(value); return;
    case GC_DATA: {
        const bool shown = gc_.read_index() == GC_MODE || gc_.read_index() == GC_MISC;
        if (shown) catch_up(true);
        gc_.write_data(value);
        memory_path_changed();
        if (shown) display_changed();
        return;
    }
    default: break;
    }
    switch (crtc_port(port)) {
    case CRTC_INDEX: crtc_.write_index(value); return;
    case CRTC_DATA:
        catch_up(true);
        crtc_.write_data(value);
        display_changed();
        if (Crtc::affects_timing(crtc_.selected())) timing_changed();
        update_store_due();
        return;
    case FEATURE_CONTROL_WRITE: feature_control_ = value; return;
    default: return;
    }
}

uint8_t Vga::read_input_status_1()
{
    attr_.reset_flip_flop();
    ticks_t next = 0;
    const uint8_t value = timing_.status(scheduler_.now(), next);
    // Until the value's next change a read again gives it and, the
    // flip-flop already reset, changes nothing; and so until the change
    // after, with the value the beam gives there (the status is the beam's
    // alone: a register write, which could move it, drops the hold, and an
    // event on the way takes the read to the machine).
    ticks_t next_after = 0;
    const uint8_t value_after = timing_.status(next, next_after);
    const uint16_t port = (misc_ & MISC_IO_COLOR) ? INPUT_STATUS_1 : INPUT_STATUS_1_MONO;
    bus_.hold_read(port, value, next, value_after, next_after);
    return value;
}

// ---------------------------------------------------------------------------
// Derived state
// ---------------------------------------------------------------------------

void Vga::memory_path_changed()
{
    memory_.configure(seq_, gc_, misc_ & MISC_RAM_ENABLE);
}

void Vga::timing_changed()
{
    const ticks_t before = next_event_time();
    const ticks_t now = scheduler_.now();
    timing_.recompute(misc_, seq_, crtc_, now);
    // The CRTC starts a retrace when its line counter reaches the retrace
    // start line: still to come in this frame if the beam is above it.
    retrace_done_ = timing_.line_at(now) >= timing_.v_retrace_start();
    if (next_event_time() != before) scheduler_.reschedule();
}

// ---------------------------------------------------------------------------
// Frame events
// ---------------------------------------------------------------------------

ticks_t Vga::next_event_time() const
{
    if (!retrace_done_ && timing_.has_retrace()) return timing_.retrace_start_time();
    return timing_.frame_end_time();
}

void Vga::on_event(ticks_t now)
{
    for (;;) {
        if (!retrace_done_ && timing_.has_retrace() && timing_.retrace_start_time() <= now) {
            retrace_done_ = true;
            vertical_retrace(timing_.retrace_start_time());
        } else if (timing_.frame_end_time() <= now) {
            start_frame(timing_.frame_end_time());
        } else {
            return;
        }
    }
}

void Vga::start_frame(ticks_t t)
{
    timing_.start_frame(t);
    retrace_done_ = false;
    ++frame_count_;
    drawing_ = output_.frame_wanted();
    if (drawing_) scanout_.begin(scanout_state(), frame_, &emitted_versions_);
    update_store_due();
}

void Vga::vertical_retrace(ticks_t t)
{
    if (output_.frame_wanted()) {
        if (!drawing_) scanout_.begin(scanout_state(), frame_, &emitted_versions_); // wanted since line 0
        scanout_.finish(scanout_state(), frame_);
        next_version();
        emitted_versions_ = frame_.line_versions;
        frame_.number = output_.frames();
        frame_.time = t;
        frame_.refresh_hz = timing_.refresh_hz();
        output_.emit_frame(frame_);
    } else {
        emitted_versions_.clear();
        output_.count_frame(t);
    }
    drawing_ = false;
    store_due_ = NEVER;
    const auto start = static_cast<uint16_t>(crtc_.start_address() + crtc_.byte_panning());
    if (start != latched_start_) {
        latched_start_ = start;
        display_changed();
    }
}

void Vga::catch_up(bool within_line)
{
    if (!drawing_) return;
    const ticks_t now = scheduler_.now();
    const ticks_t frame_start = timing_.frame_start();
    if (now < frame_start) return;
    const ticks_t pos = now - frame_start;
    int line = INT_MAX;
    int chars = 0;
    if (pos < timing_.frame_ticks()) {
        const ticks_t line_ticks = timing_.line_ticks();
        const ticks_t in_line = pos % line_ticks;
        line = static_cast<int>(pos / line_ticks);
        if (in_line >= timing_.display_end_ticks()) {
            ++line; // its picture is over
        } else if (within_line) {
            chars = static_cast<int>(in_line / timing_.char_ticks()); // the ones before the beam's
        }
    }
    if (scanout_.draw_to(scanout_state(), frame_, line, chars)) next_version();
    update_store_due();
}

void Vga::update_store_due()
{
    const int next = scanout_.line();
    if (!drawing_ || next >= scanout_.height()) {
        store_due_ = NEVER;
        return;
    }
    store_due_ = timing_.frame_start() + static_cast<ticks_t>(next) * timing_.line_ticks() + timing_.display_end_ticks();
}

void Vga::compose_into(Frame& frame)
{
    compose_frame(scanout_state(), frame);
    next_version();
    frame.number = output_.frames();
    frame.time = scheduler_.now();
    frame.refresh_hz = timing_.refresh_hz();
}

Frame Vga::compose()
{
    Frame frame;
    compose_into(frame);
    return frame;
}

} // namespace pc

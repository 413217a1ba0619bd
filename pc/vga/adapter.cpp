#include "pc/vga/adapter.h"

#include "pc/bus.h"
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

Vga::Vga(Machine& machine) : machine_(machine)
{
    const PortHandler handler{this, &Vga::port_read, &Vga::port_write, "vga"};
    Bus& bus = machine_.bus();
    bus.map_ports(CRTC_INDEX_MONO, CRTC_DATA_MONO, handler);
    bus.map_ports(INPUT_STATUS_1_MONO, INPUT_STATUS_1_MONO, handler);
    bus.map_ports(ATTR_ADDRESS, GC_DATA, handler);
    bus.map_ports(CRTC_INDEX, CRTC_DATA, handler);
    bus.map_ports(INPUT_STATUS_1, INPUT_STATUS_1, handler);
    bus.attach_vga(this);
    memory_path_changed();
    timing_.recompute(misc_, seq_, crtc_, machine_.now());
    machine_.add_timed_device(this);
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
        attr_.write(value);
        display_changed();
        return;
    case MISC_OUTPUT_WRITE:
        misc_ = value & MISC_IMPLEMENTED;
        display_changed();
        memory_path_changed();
        timing_changed();
        return;
    case SEQ_INDEX: seq_.write_index(value); return;
    case SEQ_DATA:
        seq_.write_data(value);
        if (seq_.selected() == SEQ_CLOCKING_MODE) timing_changed();
        else memory_path_changed();
        if (seq_.selected() != SEQ_MAP_MASK) display_changed(); // the map mask only steers stores
        return;
    case DAC_PEL_MASK:
        dac_.write_pel_mask(value);
        display_changed();
        return;
    case DAC_READ_INDEX: dac_.write_read_index(value); return;
    case DAC_WRITE_INDEX: dac_.write_write_index(value); return;
    case DAC_DATA:
        dac_.write_data(value);
        display_changed();
        return;
    case GC_INDEX: gc_.write_index(value); return;
    case GC_DATA:
        gc_.write_data(value);
        memory_path_changed();
        if (gc_.read_index() == GC_MODE || gc_.read_index() == GC_MISC) display_changed();
        return;
    default: break;
    }
    switch (crtc_port(port)) {
    case CRTC_INDEX: crtc_.write_index(value); return;
    case CRTC_DATA:
        crtc_.write_data(value);
        display_changed();
        if (Crtc::affects_timing(crtc_.selected())) timing_changed();
        return;
    case FEATURE_CONTROL_WRITE: feature_control_ = value; return;
    default: return;
    }
}

uint8_t Vga::read_input_status_1()
{
    attr_.reset_flip_flop();
    const ticks_t now = machine_.now();
    ticks_t next = 0;
    const uint8_t value = timing_.status(now, next);
    const uint64_t serial = machine_.bus().access_serial();
    const bool polling = serial == status_serial_ + 1 && now <= status_time_ + IO_ACCESS_TICKS &&
                         value == status_value_;
    if (polling) machine_.wait_until(next);
    status_serial_ = serial;
    status_value_ = value;
    status_time_ = machine_.now();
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
    const ticks_t now = machine_.now();
    timing_.recompute(misc_, seq_, crtc_, now);
    // The CRTC starts a retrace when its line counter reaches the retrace
    // start line: still to come in this frame if the beam is above it.
    retrace_done_ = timing_.line_at(now) >= timing_.v_retrace_start();
    if (next_event_time() != before) machine_.reschedule();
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
    latched_panning_ = attr_.pixel_panning();
    ++frame_count_;
}

void Vga::vertical_retrace(ticks_t t)
{
    if (latched_start_ != composed_start_ || latched_panning_ != composed_panning_) {
        composed_start_ = latched_start_;
        composed_panning_ = latched_panning_;
        display_changed();
    }
    if (machine_.frame_wanted()) {
        compose_into(frame_, emitted_stamp_);
        emitted_stamp_ = stamp_;
        frame_.time = t;
        machine_.emit_frame(frame_);
    } else {
        machine_.count_frame(t);
    }
    // Stores from here on belong to the next composition.
    memory_.set_stamp(++stamp_);
    latched_start_ = static_cast<uint16_t>(crtc_.start_address() + crtc_.byte_panning());
}

void Vga::compose_into(Frame& frame, uint32_t since) const
{
    const ScanoutState s{memory_, seq_, crtc_, attr_, dac_, latched_start_, latched_panning_, frame_count_,
                         stamp_, display_stamp_, since};
    compose_frame(s, frame);
    frame.number = machine_.frames();
    frame.time = machine_.now();
    frame.refresh_hz = timing_.refresh_hz();
}

Frame Vga::compose() const
{
    Frame frame;
    compose_into(frame);
    return frame;
}

} // namespace pc

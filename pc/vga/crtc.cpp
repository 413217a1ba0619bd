#include "pc/vga/crtc.h"

namespace pc {

namespace {
constexpr uint8_t ALL = 0xFF;
// Bits each register implements; the rest read 0.
constexpr std::array<uint8_t, Crtc::REGISTER_COUNT> IMPLEMENTED = {
    ALL, ALL, ALL, ALL, ALL, ALL, ALL, ALL, // 00h-07h
    0x7F,                                   // 08h preset row scan
    ALL,                                    // 09h maximum scan line
    0x3F,                                   // 0Ah cursor start
    0x7F,                                   // 0Bh cursor end
    ALL, ALL, ALL, ALL,                     // 0Ch-0Fh start address, cursor location
    ALL, ALL, ALL, ALL,                     // 10h-13h
    0x7F,                                   // 14h underline location
    ALL, ALL,                               // 15h-16h vertical blanking
    0xEF,                                   // 17h mode control (bit 4 reserved)
    ALL,                                    // 18h line compare
};
constexpr uint8_t LAST_PROTECTED = CRTC_OVERFLOW;
} // namespace

Crtc::Crtc() : regs_(IMPLEMENTED) {}

void Crtc::write_data(uint8_t value)
{
    regs_.write_data(value);
    if (regs_.index() == CRTC_V_RETRACE_END) apply_protection();
}

void Crtc::apply_protection()
{
    const bool on = write_protected();
    for (uint8_t i = CRTC_H_TOTAL; i < LAST_PROTECTED; ++i) regs_.set_writable(i, on ? 0 : ALL);
    regs_.set_writable(CRTC_OVERFLOW, on ? CRTC_OVERFLOW_LC8 : ALL);
}

bool Crtc::affects_timing(uint8_t index)
{
    switch (index) {
    case CRTC_H_TOTAL:
    case CRTC_H_DISPLAY_END:
    case CRTC_V_TOTAL:
    case CRTC_OVERFLOW:
    case CRTC_V_RETRACE_START:
    case CRTC_V_RETRACE_END:
    case CRTC_V_DISPLAY_END:
        return true;
    default:
        return false;
    }
}

} // namespace pc

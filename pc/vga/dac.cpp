/*
 * Loads and reads back the colour table one component per data access. Both index writes restart
 * the shared component counter, and next_component moves on whichever index the access used. Each
 * stored entry also refreshes its packed copy in rgb_.
 */
#include "pc/vga/dac.h"

namespace pc {

namespace {
constexpr int RED = 0, GREEN = 1, BLUE = 2;
constexpr int RED_SHIFT = 16, GREEN_SHIFT = 8;
} // namespace

Dac::Dac() = default;

void Dac::write_read_index(uint8_t entry)
{
    read_index_ = entry;
    write_index_ = static_cast<uint8_t>(entry + 1);
    component_ = 0;
    state_ = DAC_STATE_READING;
}

void Dac::write_write_index(uint8_t entry)
{
    write_index_ = entry;
    read_index_ = static_cast<uint8_t>(entry - 1);
    component_ = 0;
    state_ = DAC_STATE_WRITING;
}

void Dac::next_component(uint8_t& index)
{
    if (++component_ < COMPONENTS) return;
    component_ = 0;
    ++index;
}

uint8_t Dac::read_data()
{
    const uint8_t v = entries_[read_index_][component_];
    next_component(read_index_);
    return v;
}

void Dac::write_data(uint8_t value)
{
    pending_[component_] = value & DAC_COMPONENT_MASK;
    // Blue commits the colour to both tables: 3Fh, 00h, 20h is stored as written and packed as
    // 00FF0082h.
    if (component_ == BLUE) {
        entries_[write_index_] = pending_;
        rgb_[write_index_] = dac_to_8bit(pending_[RED]) << RED_SHIFT | dac_to_8bit(pending_[GREEN]) << GREEN_SHIFT |
                             dac_to_8bit(pending_[BLUE]);
    }
    next_component(write_index_);
}

} // namespace pc

// registers.h - the index/data register file shared by the VGA's
// sequencer, graphics controller and CRT controller.
//
// Each of these units sits behind a pair of ports: writing the index port
// selects a register, the data port then reads or writes it. The index port
// keeps the whole byte and reads back as written. An index past the unit's
// last register (sequencer 05h and up, graphics controller 09h and up,
// CRTC 19h and up) selects nothing: the data port reads FFh, as an undriven
// bus does, and ignores writes. Simplified: the real chips decode fewer
// index bits, so that some larger indices alias registers; no program this
// machine runs relies on that.
//
// A register implements only some of its bits: a write keeps the bits the
// register has and drops the others, which read back 0. The writable mask
// can be narrowed at run time (the CRTC's write protection); bits that are
// not writable keep their value.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// What a read of a register or port that nothing drives returns.
inline constexpr uint8_t OPEN_BUS = 0xFF;

template <uint8_t Count>
class IndexedRegisters {
public:
    // implemented[i]: the bits register i has.
    explicit constexpr IndexedRegisters(const std::array<uint8_t, Count>& implemented)
        : implemented_(implemented), writable_(implemented)
    {
    }

    uint8_t index() const { return index_; }
    void write_index(uint8_t value) { index_ = value; }
    bool selects_register() const { return index_ < Count; }

    uint8_t read_data() const { return selects_register() ? regs_[index_] : OPEN_BUS; }
    void write_data(uint8_t value)
    {
        if (selects_register()) store(index_, value);
    }

    // Direct access by index, for the unit's own accessors.
    uint8_t get(uint8_t i) const { return regs_[i]; }
    void store(uint8_t i, uint8_t value)
    {
        regs_[i] = static_cast<uint8_t>((regs_[i] & ~writable_[i]) | (value & writable_[i]));
    }
    // Narrows (or restores) the bits of register i that a write may change;
    // never more than the register implements.
    void set_writable(uint8_t i, uint8_t mask) { writable_[i] = mask & implemented_[i]; }
    uint8_t implemented(uint8_t i) const { return implemented_[i]; }

private:
    std::array<uint8_t, Count> regs_{};
    std::array<uint8_t, Count> implemented_;
    std::array<uint8_t, Count> writable_;
    uint8_t index_ = 0;
};

} // namespace pc

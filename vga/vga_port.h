// vga_port.h - the library's own helpers for the adapter's index/data
// registers and the video window. Not part of the public interface.
#pragma once

#include <cstdint>

#include "dos.h"
#include "hw.h"

// One 16-bit OUT to an index port (3C4h, 3CEh, 3D4h): register index in the
// low byte, value in the high byte, so the pair goes out in one bus cycle.
inline void write_indexed(uint16_t index_port, uint8_t index, uint8_t value)
{
    outw(index_port, hilo(value, index));
}

// The byte at offset of the video window (A000h).
inline far_ptr video_byte(uint16_t offset) { return mk_far(VGA_GRAPHICS_SEGMENT, offset); }

// An 8-bit value rotated left / right by one bit.
inline uint8_t rotate_left_8(uint8_t v) { return static_cast<uint8_t>(v << 1 | v >> 7); }
inline uint8_t rotate_right_8(uint8_t v) { return static_cast<uint8_t>(v >> 1 | v << 7); }

// Both halves of a 16-bit store hold the byte.
inline uint16_t byte_pair(uint8_t v) { return hilo(v, v); }

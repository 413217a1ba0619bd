// music_module.h - the intro's music: an HSC-Tracker module of 128
// instruments, an order list and its patterns. The project's own (made by
// tools/make_music.py) has 24 positions and 11 patterns, then 13 zero bytes:
// 14,272 bytes. A board's own intro carries the module its description
// names, with its own length.
#pragma once

#include <cstdint>

extern const uint8_t music_module[];
// The module's length in bytes.
extern const uint16_t music_module_bytes;

// music_module.h - the intro's music: an HSC-Tracker module of 128
// instruments, a 24-position order list and 11 patterns, then 13 zero
// bytes. Made by tools/make_music.py.
#pragma once

#include <cstdint>

extern const uint8_t music_module[14272];

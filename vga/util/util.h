// util.h - the library's general routines: text to standard output, a video
// BIOS mode switch, a non-waiting key read, pseudo-random numbers, an integer
// square root and the BIOS tick count. None of them touches the graphics
// library's state.
#pragma once

#include <cstdint>

#include "dos.h"

// Three multiplicative congruential generators; generator i uses element i
// of each table. States start at 1CE5h, 7307h, 0322h.
extern uint16_t util_random_state[3];
extern const uint16_t util_random_multiplier[3]; // 179, 183, 182
extern const uint16_t util_random_modulus[3];    // 32,771, 32,779, 32,783 (primes)

// Writes the 0-terminated text, then CR LF, to standard output: one DOS write
// (int 21h AH=40h, handle 1) for the text when it is not empty, one for the
// line end always. The line end is written even when conventional memory is
// full (it then goes out through the console stream's own buffer).
void util_print_line(far_ptr text);
// Writes the 0-terminated text to standard output with no line end; an empty
// text makes no DOS call.
void util_print(far_ptr text);

// Sets video mode (low 8 bits) through int 10h AH=00h. The library's state is
// not touched.
void util_set_video_mode(uint16_t mode);

// 0 when no keystroke is waiting (int 16h AH=01h; never waits); otherwise
// takes it (AH=00h) and returns its character code, or its scan code * 256
// when the character code is 0. A keystroke with both codes 0 (Ctrl-Break's)
// is taken and returns 0.
uint16_t util_read_key();

// Advances the three generators and returns the 16-bit sum of their states
// modulo range. A range of 0 is taken as 65,536: the sum itself is returned.
uint16_t util_random(uint16_t range);
// Mixes the low word of the BIOS tick count (0040:006Ch) into generator 0.
void util_seed_random();

// (floor(256 * sqrt(value)) + bias) / 256: bias 0 gives floor(sqrt(value)),
// 128 the root rounded to nearest. Exact for every 16-bit value and bias.
uint16_t util_isqrt(uint16_t value, uint16_t bias);

// The 32-bit BIOS tick count (0040:006Ch), about 18.2 ticks a second since
// midnight; the two halves are read so that they belong together.
uint32_t util_get_ticks();

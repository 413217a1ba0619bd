// keys.h - the codes of the common keys, as a program reads them.
//
// The keyboard BIOS gives each keystroke two bytes: a character code (the
// ASCII value, or 0 for a key that has none) and the key's scan code.
// key_read (dos.h) returns the character code, and for a key without one 0
// and then the scan code at the next call. util_read_key (vga/util/util.h)
// returns the character code, or the scan code x 256 for a key without one:
// the KEY_ values below are what it returns, and for the keys without a
// character their high byte is what key_read's second call returns.
//
//     uint16_t k = util_read_key();
//     if (k == KEY_ESC) ...          // Esc: character code 27
//     if (k == KEY_F1) ...           // F1: scan code 3Bh, no character
//     int c = key_read();
//     if (c == 0 && key_read() == SCAN_CODE(KEY_LEFT)) ...
#pragma once

#include <cstdint>

// Keys with a character code: the code itself.
inline constexpr uint16_t KEY_BACKSPACE = 0x08;
inline constexpr uint16_t KEY_TAB = 0x09;
inline constexpr uint16_t KEY_ENTER = 0x0D;
inline constexpr uint16_t KEY_ESC = 0x1B;
inline constexpr uint16_t KEY_SPACE = 0x20;

// Keys without one: the scan code x 256 (character code 0).
inline constexpr uint16_t KEY_F1 = 0x3B00;
inline constexpr uint16_t KEY_F2 = 0x3C00;
inline constexpr uint16_t KEY_F3 = 0x3D00;
inline constexpr uint16_t KEY_F4 = 0x3E00;
inline constexpr uint16_t KEY_F5 = 0x3F00;
inline constexpr uint16_t KEY_F6 = 0x4000;
inline constexpr uint16_t KEY_F7 = 0x4100;
inline constexpr uint16_t KEY_F8 = 0x4200;
inline constexpr uint16_t KEY_F9 = 0x4300;
inline constexpr uint16_t KEY_F10 = 0x4400;
inline constexpr uint16_t KEY_F11 = 0x8500;
inline constexpr uint16_t KEY_F12 = 0x8600;
inline constexpr uint16_t KEY_HOME = 0x4700;
inline constexpr uint16_t KEY_UP = 0x4800;
inline constexpr uint16_t KEY_PGUP = 0x4900;
inline constexpr uint16_t KEY_LEFT = 0x4B00;
inline constexpr uint16_t KEY_RIGHT = 0x4D00;
inline constexpr uint16_t KEY_END = 0x4F00;
inline constexpr uint16_t KEY_DOWN = 0x5000;
inline constexpr uint16_t KEY_PGDN = 0x5100;
inline constexpr uint16_t KEY_INS = 0x5200;
inline constexpr uint16_t KEY_DEL = 0x5300;

// The scan code of a KEY_ value without a character code.
inline constexpr uint8_t SCAN_CODE(uint16_t key) { return static_cast<uint8_t>(key >> 8); }

// Scan codes of the keys with a character, for programs that read the
// whole BIOS word (int 16h, AH = 00h: AH scan code, AL character code).
inline constexpr uint8_t SCAN_ESC = 0x01;
inline constexpr uint8_t SCAN_BACKSPACE = 0x0E;
inline constexpr uint8_t SCAN_TAB = 0x0F;
inline constexpr uint8_t SCAN_ENTER = 0x1C;
inline constexpr uint8_t SCAN_SPACE = 0x39;

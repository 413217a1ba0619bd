// player.h - the AdLib music player object: HSC-Tracker modules on an OPL2
// card, behind one far entry point that takes its command in AH.
//
// Commands (AH), registers in and out:
//   4  detect   BX = 0: try the base ports in turn, 388h first (then the
//               FM ports 218h-268h); BX = a port: try only that one. Each
//               try is the timer test of the AdLib programming notes
//               (timer 1 must overflow within 80 us). Out: carry clear and
//               the port kept for later commands, or carry set: no card.
//   0  start    ES:SI = the module, CX = its length in bytes, BL = 1
//               polling mode (0: play inside the timer interrupt), BH = 0
//               the previous timer-tick handler is not called (non-zero: it
//               is chained after ours). The module is checked by the rules
//               of hsc_rules.h and read in place, never past its length.
//               Takes the int 1Ch vector (DOS 35h / 25h) and plays until
//               stop. A start while playing stops first. Uses the port detect
//               found, or 388h when detect never ran. Out: carry set and AX =
//               the fault (hsc_fault_code) if the module breaks a rule
//               (nothing taken, nothing written to the card).
//   1  poll     plays one tick if the timer raised one since the last poll
//               and a song is playing; nothing else.
//   2  stop     keys every channel off at full attenuation and gives the
//               int 1Ch vector back. With nothing playing: returns at once,
//               touching neither card nor vector.
//   3  fade out, 5 processing-time bar, 6 after-tick routine, 7 status
//      block: not provided. They return with carry set and change nothing
//      (a program that checks the carry can tell).
//
// Timing: from start to stop the player's handler sits on int 1Ch, the
// BIOS timer tick (about 18.2 Hz; the timer is not reprogrammed). In
// polling mode the handler only raises a pending flag; that is a flag, not
// a count, so a program polls more often than the timer ticks.
//
// Register writes go to the card with the delays of the AdLib notes: six
// status reads after the index, thirty-five after the data.
#pragma once

#include <cstdint>

#include "dos.h"

inline constexpr uint8_t PLAYER_START = 0;
inline constexpr uint8_t PLAYER_POLL = 1;
inline constexpr uint8_t PLAYER_STOP = 2;
inline constexpr uint8_t PLAYER_FADE = 3;
inline constexpr uint8_t PLAYER_DETECT = 4;
inline constexpr uint8_t PLAYER_TIME_BAR = 5;
inline constexpr uint8_t PLAYER_AFTER_TICK = 6;
inline constexpr uint8_t PLAYER_STATUS = 7;

inline constexpr uint8_t PLAYER_MODE_POLLING = 1; // BL of start
inline constexpr uint8_t PLAYER_NO_CHAIN = 0;     // BH of start

// The player's one entry: the command in AH, the result in the carry flag.
void player_entry(regs16& r);

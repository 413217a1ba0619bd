// hsc_replay.h - the HSC-Tracker replay: a module's rows, notes, effects
// and instruments turned into OPL2 register writes, one timer tick at a
// time. The player object (player.cpp) drives it and gives it the card;
// nothing here touches a port.
//
// What it plays, as measured on the reference replay (tick for tick, write
// for write):
// - Start: the chip-wide registers (01h waveform select on, 08h, BDh 0),
//   then channel c gets instrument c for c = 0..8. Speed 2, and the first
//   tick plays row 0.
// - A tick counts down the row's ticks; when they are done it plays the
//   next row, channel 0 to 8: an instrument change (note byte bit 7, the
//   effect byte the instrument) keys the channel off and loads the
//   instrument, and nothing else; otherwise a note byte resets the slide,
//   the effect is carried out, a running fade-in is applied, then the note
//   is played (1-96), released (97-127) or left (0).
// - Effects act once, on the row's tick: 01 pattern break, 03 fade in, 05/06
//   rhythm mode on/off, 1x/2x slide up/down, 6x feedback, Ax/Bx/Cx levels,
//   Dx position jump (to x + 1), Fx speed (x + 1 ticks a row).
// - The order list as hsc_clean_orders leaves it: a pattern number, a jump
//   to a position (followed once), or an end mark (back to position 0,
//   taking its entry as a pattern). The song loops for ever.
// - Instruments as loaded: bytes 2 and 3 with bit 7 flipped when bit 6 is
//   set, byte 11's high nibble the fine tune added to every F-number.
//
// The module is read in place through the rules' reader, never past its
// length, and must have passed hsc_check_module: that is what keeps every
// row the song plays inside it.
#pragma once

#include <cstdint>

#include "hsc_rules.h"

// How the replay reaches the card: one register write.
typedef void (*hsc_write_fn)(uint8_t reg, uint8_t value);

// Starts the module (checked by hsc_check_module) from its first position:
// the start's register writes go out through write at once. The card should
// be in its power-on state.
void hsc_replay_start(hsc_reader reader, const void* module, uint16_t length_bytes, hsc_write_fn write);

// One timer tick: plays the next row when its time has come. Does nothing
// before a start.
void hsc_replay_tick();

// hsc_rules.h - what an HSC-Tracker module must keep to so that the replay
// (player.cpp) can play it without reading outside it: the one rule set of
// the player's start, tools/hsc_check and the board generator.
//
// A module has no header and no signature, so almost any bytes are one.
// The replay takes what plays safely as it is, odd or not: pattern numbers
// of 50 and more, and order entries naming a pattern past the end of the
// file, become end marks when the module is started; an order list with no
// end mark wraps round after position 49. What it refuses is what would
// have it read past the module or past its own tables:
//
//   HSC_FAULT_SHORT       fewer than 2,739 bytes (instruments, order list
//                         and one pattern)
//   HSC_FAULT_LONG        more than 59,188 bytes (50 patterns and a byte)
//   HSC_FAULT_EMPTY       position 0 names no pattern of the module: the
//                         song's first row is nowhere
//   HSC_FAULT_JUMP        an order jump the song reaches leads to a position
//                         that holds another jump or an end mark (a jump is
//                         followed once, so the row would be nowhere)
//   HSC_FAULT_LOOP        an end mark the song reaches sends it back to
//                         position 0, and position 0 holds a jump (taken
//                         there as a pattern number)
//   HSC_FAULT_INSTRUMENT  a played row changes a channel's instrument to a
//                         number past the 128 instruments
//
// Only what the song reaches counts: the rules follow it from position 0,
// row by row through each pattern up to its break (effect 01 or Dx), along
// order jumps, end marks and Dx jumps, until every position it can reach is
// seen. The first fault found is reported, with where it is.
#pragma once

#include <cstdint>

// --- the module's layout --------------------------------------------------------

inline constexpr uint16_t HSC_INSTRUMENTS = 128;
inline constexpr uint16_t HSC_INSTRUMENT_BYTES = 12;
inline constexpr uint16_t HSC_ORDER_OFFSET = HSC_INSTRUMENTS * HSC_INSTRUMENT_BYTES; // 1536
inline constexpr uint16_t HSC_ORDER_BYTES = 51;
inline constexpr uint16_t HSC_PATTERN_OFFSET = HSC_ORDER_OFFSET + HSC_ORDER_BYTES;   // 1587
inline constexpr uint16_t HSC_ROWS = 64;
inline constexpr uint16_t HSC_CHANNELS = 9;
inline constexpr uint16_t HSC_CELL_BYTES = 2;                                          // note, effect
inline constexpr uint16_t HSC_ROW_BYTES = HSC_CHANNELS * HSC_CELL_BYTES;               // 18
inline constexpr uint16_t HSC_PATTERN_BYTES = HSC_ROWS * HSC_ROW_BYTES;                // 1152
inline constexpr uint16_t HSC_MAX_PATTERNS = 50;
inline constexpr uint16_t HSC_POSITIONS = 50;   // the 51st order byte is never played
inline constexpr uint32_t HSC_MIN_BYTES = HSC_PATTERN_OFFSET + HSC_PATTERN_BYTES;      // 2739
inline constexpr uint32_t HSC_MAX_BYTES = HSC_PATTERN_OFFSET + uint32_t{HSC_MAX_PATTERNS} * HSC_PATTERN_BYTES + 1;

// Order entries, as the replay sees them once started.
inline constexpr uint8_t HSC_ORDER_JUMP = 0x80;  // 80h + n: go to position n
inline constexpr uint8_t HSC_ORDER_INDEX = 0x7F; // the pattern or position in an entry
inline constexpr uint8_t HSC_ORDER_END = 0xFF;   // end mark: start again at position 0

// Cells. A note byte with bit 7 set changes the instrument (the effect
// byte is its number); otherwise the effect byte's high nibble is the
// effect and the low nibble its argument.
inline constexpr uint8_t HSC_NOTE_INSTRUMENT = 0x80;
inline constexpr uint8_t HSC_EFFECT_BREAK = 0x01;      // pattern break
inline constexpr uint8_t HSC_EFFECT_POSITION = 0xD0;   // Dx: position jump

// --- the rules -------------------------------------------------------------------

enum hsc_fault_code : int16_t {
    HSC_OK = 0,
    HSC_FAULT_SHORT,
    HSC_FAULT_LONG,
    HSC_FAULT_EMPTY,
    HSC_FAULT_JUMP,
    HSC_FAULT_LOOP,
    HSC_FAULT_INSTRUMENT,
};

// Where a fault is. Fields that do not apply are -1: a size fault has no
// position; an order fault has no pattern, row or channel.
struct hsc_fault {
    int16_t code;
    int16_t position; // order position the song was playing or resolving
    int16_t pattern;
    int16_t row;
    int16_t channel;
    int16_t value;    // the jump's target position, or the instrument number
};

// How the rules read the module: the byte at offset from its start. A
// program passes a reader of far memory; a tool one of a plain buffer.
typedef uint8_t (*hsc_reader)(const void* module, uint16_t offset);

// Checks the module of length_bytes that reader reads from module. Returns
// HSC_OK or the first fault's code; fault (when not null) gets the code and
// where. Reads only offsets below length_bytes.
int16_t hsc_check_module(hsc_reader reader, const void* module, uint32_t length_bytes, hsc_fault* fault);

// The same for bytes in plain memory.
int16_t hsc_check_bytes(const uint8_t* bytes, uint32_t length_bytes, hsc_fault* fault);

// A fault's meaning in a short English sentence, without its place (the
// caller names the size, the order position or the cell); "" for HSC_OK.
const char* hsc_fault_text(int16_t code);

// The order list as the replay plays it, from the module's 51 order bytes
// and its length: an entry whose pattern or position is 50 or more, or is
// not a pattern the file holds, becomes an end mark. length_bytes must be
// within the size limits.
void hsc_clean_orders(uint8_t orders[HSC_ORDER_BYTES], uint32_t length_bytes);

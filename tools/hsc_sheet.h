// hsc_sheet.h - HSC modules as plain text: the tracker sheet that
// tools/hsc_from_text reads and tools/hsc_to_text writes
// (docs/your-own-music.md describes it for the people who write one).
//
// A sheet holds every byte of a module, so that module -> sheet -> module
// gives the same bytes: the 128 instruments (those left out are all zero),
// the 51 order entries (those left out are end marks, FFh), the patterns
// (rows left out are empty) and the bytes after the last pattern (the
// tail). What a sheet leaves out is always the plain default, so a sheet
// written by hand holds only what the tune uses.
//
//   hsc sheet 1
//   instrument 0 bass  21 21 00 17 F3 F5 28 68 0A 00 00 00
//   order 0 1 0 end
//   pattern 0
//   00 | A-2 F1 | C-4 .. | ... ..
//   04 | off .. |
//   pattern 1
//   ...
//
// Instrument bytes are the values the chip's registers get, in the
// module's order (carrier before modulator in each pair); the module
// stores bytes 2 and 3 with bit 7 flipped where bit 6 is set, since the
// player flips it back when it loads them.
//
// Parsing finds the sheet's own faults (syntax, names, ranges) with the
// line and column of each; the rules of what the player can play are the
// module's (check_sheet applies them and points at the sheet's place).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hsc_rules.h"

namespace sheet {

// The module's layout, as the player's rules give it.
inline constexpr uint32_t INSTRUMENTS = HSC_INSTRUMENTS;
inline constexpr uint32_t INSTRUMENT_BYTES = HSC_INSTRUMENT_BYTES;
inline constexpr uint32_t ORDER_ENTRIES = HSC_ORDER_BYTES;
inline constexpr uint32_t ROWS = HSC_ROWS;
inline constexpr uint32_t CHANNELS = HSC_CHANNELS;
inline constexpr uint32_t CELLS = ROWS * CHANNELS;
inline constexpr uint32_t PATTERN_BYTES = HSC_PATTERN_BYTES;
inline constexpr uint32_t MAX_PATTERNS = HSC_MAX_PATTERNS;
inline constexpr uint32_t ORDER_OFFSET = HSC_ORDER_OFFSET;
inline constexpr uint32_t PATTERN_OFFSET = HSC_PATTERN_OFFSET;

// A place in the sheet: line and column, both from 1; line 0 is "nowhere
// in particular" (the sheet as a whole).
struct Place {
    uint32_t line = 0;
    uint32_t column = 0;
};

struct Fault {
    Place at;
    std::string message;
};

// A parsed sheet: the module's bytes and where each part was written.
struct Sheet {
    std::vector<uint8_t> module;
    std::array<Place, INSTRUMENTS> instruments{}; // the instrument's line
    std::array<Place, ORDER_ENTRIES> orders{};     // each entry written
    std::vector<Place> patterns;                   // each pattern's header
    std::vector<std::array<Place, CELLS>> cells;   // each cell written (row * CHANNELS + channel)
    Place tail;                                    // the first tail line
    Place last;                                    // the sheet's last line
};

// Parses text. Returns true with the module in out, or false with the
// faults found (each line's first fault, in order of lines).
bool parse_sheet(std::string_view text, Sheet& out, std::vector<Fault>& faults);

// How print_sheet writes a sheet: instrument names for slots 0, 1, ...
// (an empty or a missing one: "iN"; a module has none), a comment line for
// the top, and the rows of a bar (a blank line between bars).
struct PrintOptions {
    std::vector<std::string> names;
    std::string title;
    uint32_t bar_rows = 16;
};

// The module as a sheet. Needs the instruments and the order list
// (PATTERN_OFFSET bytes) and at most MAX_PATTERNS patterns, else returns
// false with the reason in error.
bool print_sheet(std::span<const uint8_t> module, const PrintOptions& options, std::string& out, std::string& error);

// The file at path, at most max_bytes of it: false with the reason in
// error when it cannot be read or is longer (what_it_is names it there).
bool read_file(const std::string& path, size_t max_bytes, std::string_view what_it_is, std::string& bytes,
               std::string& error);

// The longest module: 50 patterns and the tail a pattern short of a 51st.
inline constexpr size_t MAX_MODULE_BYTES = PATTERN_OFFSET + (MAX_PATTERNS + 1) * PATTERN_BYTES - 1;

// The largest sheet read: a module of 50 full patterns written with long
// instrument names and comments is well under it.
inline constexpr size_t MAX_SHEET_BYTES = 4u << 20;

// The player's rules (music/hsc_rules.h) for the module's bytes: the fault
// found, with its place in the module, as messages; none when the player
// plays it.
std::vector<std::string> module_faults(std::span<const uint8_t> module);

// The same rules for a parsed sheet, the fault at the sheet's line and
// column. Returns true when there is none; else adds it to faults. For a
// sheet it takes, what the player reads otherwise than the sheet seems to
// say goes to warnings: an order entry before the song's end that names a
// pattern the sheet does not hold, or jumps to a position past them, is an
// end mark to the player.
bool check_sheet(const Sheet& s, std::vector<Fault>& faults, std::vector<Fault>& warnings);

// The timer ticks of the song from its start up to where it first ends,
// as the player plays it: rows of the speed's ticks (Fx: x + 1; 2 at the
// start), a break (01) to the next position, and the first end mark,
// order jump, Dx jump or the wrap after position 49 ending it. The module
// keeps to the player's rules (module_faults finds none).
uint32_t song_ticks(std::span<const uint8_t> module);

// A tune from a file: a sheet when its name ends in ".txt", else a
// module. Returns true with the module's bytes when the player can play
// them; else false. messages gets every fault and warning, as the tools
// print them.
bool load_tune(const std::string& path, std::vector<uint8_t>& module, std::vector<std::string>& messages);

// "NAME:LINE:COLUMN: message" (without the column when it is 0, without
// line and column when the line is 0).
std::string fault_text(std::string_view file_name, const Fault& fault);

} // namespace sheet

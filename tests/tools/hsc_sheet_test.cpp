// The tracker sheet (tools/hsc_sheet.h): every module's bytes come back
// from its sheet, a sheet's notation gives the bytes it says, and each
// fault of a sheet is named at its line and column.
#include "hsc_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string printed(const std::vector<uint8_t>& module)
{
    std::string text, error;
    EXPECT_TRUE(sheet::print_sheet(module, {}, text, error)) << error;
    return text;
}

std::vector<uint8_t> parsed(const std::string& text)
{
    sheet::Sheet s;
    std::vector<sheet::Fault> faults;
    const bool ok = sheet::parse_sheet(text, s, faults);
    for (const sheet::Fault& f : faults) ADD_FAILURE() << sheet::fault_text("sheet", f);
    EXPECT_TRUE(ok);
    return s.module;
}

// The first fault of a sheet, as the tools print it.
std::string first_fault(const std::string& text)
{
    sheet::Sheet s;
    std::vector<sheet::Fault> faults;
    if (sheet::parse_sheet(text, s, faults)) return "";
    return sheet::fault_text("t", faults.at(0));
}

} // namespace

// Any bytes of a module's layout, from no pattern to 50 patterns and a
// byte, come back from their sheet: instruments with every bit (the level
// bytes' KSL bits too), order entries of every kind and after the end
// mark, instrument changes to any number, key-off variants, the tail.
TEST(HscSheet, AnyBytesComeBackFromTheirSheet)
{
    const size_t sizes[] = {sheet::PATTERN_OFFSET, sheet::PATTERN_OFFSET + 1, sheet::PATTERN_OFFSET + sheet::PATTERN_BYTES,
                            14'272, sheet::PATTERN_OFFSET + 50 * sheet::PATTERN_BYTES + 1};
    std::mt19937 random(19);
    for (size_t size : sizes) {
        for (int density : {2, 50}) { // sparse cells (mostly empty rows) and full ones
            SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(density) + "% of the cells set");
            std::vector<uint8_t> module(size);
            for (size_t i = 0; i < size; i++) {
                const bool cell = i >= sheet::PATTERN_OFFSET;
                module[i] = (!cell || static_cast<int>(random() % 100) < density) ? static_cast<uint8_t>(random()) : 0;
            }
            EXPECT_EQ(parsed(printed(module)), module);
        }
    }
}

// The project's two modules: their committed sheets give their bytes, and
// are what hsc_to_text writes for them with the instruments' names.
TEST(HscSheet, TheProjectsModulesAndTheirSheets)
{
    const fs::path source = PROJECT_SOURCE_DIR;
    struct Piece {
        fs::path module, sheet;
        sheet::PrintOptions options;
    };
    const Piece pieces[] = {
        {source / "music" / "music.hsc", source / "music" / "music.txt",
         {{"bass", "lead", "pad1", "pad2", "pad3", "bell", "kick", "snare", "hat", "echo"}, "", 16}},
        {source / "examples/boards/ember-signal/tallow.hsc", source / "examples/boards/ember-signal/tallow.txt",
         {{"bass", "horn", "piano1", "piano2", "piano3", "organ", "kick", "snare", "hat", "pluck"}, "", 12}},
    };
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.module.string());
        const std::vector<uint8_t> module = read_bytes(p.module);
        ASSERT_FALSE(module.empty());
        EXPECT_EQ(parsed(printed(module)), module);
        const std::vector<uint8_t> committed = read_bytes(p.sheet);
        const std::string text(committed.begin(), committed.end());
        EXPECT_EQ(parsed(text), module);
        sheet::PrintOptions options = p.options;
        options.title = p.module.filename().string() + " as a sheet (hsc_to_text)";
        std::string made, error;
        ASSERT_TRUE(sheet::print_sheet(module, options, made, error)) << error;
        std::string names;
        for (const std::string& n : p.options.names) names += (names.empty() ? "" : ",") + n;
        EXPECT_EQ(made, text) << "write it again: build/tools/hsc_to_text --names " << names << " --bar "
                              << p.options.bar_rows << " " << p.module << " " << p.sheet;
    }
}

// What the notation means, byte for byte.
TEST(HscSheet, TheNotationsBytes)
{
    const std::vector<uint8_t> m = parsed("# a comment before the header\n"
                                          "HSC sheet 1\n"
                                          "instrument 5 Bell  01 02 C5 45 05 06 07 08 09 01 02 30 # KSL bits\n"
                                          "order 0 >0 1 end:B2 7   # the rest: end marks\n"
                                          "pattern 1\n"
                                          "pattern 0\n"
                                          "00 | C-4 F1 | A-4 .. | C#0 | C-8 2f | off | ins bell | ins 12 | $61 .. | $81 C8 |\n"
                                          "63 | ... A3\n"
                                          "tail 3*00 7F 01\n");
    ASSERT_EQ(m.size(), sheet::PATTERN_OFFSET + 2 * sheet::PATTERN_BYTES + 5);
    const uint8_t bell[12] = {0x01, 0x02, 0x45, 0xC5, 0x05, 0x06, 0x07, 0x08, 0x09, 0x01, 0x02, 0x30};
    EXPECT_TRUE(std::equal(bell, bell + 12, m.begin() + 5 * 12));
    EXPECT_EQ(std::count(m.begin(), m.begin() + sheet::ORDER_OFFSET, 0), sheet::ORDER_OFFSET - 12);
    const uint8_t orders[6] = {0x00, 0x80, 0x01, 0xB2, 0x07, 0xFF};
    EXPECT_TRUE(std::equal(orders, orders + 6, m.begin() + sheet::ORDER_OFFSET));
    EXPECT_EQ(std::count(m.begin() + sheet::ORDER_OFFSET + 5, m.begin() + sheet::PATTERN_OFFSET, 0xFF), 46);
    const uint8_t row0[18] = {48, 0xF1, 57, 0, 1, 0, 96, 0x2F, 0x7F, 0, 0x80, 5, 0x80, 12, 0x61, 0, 0x81, 0xC8};
    EXPECT_TRUE(std::equal(row0, row0 + 18, m.begin() + sheet::PATTERN_OFFSET));
    const size_t row63 = sheet::PATTERN_OFFSET + 63 * 18;
    EXPECT_EQ(m[row63], 0);
    EXPECT_EQ(m[row63 + 1], 0xA3);
    EXPECT_EQ(std::count(m.begin() + sheet::PATTERN_OFFSET + sheet::PATTERN_BYTES,
                         m.begin() + sheet::PATTERN_OFFSET + 2 * sheet::PATTERN_BYTES, 0), sheet::PATTERN_BYTES);
    const uint8_t tail[5] = {0, 0, 0, 0x7F, 0x01};
    EXPECT_TRUE(std::equal(tail, tail + 5, m.end() - 5));
}

// Each fault of the sheet's own, at its line and column.
TEST(HscSheet, FaultsNameTheLineAndColumn)
{
    const std::string head = "hsc sheet 1\n";
    const struct {
        std::string text;
        std::string fault;
    } cases[] = {
        {"", "t: not a sheet: it is empty"},
        {"instrument 0 a 00 00 00 00 00 00 00 00 00 00 00 00\n", "t:1:1: not a sheet: its first line"},
        {"hsc sheet 2\n", "t:1:11: a sheet of version 2"},
        {head + "hsc sheet 1\n", "t:2:1: a second 'hsc sheet' line"},
        {head + "tempo 6\n", "t:2:1: 'tempo' begins no line of a sheet"},
        {head + "instrument 128 a 00 00 00 00 00 00 00 00 00 00 00 00\n", "t:2:12: '128' is not an instrument slot"},
        {head + "instrument 1 7up 00 00 00 00 00 00 00 00 00 00 00 00\n", "t:2:14: '7up' is not an instrument name"},
        {head + "instrument 1 a 00 00 00\n", "t:2:22: an instrument has 12 bytes"},
        {head + "instrument 1 a 00 00 00 00 00 0G 00 00 00 00 00 00\n", "t:2:31: '0G' is not a byte"},
        {head + "instrument 1 a 00 00 00 00 00 00 00 00 00 00 00 00\ninstrument 1 b 00 00 00 00 00 00 00 00 00 00 00 00\n",
         "t:3:12: instrument slot 1 a second time (first on line 2)"},
        {head + "instrument 1 a 00 00 00 00 00 00 00 00 00 00 00 00\ninstrument 2 A 00 00 00 00 00 00 00 00 00 00 00 00\n",
         "t:3:14: the name 'A' is slot 1's already"},
        {head + "order 0 x\n", "t:2:9: 'x' is not an order entry"},
        {head + "order 0 >50\n", "t:2:9: '>50': a jump goes to a song position 0-49"},
        {head + "order end:A0\n", "t:2:7: 'end:A0': an end mark's byte is B2-FF"},
        {head + "order 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
         "t:2:109: the order list has 51 entries at most"},
        {head + "pattern 50\n", "t:2:9: '50' is not a pattern number"},
        {head + "pattern 0\npattern 0\n", "t:3:9: pattern 0 a second time (first on line 2)"},
        {head + "00 | C-4\n", "t:2:1: a row before any pattern"},
        {head + "pattern 0\n00 C-4\n", "t:3:1: a row is its number, then its cells"},
        {head + "pattern 0\n64 | C-4\n", "t:3:1: '64' is not a row (0-63)"},
        {head + "pattern 0\n05 |\n05 |\n", "t:4:1: row 5 a second time"},
        {head + "pattern 0\n05 |\n04 |\n", "t:4:1: row 4 after row 5"},
        {head + "pattern 0\n00 |||||||||||\n", "t:3:14: a tenth cell"},
        {head + "pattern 0\n00 | H-4\n", "t:3:6: 'H-4' is not a note"},
        {head + "pattern 0\n00 | ... | E#4\n", "t:3:12: 'E#4' is not a note name"},
        {head + "pattern 0\n00 | C-0\n", "t:3:6: 'C-0' is out of the player's range"},
        {head + "pattern 0\n00 | C-4 G1\n", "t:3:10: 'G1' is not an effect"},
        {head + "pattern 0\n00 | C-4 F1 A1\n", "t:3:13: 'A1': a cell is a note and an effect"},
        {head + "pattern 0\n00 | $1 ..\n", "t:3:6: '$1': a note byte is $XX"},
        {head + "pattern 0\n00 | ins\n", "t:3:6: 'ins' names the instrument to load"},
        {head + "pattern 0\n00 | ins 200\n", "t:3:10: instrument slot 200 does not exist"},
        {head + "pattern 0\n00 | ins lead\n", "t:3:10: no instrument is called 'lead'"},
        {head + "tail 00 x\n", "t:2:9: 'x' is not a tail byte"},
        {head + "tail 0*00\n", "t:2:6: '0*00': a run is N*XX"},
        {head + "tail 1000*00 200*00\n", "t:2:14: the tail reaches 1152 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string fault = first_fault(c.text);
        EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << fault;
    }
}

// The player's rules (music/hsc_rules.h) on a sheet: each fault at the
// sheet's place of it, and what the player takes as the song's end though
// the sheet does not say so, as a warning (the module is still made).
TEST(HscSheet, ThePlayersRulesAtTheSheetsPlaces)
{
    const std::string head = "hsc sheet 1\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {head + "order 0\n", "t: no pattern: a module has at least one"},
        {head + "pattern 0\n", "t: order position 0 (an end mark: no entry is written there): the song is empty"},
        {head + "order end\npattern 0\n", "t:2:7: order position 0: the song is empty"},
        {head + "order 0 >2 >0\npattern 2\n", "t:2:9: order position 1: the jump leads to a position that holds no pattern"},
        {head + "order >1 0 end\npattern 1\n", "t:2:12: order position 2: the song ends here and starts again at position 0"},
        {head + "order 0\npattern 0\n05 | ... .. | $80 C8\n", "t:4:15: pattern 0, row 5, channel 1: the instrument number is out of range"},
        {head + "order 0\npattern 49\ntail 00 00\n", "t:4:1: the tail makes the module 59189 bytes: too long"},
        {head + "order 0 1 2\npattern 1\n", "warning t:2:11: order position 2: pattern 2 is not in the sheet (patterns 0-1)"},
        {head + "order 0 >3\npattern 1\n", "warning t:2:9: order position 1: a jump to position 3, past the 2 patterns'"},
        {head + "order 0 50\npattern 1\n", "warning t:2:9: order position 1: pattern 50 is not in the sheet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sheet::Sheet s;
        std::vector<sheet::Fault> faults, warnings;
        ASSERT_TRUE(sheet::parse_sheet(c.text, s, faults));
        const bool ok = sheet::check_sheet(s, faults, warnings);
        const std::string message = ok ? (warnings.empty() ? "none" : "warning " + sheet::fault_text("t", warnings[0]))
                                       : sheet::fault_text("t", faults.at(0));
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        EXPECT_EQ(ok, c.message.starts_with("warning"));
    }
}

// How long the quick listen plays: the song's ticks up to where it first
// ends, through speeds, breaks and jumps.
TEST(HscSheet, SongTicksFollowTheSong)
{
    const fs::path source = PROJECT_SOURCE_DIR;
    EXPECT_EQ(sheet::song_ticks(read_bytes(source / "music" / "music.hsc")), 24u * 64 * 2);
    EXPECT_EQ(sheet::song_ticks(read_bytes(source / "examples/boards/ember-signal/tallow.hsc")), 12u * 48 * 3);
    std::string fifty = "order";
    for (int i = 0; i < 51; i++) fifty += " 0";
    const struct {
        std::string sheet;
        uint32_t ticks;
    } cases[] = {
        {"order 0 0 end\npattern 0\n00 | ... F3\n03 | ... 01\n", 2 * 4 * 4},     // speed 4, a break after row 3
        {"order 0 1 end\npattern 1\n01 | | | ... D0\n", 64 * 2 + 2 * 2},      // a Dx jump ends it
        {"order 0 >0\npattern 0\n", 64 * 2},                                   // an order jump ends it
        {"order 0 end\npattern 0\n00 | ... F0\n32 | | ... F3\n", 32 * 1 + 32 * 4}, // speeds change in a pattern
        {"order 0 3\npattern 0\n", 64 * 2},                                    // no pattern 3: an end mark
        {fifty + "\npattern 0\n", 50 * 64 * 2},                                // no end: the wrap after 49
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        EXPECT_EQ(sheet::song_ticks(parsed("hsc sheet 1\n" + c.sheet)), c.ticks);
    }
}

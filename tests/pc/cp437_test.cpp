// Code page 437 to Unicode: the glyph symbols, the box-drawing block and
// the UTF-8 encoding of each width.
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Cp437Case {
    uint8_t byte;
    char32_t unicode;
    const char* utf8;
};

// One or more from each region of the chart, including every byte length.
constexpr Cp437Case cp437_cases[] = {
    {0x00, U' ', " "},            // blank cell
    {0x01, U'\u263A', "\u263A"},  // white smiling face
    {0x0D, U'\u266A', "\u266A"},  // note, not carriage return
    {0x1F, U'\u25BC', "\u25BC"},
    {0x20, U' ', " "},
    {0x41, U'A', "A"},
    {0x7E, U'~', "~"},
    {0x7F, U'\u2302', "\u2302"},  // house
    {0x80, U'\u00C7', "\u00C7"},
    {0x9E, U'\u20A7', "\u20A7"},  // peseta
    {0xB0, U'\u2591', "\u2591"},
    {0xBA, U'\u2551', "\u2551"},
    {0xBB, U'\u2557', "\u2557"},
    {0xBC, U'\u255D', "\u255D"},
    {0xC4, U'\u2500', "\u2500"},
    {0xC8, U'\u255A', "\u255A"},
    {0xC9, U'\u2554', "\u2554"},
    {0xCD, U'\u2550', "\u2550"},
    {0xDB, U'\u2588', "\u2588"},
    {0xDF, U'\u2580', "\u2580"},
    {0xE0, U'\u03B1', "\u03B1"},
    {0xE1, U'\u00DF', "\u00DF"},
    {0xFE, U'\u25A0', "\u25A0"},
    {0xFF, U'\u00A0', "\u00A0"},
};

TEST(Cp437, KnownBytesMapToTheirGlyphCharacters)
{
    for (const Cp437Case& c : cp437_cases) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(c.byte));
        EXPECT_EQ(pc::cp437_to_unicode(c.byte), c.unicode);
        EXPECT_EQ(pc::cp437_to_utf8(c.byte), c.utf8);
    }
}

// Every byte but the two blanks has its own character, so a dump can be
// read back unambiguously.
TEST(Cp437, MappingIsOneToOneAndReversible)
{
    std::set<char32_t> seen;
    for (int c = 1; c < 256; ++c) {
        char32_t u = pc::cp437_to_unicode(static_cast<uint8_t>(c));
        EXPECT_TRUE(seen.insert(u).second) << "byte " << c;
        EXPECT_GE(u, 0x20u) << "control character for byte " << c;
        EXPECT_EQ(pc::unicode_to_cp437(u), c);
    }
    EXPECT_EQ(pc::unicode_to_cp437(U'\u4E00'), -1);
}

TEST(Cp437, StringConversionEncodesEachByte)
{
    const std::string line = "\xC9\xCD\xBB Hi\x03\xFB";
    EXPECT_EQ(pc::utf8_from_cp437(line), "\u2554\u2550\u2557 Hi\u2665\u221A");
    EXPECT_EQ(pc::utf8_from_cp437(""), "");
}

} // namespace

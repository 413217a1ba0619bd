// Properties of the intro's embedded data that the intro's code relies on:
// the pictures' format and shared palette, the font sheet's cell grid, the
// backdrop's colour range, the scroll text's form and the exit panel's
// layout. Built once with the project's own data and once with each
// board's (INTRO_BOARD_NAME then names the board as its panel does).

#include "intro/data/intro_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <string>

#ifndef INTRO_BOARD_NAME
#define INTRO_BOARD_NAME "Cobalt Lagoon BBS"
// Set only when the build names no board, so a build that does name one skips the exact length and
// punctuation counts and takes the stricter character check instead.
#define INTRO_PROJECTS_OWN_DATA 1
#endif

namespace {

constexpr int PALETTE_BYTES = 768;
// The pitch is one less than the cell size, so neighbouring cells share a grid line: cell 0 covers
// columns 0 to 14 and cell 1 covers 14 to 28.
constexpr int CELL_W = 15, CELL_H = 18, CELL_PITCH_X = 14, CELL_PITCH_Y = 17;
// A character's index here is its cell number, 22 to a row: 'v' (21) ends the first row, 'w' (22)
// starts the second, and the space is cell 36.
constexpr const char GLYPH_MAP[] = "abcdefghijklmnopqrstuvwxyz1234567890 !:?.()-";

// Pixels follow the palette row by row. Nothing checks the range, so callers must stay inside the
// sheet.
uint8_t sheet_pixel(int x, int y) { return font_sheet[PALETTE_BYTES + y * FONT_SHEET_WIDTH + x]; }

std::string panel_record(int i) { return std::string(exit_screen[i]); }

TEST(IntroPictures, SizesAndOneSharedPalette) {
    EXPECT_EQ(sizeof(font_sheet), 11968u);
    EXPECT_EQ(sizeof(backdrop), 59008u);
    EXPECT_EQ(std::memcmp(font_sheet, backdrop, PALETTE_BYTES), 0) << "the glyphs are shown under the backdrop's palette";
    EXPECT_EQ(font_sheet[0], 0);
    EXPECT_EQ(font_sheet[1], 0);
    EXPECT_EQ(font_sheet[2], 0);
    // VGA DAC components have six bits, hence the limit of 63.
    for (int i = 0; i < PALETTE_BYTES; ++i) ASSERT_LE(font_sheet[i], 63) << "palette byte " << i;
}

TEST(IntroPictures, FontSheetGridLinesAndUnusedColumnsAreColourZero) {
    for (int y = 0; y < FONT_SHEET_HEIGHT; ++y) {
        // 22 cells need 23 vertical lines, the last at 14 * 22 = 308, which is why the unused
        // columns start at 309.
        for (int c = 0; c <= 22; ++c) ASSERT_EQ(sheet_pixel(CELL_PITCH_X * c, y), 0) << "column " << 14 * c << " line " << y;
        for (int x = 309; x < FONT_SHEET_WIDTH; ++x) ASSERT_EQ(sheet_pixel(x, y), 0) << "column " << x << " line " << y;
    }
    for (int y : {0, 17, 34})
        for (int x = 0; x < FONT_SHEET_WIDTH; ++x) ASSERT_EQ(sheet_pixel(x, y), 0) << "column " << x << " line " << y;
}

TEST(IntroPictures, EveryGlyphCellIsDrawnExceptSpace) {
    for (int k = 0; k < 44; ++k) {
        const int x0 = CELL_PITCH_X * (k % 22), y0 = CELL_PITCH_Y * (k / 22);
        int drawn = 0;
        // The cell's bounds take in its grid lines, but those must be colour 0 by the test above,
        // so only glyph pixels count.
        for (int y = y0; y < y0 + CELL_H; ++y)
            for (int x = x0; x < x0 + CELL_W; ++x) drawn += sheet_pixel(x, y) != 0;
        if (GLYPH_MAP[k] == ' ')
            EXPECT_EQ(drawn, 0) << "the space cell must be colour 0 throughout";
        else
            EXPECT_GT(drawn, 0) << "cell " << k << " ('" << GLYPH_MAP[k] << "') is empty";
    }
}

TEST(IntroPictures, BackdropUsesEntriesOneTo254Only) {
    const uint8_t* pixels = backdrop + PALETTE_BYTES;
    const auto [lo, hi] = std::minmax_element(pixels, pixels + BACKDROP_WIDTH * BACKDROP_HEIGHT);
    EXPECT_GE(*lo, 1);
    EXPECT_LE(*hi, 254);
}

TEST(IntroScrollText, HasTheScrollersForm) {
    const std::string text(scroll_text);
    // Stops here on a short text, since the checks below index from its end. The shortest that
    // passes has 27 characters: 25 spaces, one other and the trailing space.
    ASSERT_GT(text.size(), 26u);
    EXPECT_EQ(text.find_first_not_of(' '), 25u) << "25 leading spaces, then the first word";
    EXPECT_EQ(text.back(), ' ');
    EXPECT_NE(text[text.size() - 2], ' ') << "exactly one trailing space";
#ifdef INTRO_PROJECTS_OWN_DATA
    EXPECT_EQ(text.size(), 761u);
    for (char ch : text)
        EXPECT_TRUE(std::strchr(GLYPH_MAP, ch) != nullptr || ch == ',' || ch == '+') << "character '" << ch << "'";
    // Comma and plus have no cell in the font sheet, so the project's own text may hold just these
    // known occurrences.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 5);
    EXPECT_EQ(std::count(text.begin(), text.end(), '+'), 1);
#else
    for (char ch : text) EXPECT_TRUE(std::strchr(GLYPH_MAP, ch) != nullptr) << "character '" << ch << "'";
#endif
}

// The data linked in is the intended board's, not another's.
TEST(IntroExitScreen, NamesTheBoard) {
    EXPECT_NE(panel_record(1).find(INTRO_BOARD_NAME), std::string::npos) << panel_record(1);
}

// Frame characters of code page 437.
constexpr char TL = '\xC9', TR = '\xBB', BL = '\xC8', BR = '\xBC', LJ = '\xCC', RJ = '\xB9', H = '\xCD', V = '\xBA';

// Column 0 is blank, the frame stands in columns 1 and 32, and side lines keep a space inside each
// edge. That leaves columns 3 to 30, the 28 characters the later tests cut out.
TEST(IntroExitScreen, RecordsHaveTheFramedLayout) {
    struct Border { int record; char left, right; };
    const Border borders[] = {{0, TL, TR}, {6, LJ, RJ}, {20, BL, BR}};
    for (int i = 0; i <= 20; ++i) {
        const std::string r = panel_record(i);
        // Must be an assertion that stops the test: substr(31, 2) below throws on a record shorter
        // than 31 characters.
        ASSERT_EQ(r.size(), 33u) << "record " << i;
        EXPECT_EQ(r[0], ' ') << "record " << i;
        const auto* border = std::find_if(std::begin(borders), std::end(borders), [&](const Border& b) { return b.record == i; });
        if (border != std::end(borders)) {
            EXPECT_EQ(r[1], border->left) << "record " << i;
            EXPECT_EQ(r.substr(2, 30), std::string(30, H)) << "record " << i;
            EXPECT_EQ(r[32], border->right) << "record " << i;
        } else {
            EXPECT_EQ(r.substr(1, 2), (std::string{V, ' '})) << "record " << i;
            EXPECT_EQ(r.substr(31, 2), (std::string{' ', V})) << "record " << i;
        }
    }
    EXPECT_EQ(exit_screen[21][0], '\0');
    // Each record fills 80 bytes, and those after its text must be zero, so no leftover bytes hide
    // behind the terminator.
    for (int i = 0; i < 22; ++i) {
        const size_t len = std::strlen(exit_screen[i]);
        for (size_t b = len; b < 80; ++b) ASSERT_EQ(exit_screen[i][b], '\0') << "record " << i << " byte " << b;
    }
}

TEST(IntroExitScreen, LabelsAndEmptyLines) {
    struct Label { int record; const char* text; };
    const Label labels[] = {{3, "Phone: "}, {7, "Intro By "}, {9, "Code:"}, {10, "Font:"},
                            {11, "Graphic:"}, {12, "Music:"}, {14, "To Contact Us Write To:"}};
    for (const Label& l : labels) EXPECT_EQ(panel_record(l.record).substr(3, std::strlen(l.text)), l.text) << "record " << l.record;
    for (int i = 9; i <= 12; ++i) {
        const std::string r = panel_record(i);
        // The search starts after the colon, so labels of different length line up: "Code:" ends
        // at column 7 and "Graphic:" at 10, yet both names start at 12.
        EXPECT_EQ(r.find_first_not_of(' ', r.find(':') + 1), 12u) << "credited name of record " << i << " starts at column 12";
    }
    for (int i : {2, 8, 13, 19}) EXPECT_EQ(panel_record(i).substr(3, 28), std::string(28, ' ')) << "record " << i;
    // With the blank records, the labelled ones and the borders 0, 6 and 20, this accounts for
    // each of the 21 framed records once.
    for (int i : {1, 4, 5, 15, 16, 17, 18}) EXPECT_NE(panel_record(i).substr(3, 28), std::string(28, ' ')) << "record " << i;
}

TEST(IntroExitScreen, AgreesWithTheScrollText) {
    // The scroll text is lower case and writes "-" for the "/" that has no glyph.
    auto scroll_form = [](std::string s) {
        // The cast matters because tolower is undefined for negative values, which a signed char
        // above 127 would give.
        for (char& ch : s) ch = ch == '/' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    const std::string text(scroll_text);
    // The single dots stand for the frame characters. A record reading "Net: 1:2/3" is looked up
    // as "net 1:2-3": the colon after the name is dropped, the one in the address stays.
    const std::regex network(R"(^ . (\w+): (\d+:\d+/\d+) +.$)");
    for (int i : {4, 5}) {
        std::smatch m;
        // Needs a name of its own, because the match results point into this string.
        const std::string r = panel_record(i);
        ASSERT_TRUE(std::regex_match(r, m, network)) << "record " << i << " is a network name and a node address n:n/n";
        EXPECT_NE(text.find(scroll_form(m[1].str() + " " + m[2].str())), std::string::npos) << r;
    }
    const std::string board = panel_record(1).substr(3, 28);
    // The name may be padded on both sides, so both ends are trimmed while spaces between its
    // words stay.
    const size_t first = board.find_first_not_of(' ');
    EXPECT_NE(text.find(scroll_form(board.substr(first, board.find_last_not_of(' ') + 1 - first))), std::string::npos) << "board name";
    // "Phone: " fills columns 3 to 9, so the number starts at 10. It is compared unconverted, up
    // to its first space.
    const std::string phone = panel_record(3).substr(10, 21);
    EXPECT_NE(text.find(phone.substr(0, phone.find(' '))), std::string::npos) << "phone number";
    // "Intro By " ends at column 11, which leaves columns 12 to 30 for the group.
    const std::string group = panel_record(7).substr(12, 19);
    EXPECT_NE(text.find("intro by " + scroll_form(group.substr(0, group.find_last_not_of(' ') + 1))), std::string::npos);
    for (int i = 9; i <= 12; ++i) {
        const std::string r = panel_record(i);
        // Takes the name only up to its first space, so a credit of several words is matched by
        // its first word.
        const std::string name = r.substr(12, r.find(' ', 12) - 12);
        EXPECT_NE(text.find(scroll_form(name)), std::string::npos) << "credit of record " << i;
    }
}

}  // namespace

// The CRT controller's walk down a frame, alone: a CRTC programmed through
// its ports, and the start address, row scan and panning of each scanned
// line, and the plane offset of a character address under each addressing.
#include "pc/vga/line_walker.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Reg {
    uint8_t index, value;
};

// Writes the pairs in list order, index first and then data, so a later pair for the same register
// replaces an earlier one. Registers a case does not list keep the state of a freshly constructed
// Crtc.
pc::Crtc programmed(const std::vector<Reg>& regs)
{
    pc::Crtc crtc;
    for (const Reg& r : regs) {
        crtc.write_index(r.index);
        crtc.write_data(r.value);
    }
    return crtc;
}

struct Line {
    uint16_t start;
    uint8_t row_scan;
    int shift;
    // Lets EXPECT_EQ compare whole vectors of lines, so a walk must match in start, row scan and
    // shift on each line.
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l)
{
    // The cast makes the row scan print as a number; a uint8_t would be streamed as a character.
    return os << "{" << l.start << ", " << int(l.row_scan) << ", " << l.shift << "}";
}

// Records each line before stepping, so entry 0 is the state the walker is constructed with, and
// next() is called once more after the last entry.
std::vector<Line> walk(const pc::Crtc& crtc, uint16_t start, int shift, bool reset_panning, int lines)
{
    pc::LineWalker w(crtc, start, shift, reset_panning);
    std::vector<Line> out;
    for (int y = 0; y < lines; ++y, w.next()) {
        EXPECT_EQ(w.y(), y);
        out.push_back({w.start(), w.row_scan(), w.shift()});
    }
    return out;
}

// No line compare within the lines looked at: 3FFh.
constexpr Reg NO_SPLIT_LOW{CRTC_LINE_COMPARE, 0xFF};
constexpr Reg NO_SPLIT_OVERFLOW{CRTC_OVERFLOW, CRTC_OVERFLOW_LC8};

struct WalkCase {
    const char* name;
    std::vector<Reg> regs;
    uint16_t start;
    int shift;
    bool reset_panning;
    // Expected lines from the top of the frame; their number also sets how far the walk goes.
    std::vector<Line> lines;
};

TEST(LineWalker, FollowsRowsDoublingLineCompareAndPanning)
{
    const std::vector<WalkCase> cases = {
        {"two lines a row (mode 13h): the row start moves on by 2 x offset",
         {NO_SPLIT_LOW, NO_SPLIT_OVERFLOW, {CRTC_MAX_SCAN_LINE, CRTC_MAX_SCAN_LC9 | 0x01}, {CRTC_OFFSET, 40}},
         100, 0, false,
         {{100, 0, 0}, {100, 1, 0}, {180, 0, 0}, {180, 1, 0}, {260, 0, 0}}},
        {"scan doubling: every line sent twice",
         {NO_SPLIT_LOW, NO_SPLIT_OVERFLOW, {CRTC_MAX_SCAN_LINE, CRTC_MAX_SCAN_LC9 | CRTC_MAX_SCAN_DOUBLE},
          {CRTC_OFFSET, 45}},
         0, 2, false,
         {{0, 0, 2}, {0, 0, 2}, {90, 0, 2}, {90, 0, 2}, {180, 0, 2}}},
        {"doubling and two lines a row: each row scan twice",
         {NO_SPLIT_LOW, NO_SPLIT_OVERFLOW, {CRTC_MAX_SCAN_LINE, CRTC_MAX_SCAN_LC9 | CRTC_MAX_SCAN_DOUBLE | 0x01},
          {CRTC_OFFSET, 10}},
         0, 0, false,
         {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {20, 0, 0}, {20, 0, 0}}},
        {"text rows of 16 lines from a preset row scan of 13",
         {NO_SPLIT_LOW, NO_SPLIT_OVERFLOW, {CRTC_MAX_SCAN_LINE, CRTC_MAX_SCAN_LC9 | 0x0F}, {CRTC_OFFSET, 40},
          {CRTC_PRESET_ROW_SCAN, 13}},
         0x10, 0, false,
         {{0x10, 13, 0}, {0x10, 14, 0}, {0x10, 15, 0}, {0x60, 0, 0}, {0x60, 1, 0}}},
        {"line compare 2: line 3 restarts at address 0, row scan 0, panning kept",
         {{CRTC_LINE_COMPARE, 2}, {CRTC_MAX_SCAN_LINE, 0x01}, {CRTC_OFFSET, 40}},
         800, 3, false,
         {{800, 0, 3}, {800, 1, 3}, {880, 0, 3}, {0, 0, 3}, {0, 1, 3}, {80, 0, 3}}},
        {"line compare with attribute 10h bit 5: the panning is dropped below it",
         {{CRTC_LINE_COMPARE, 1}, {CRTC_OFFSET, 40}},
         800, 3, true,
         {{800, 0, 3}, {880, 0, 3}, {0, 0, 0}, {80, 0, 0}}},
        {"line compare under doubling: the restarted line is sent twice as well",
         {{CRTC_LINE_COMPARE, 1}, {CRTC_MAX_SCAN_LINE, CRTC_MAX_SCAN_DOUBLE}, {CRTC_OFFSET, 40}},
         800, 0, false,
         {{800, 0, 0}, {800, 0, 0}, {0, 0, 0}, {0, 0, 0}, {80, 0, 0}}},
        {"line compare bits 8 and 9 from 07h and 09h: 300h",
         {{CRTC_LINE_COMPARE, 0x00}, {CRTC_OVERFLOW, CRTC_OVERFLOW_LC8}, {CRTC_MAX_SCAN_LINE, CRTC_MAX_SCAN_LC9},
          {CRTC_OFFSET, 1}},
         0, 0, false,
         {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}},
        {"the row start wraps at 64 K",
         {NO_SPLIT_LOW, NO_SPLIT_OVERFLOW, {CRTC_MAX_SCAN_LINE, CRTC_MAX_SCAN_LC9}, {CRTC_OFFSET, 0x80}},
         0xFF80, 0, false,
         {{0xFF80, 0, 0}, {0x0080, 0, 0}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pc::Crtc crtc = programmed(c.regs);
        EXPECT_EQ(walk(crtc, c.start, c.shift, c.reset_panning, static_cast<int>(c.lines.size())), c.lines);
    }
}

TEST(LineWalker, AddressingTurnsCharacterAddressesIntoPlaneOffsets)
{
    struct Case {
        const char* name;
        uint8_t mode_control, underline;
        uint8_t row_scan;
        // Pairs of character address and expected plane offset, all taken at the case's one row
        // scan.
        std::vector<std::pair<uint16_t, uint16_t>> ma_offset;
    };
    // Set bits here switch the substitution off, leaving address bits 13 and 14 alone. With both
    // clear, row scan 0 would force those bits to 0 and FFFFh would come out as 9FFFh.
    constexpr uint8_t NO_SCAN_BITS = CRTC_MODE_ROW_SCAN0_OFF | CRTC_MODE_ROW_SCAN1_OFF;
    const std::vector<Case> cases = {
        {"byte: MA itself", CRTC_MODE_BYTE | NO_SCAN_BITS, 0, 0, {{0x1234, 0x1234}, {0xFFFF, 0xFFFF}}},
        {"word, wrap at bit 15: MA shifted, bit 0 from MA bit 15", CRTC_MODE_ADDRESS_WRAP | NO_SCAN_BITS, 0, 0,
         {{0x0001, 0x0002}, {0x8001, 0x0003}, {0x2000, 0x4000}}},
        {"word, wrap at bit 13: bit 0 from MA bit 13", NO_SCAN_BITS, 0, 0,
         {{0x0001, 0x0002}, {0x2001, 0x4003}, {0x8000, 0x0000}}},
        {"doubleword: MA rotated left by two", CRTC_MODE_BYTE | NO_SCAN_BITS, CRTC_UNDERLINE_DWORD, 0,
         {{0x0001, 0x0004}, {0x4000, 0x0001}, {0xC003, 0x000F}}},
        {"row scan bit 0 on address bit 13", CRTC_MODE_BYTE | CRTC_MODE_ROW_SCAN1_OFF, 0, 1,
         {{0x0000, 0x2000}, {0x2001, 0x2001}}},
        {"row scan bit 1 on address bit 14", CRTC_MODE_BYTE | CRTC_MODE_ROW_SCAN0_OFF, 0, 2,
         {{0x0000, 0x4000}, {0x4001, 0x4001}}},
        {"both row scan bits, row scan 1: bit 13 set, bit 14 clear", CRTC_MODE_BYTE, 0, 1,
         {{0x6000, 0x2000}, {0x0005, 0x2005}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pc::Crtc crtc = programmed({{CRTC_MODE_CONTROL, c.mode_control}, {CRTC_UNDERLINE_LOCATION, c.underline}});
        // The row scan bits replace address bits, they are not ORed in: 6000h at row scan 1 gets
        // bit 13 from scan bit 0 and bit 14 from scan bit 1, giving 2000h.
        const pc::LineAddressing a = pc::line_addressing(crtc, c.row_scan);
        for (auto [ma, offset] : c.ma_offset) EXPECT_EQ(a.offset(ma), offset) << "MA " << ma;
    }
}

// The first flag selects the 8-bit colour row and the second the nine-dot row; both false gives
// the planar one. Values 0-7 shift by half the value rounded down, by the value plus one, or by
// the value itself: 5 gives 2, 6 and 5. Value 8 means no shift in all three.
TEST(LineWalker, PanningInPixelsOfTheMode)
{
    // Attribute 13h values 0-8 in turn.
    const std::vector<int> eight_bit = {0, 0, 1, 1, 2, 2, 3, 3, 0};
    const std::vector<int> nine_dot = {1, 2, 3, 4, 5, 6, 7, 8, 0};
    const std::vector<int> planar = {0, 1, 2, 3, 4, 5, 6, 7, 0};
    for (uint8_t pan = 0; pan <= 8; ++pan) {
        EXPECT_EQ(pc::panning_shift(pan, true, false), eight_bit[pan]) << int(pan);
        EXPECT_EQ(pc::panning_shift(pan, false, true), nine_dot[pan]) << int(pan);
        EXPECT_EQ(pc::panning_shift(pan, false, false), planar[pan]) << int(pan);
    }
}

} // namespace

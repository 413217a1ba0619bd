#include "pc/vga/scanout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/vga/line_cache.h"
#include "pc/vga/line_walker.h"
#include "pc/vga/timing.h"

namespace pc {

namespace {

constexpr int PIXELS_PER_CHAR_8BIT = 4;
constexpr int PIXELS_PER_CHAR_PLANAR = 8;
constexpr int MAX_DOTS_PER_CHAR = 9;
constexpr int MAX_CHARS = 256 + 1; // CRTC 01h + 1, and one more for panning
constexpr uint32_t BLACK = 0;
constexpr int CHAR_PLANE = 0, ATTR_PLANE = 1, FONT_PLANE = 2;
constexpr uint8_t GLYPH_LEFT_DOT = 0x80;
constexpr uint8_t GLYPH_RIGHT_DOT = 0x01;
constexpr uint8_t FONT_MAP_LOW = 0x3;
constexpr uint8_t FONT_MAP_HIGH = 0x4;
constexpr uint8_t BG_BITS_BLINK = 0x07; // attribute bits 6-4 when bit 7 blinks
constexpr uint8_t BG_BITS_ALL = 0x0F;   // bits 7-4: 16 background colours

constexpr int NIBBLE_BITS = 4;
constexpr uint32_t NIBBLE_MASK = 0xF;
constexpr int BYTE_VALUES = 256;

// SPREAD[b]: bit 7 - i of b at bit 4i, so four planes' bytes OR-ed in at
// shifts 0-3 give pixel i's 4-bit colour in nibble i.
constexpr std::array<uint32_t, BYTE_VALUES> SPREAD = [] {
    std::array<uint32_t, BYTE_VALUES> t{};
    for (int b = 0; b < BYTE_VALUES; ++b)
        for (int i = 0; i < PIXELS_PER_CHAR_PLANAR; ++i)
            if (b & (GLYPH_LEFT_DOT >> i)) t[b] |= 1u << (NIBBLE_BITS * i);
    return t;
}();

// GLYPH_DOTS[g][i]: all ones where dot i of glyph row g is set.
constexpr std::array<std::array<uint32_t, PIXELS_PER_CHAR_PLANAR>, BYTE_VALUES> GLYPH_DOTS = [] {
    std::array<std::array<uint32_t, PIXELS_PER_CHAR_PLANAR>, BYTE_VALUES> t{};
    for (int g = 0; g < BYTE_VALUES; ++g)
        for (int i = 0; i < PIXELS_PER_CHAR_PLANAR; ++i) t[g][i] = (g & (GLYPH_LEFT_DOT >> i)) ? ~0u : 0u;
    return t;
}();

// Plane offsets of the characters of one scanned line.
void line_offsets(const LineAddressing& l, uint16_t row_start, int count, uint16_t* out)
{
    for (int c = 0; c < count; ++c) out[c] = l.offset(static_cast<uint16_t>(row_start + c));
}

// The newest change stamp among the granules one scanned line shows. Within
// an aligned run of granule_chars addresses the offsets stay in one granule
// (the bits MA moves into address bits 0-1 and 13-14 come from MA bits that
// such a run does not change), so one look a run is enough.
uint32_t line_stamp(const VideoMemory& memory, const LineAddressing& l, uint16_t row_start, int count)
{
    uint32_t newest = 0;
    const int run = l.granule_chars;
    int c = 0;
    while (c < count) {
        const auto ma = static_cast<uint16_t>(row_start + c);
        newest = std::max(newest, memory.stamp(l.offset(ma)));
        c += run - (ma & (run - 1));
    }
    return newest;
}

// Four pixels a character: planes 0-3 from left to right.
void render_8bit(const uint32_t* words, const uint16_t* offsets, int count, const uint32_t* lut, uint32_t* dst)
{
    for (int c = 0; c < count; ++c, dst += PIXELS_PER_CHAR_8BIT) {
        const uint32_t w = words[offsets[c]];
        dst[0] = lut[VideoMemory::lane(w, 0)];
        dst[1] = lut[VideoMemory::lane(w, 1)];
        dst[2] = lut[VideoMemory::lane(w, 2)];
        dst[3] = lut[VideoMemory::lane(w, 3)];
    }
}

// Eight pixels a character: bit 7 - i of plane p is bit p of pixel i.
void render_planar(const uint32_t* words, const uint16_t* offsets, int count, const uint32_t* lut, uint32_t* dst)
{
    for (int c = 0; c < count; ++c, dst += PIXELS_PER_CHAR_PLANAR) {
        const uint32_t w = words[offsets[c]];
        uint32_t colours = 0;
        for (int p = 0; p < VideoMemory::PLANES; ++p) colours |= SPREAD[VideoMemory::lane(w, p)] << p;
        for (int i = 0; i < PIXELS_PER_CHAR_PLANAR; ++i) dst[i] = lut[(colours >> (NIBBLE_BITS * i)) & NIBBLE_MASK];
    }
}

// What text rendering needs beyond the line: fonts, blink, cursor, colours.
struct TextSetup {
    const uint32_t* lut;
    int dots;
    uint16_t font_base_a, font_base_b;
    bool line_graphics;
    bool blink_enabled;
    bool blink_on;
    bool cursor_shown; // enabled, its blink phase on, start <= end
    uint16_t cursor_location;
    uint8_t cursor_start, cursor_end;
};

// Font maps 0-3 start 16 KB apart in plane 2, maps 4-7 8 KB above them.
uint16_t font_base(uint8_t map)
{
    const uint16_t half = (map & FONT_MAP_HIGH) ? FONT_MAP_HALF_BYTES : 0;
    return static_cast<uint16_t>((map & FONT_MAP_LOW) * FONT_MAP_BYTES + half);
}

void render_text(const VideoMemory& memory, const uint16_t* offsets, int count, uint16_t row_start, uint8_t row_scan,
                 const TextSetup& t, uint32_t* dst)
{
    const bool cursor_line = t.cursor_shown && row_scan >= t.cursor_start && row_scan <= t.cursor_end;
    for (int c = 0; c < count; ++c, dst += t.dots) {
        const uint32_t w = memory.word(offsets[c]);
        const uint8_t ch = VideoMemory::lane(w, CHAR_PLANE);
        const uint8_t at = VideoMemory::lane(w, ATTR_PLANE);
        const uint16_t base = (at & TEXT_ATTR_FONT_SELECT) ? t.font_base_a : t.font_base_b;
        const uint8_t glyph = memory.plane(FONT_PLANE, static_cast<uint16_t>(base + ch * FONT_SLOT_BYTES + row_scan));
        const uint8_t fg_colour = at & TEXT_ATTR_FOREGROUND;
        const uint8_t bg_colour =
            static_cast<uint8_t>((at >> TEXT_ATTR_BACKGROUND_SHIFT) & (t.blink_enabled ? BG_BITS_BLINK : BG_BITS_ALL));
        const uint32_t bg = t.lut[bg_colour];
        uint32_t fg = t.lut[fg_colour];
        if (t.blink_enabled && (at & TEXT_ATTR_BLINK) && !t.blink_on) fg = bg;
        if (cursor_line && static_cast<uint16_t>(row_start + c) == t.cursor_location) {
            std::fill(dst, dst + t.dots, t.lut[fg_colour]); // the whole cell width
            continue;
        }
        // Without branches: glyph bits are as good as random to a predictor.
        const uint32_t flip = fg ^ bg;
        const std::array<uint32_t, PIXELS_PER_CHAR_PLANAR>& dots = GLYPH_DOTS[glyph];
        for (int i = 0; i < PIXELS_PER_CHAR_PLANAR; ++i) dst[i] = bg ^ (flip & dots[i]);
        if (t.dots == MAX_DOTS_PER_CHAR) {
            const bool repeat = t.line_graphics && ch >= TEXT_LINE_GRAPHICS_FIRST && ch <= TEXT_LINE_GRAPHICS_LAST;
            dst[PIXELS_PER_CHAR_PLANAR] = repeat && (glyph & GLYPH_RIGHT_DOT) ? fg : bg;
        }
    }
}

} // namespace

void compose_frame(const ScanoutState& s, Frame& frame)
{
    const Crtc& crtc = s.crtc;
    const AttributeController& attr = s.attr;
    const bool text = !attr.graphics();
    const bool eight_bit = !text && attr.eight_bit_pixels();
    const int cell = eight_bit ? PIXELS_PER_CHAR_8BIT : text ? s.seq.dots_per_char() : PIXELS_PER_CHAR_PLANAR;
    const int chars = std::min(crtc.h_display_end() + 1, crtc.h_total() + static_cast<int>(CRTC_H_TOTAL_EXTRA_CHARS));
    const int lines = std::min(crtc.v_display_end() + 1, crtc.v_total() + static_cast<int>(CRTC_V_TOTAL_EXTRA_LINES));
    const uint32_t held = frame.compose_stamp;
    const bool fits = frame.width == chars * cell && frame.height == lines && !frame.text_mode;
    LineCache cache(held, fits, text, s.display_stamp, s.since, lines);
    frame.width = chars * cell;
    frame.height = lines;
    frame.text_mode = text;
    // Graphics lines depend on the row scan only through address bits 13/14.
    const bool scan_in_address = crtc.row_scan0_on_ma13() || crtc.row_scan1_on_ma14();
    // Text rows and address-interleaved graphics show a different memory
    // line at each row scan; other graphics repeat a line max_scan + 1
    // times, and scan doubling sends each scanned line twice.
    const bool scan_selects_line = text || scan_in_address;
    frame.line_repeat = (scan_selects_line ? 1 : crtc.max_scan_line() + 1) * (crtc.scan_doubling() ? 2 : 1);
    frame.pixels.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    frame.compose_stamp = s.stamp;
    uint32_t* out = frame.pixels.data();

    if (s.seq.screen_off() || !attr.display_enabled()) {
        std::fill(frame.pixels.begin(), frame.pixels.end(), BLACK);
        frame.compose_stamp = 0;
        cache.black();
        frame.changed_first = cache.changed_first();
        frame.changed_last = cache.changed_last();
        return;
    }

    // Colour look-up: 8-bit pixels straight through the PEL mask; 4-bit
    // colours through the attribute controller first.
    std::array<uint32_t, DAC_ENTRIES> lut;
    const uint8_t pel = s.dac.pel_mask();
    if (eight_bit) {
        for (int i = 0; i < DAC_ENTRIES; ++i) lut[i] = s.dac.rgb(static_cast<uint8_t>(i & pel));
    } else {
        for (uint8_t i = 0; i < ATTR_PALETTE_COUNT; ++i) lut[i] = s.dac.rgb(attr.dac_index(i) & pel);
    }

    const bool blink_on = !(s.frame_count & BLINK_HALF_PERIOD_FRAMES);
    const bool cursor_on = !(s.frame_count & CURSOR_HALF_PERIOD_FRAMES);
    TextSetup t{};
    if (text) {
        t.lut = lut.data();
        t.dots = cell;
        t.font_base_a = font_base(s.seq.character_map_a());
        t.font_base_b = font_base(s.seq.character_map_b());
        t.line_graphics = attr.line_graphics();
        t.blink_enabled = attr.blink_enabled();
        t.blink_on = blink_on;
        t.cursor_shown = !crtc.cursor_disabled() && cursor_on && crtc.cursor_start() <= crtc.cursor_end();
        t.cursor_location = crtc.cursor_location();
        t.cursor_start = crtc.cursor_start();
        t.cursor_end = crtc.cursor_end();
    }
    std::array<uint16_t, MAX_CHARS> offsets;
    std::array<uint32_t, MAX_CHARS * MAX_DOTS_PER_CHAR> scratch;
    const uint32_t* words = s.memory.words();
    const size_t row_bytes = static_cast<size_t>(frame.width) * sizeof(uint32_t);

    LineWalker walk(crtc, s.start_address, panning_shift(s.pixel_panning, eight_bit, text && cell == MAX_DOTS_PER_CHAR),
                    attr.panning_reset_at_split());
    for (int y = 0; y < lines; ++y, walk.next()) {
        uint32_t* dst = out + static_cast<size_t>(y) * static_cast<size_t>(frame.width);
        const LineKey key{walk.start(), scan_selects_line ? walk.row_scan() : uint8_t{0}, walk.shift()};
        if (cache.repeats(key)) {
            if (cache.repeat(y) == LineAction::copy_above) std::memcpy(dst, dst - frame.width, row_bytes);
            continue;
        }
        const int count = chars + (walk.shift() ? 1 : 0);
        const LineAddressing addressing = walk.addressing();
        const uint32_t newest = cache.needs_stamp() ? line_stamp(s.memory, addressing, walk.start(), count) : 0;
        if (cache.decide(y, key, newest) != LineAction::draw) continue;
        line_offsets(addressing, walk.start(), count, offsets.data());
        // Drawn into a line buffer that stays in the cache, then copied out
        // in one block: cheaper than scattered stores.
        if (eight_bit) render_8bit(words, offsets.data(), count, lut.data(), scratch.data());
        else if (text) render_text(s.memory, offsets.data(), count, walk.start(), walk.row_scan(), t, scratch.data());
        else render_planar(words, offsets.data(), count, lut.data(), scratch.data());
        std::memcpy(dst, scratch.data() + walk.shift(), row_bytes);
    }
    frame.changed_first = cache.changed_first();
    frame.changed_last = cache.changed_last();
}

} // namespace pc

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
constexpr int MAX_DOTS_PER_CHAR = SCANOUT_MAX_DOTS;
constexpr uint32_t BLACK = 0;
constexpr int CHAR_PLANE = 0, ATTR_PLANE = 1, FONT_PLANE = 2;
constexpr uint8_t GLYPH_LEFT_DOT = 0x80;
constexpr uint8_t GLYPH_RIGHT_DOT = 0x01;
constexpr uint8_t FONT_MAP_LOW = 0x3;
constexpr uint8_t FONT_MAP_HIGH = 0x4;
constexpr uint8_t BG_BITS_BLINK = 0x07; // attribute bits 6-4 when bit 7 blinks
constexpr uint8_t BG_BITS_ALL = 0x0F;   // bits 7-4: 16 background colours

constexpr uint64_t UNKNOWN_STAMP = UINT64_MAX;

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
uint64_t line_stamp(const VideoMemory& memory, const LineAddressing& l, uint16_t row_start, int count)
{
    uint64_t newest = 0;
    const int run = l.granule_chars;
    int c = 0;
    while (c < count) {
        const auto ma = static_cast<uint16_t>(row_start + c);
        newest = std::max(newest, memory.stamp(l.offset(ma)));
        c += run - (ma & (run - 1));
    }
    return newest;
}

// Four pixels a character: planes 0-3 from left to right, each AND the PEL
// mask straight into the DAC (no table to build when an entry changes).
// The PEL mask FFh (as programs leave it) spares the AND.
template <bool MASKED>
void render_8bit_with(const uint32_t* words, const uint16_t* offsets, int count, const uint32_t* dac, uint8_t pel,
                      uint32_t* dst)
{
    if (!MASKED) pel = 0xFF;
    for (int c = 0; c < count; ++c, dst += PIXELS_PER_CHAR_8BIT) {
        const uint32_t w = words[offsets[c]];
        dst[0] = dac[VideoMemory::lane(w, 0) & pel];
        dst[1] = dac[VideoMemory::lane(w, 1) & pel];
        dst[2] = dac[VideoMemory::lane(w, 2) & pel];
        dst[3] = dac[VideoMemory::lane(w, 3) & pel];
    }
}

void render_8bit(const uint32_t* words, const uint16_t* offsets, int count, const uint32_t* dac, uint8_t pel,
                 uint32_t* dst)
{
    if (pel == 0xFF) render_8bit_with<false>(words, offsets, count, dac, pel, dst);
    else render_8bit_with<true>(words, offsets, count, dac, pel, dst);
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

Scanout::Geometry Scanout::geometry(const ScanoutState& s)
{
    Geometry g;
    g.text = !s.attr.graphics();
    g.eight_bit = !g.text && s.attr.eight_bit_pixels();
    g.cell = g.eight_bit ? PIXELS_PER_CHAR_8BIT : g.text ? s.seq.dots_per_char() : PIXELS_PER_CHAR_PLANAR;
    g.chars = std::min(s.crtc.h_display_end() + 1, s.crtc.h_total() + static_cast<int>(CRTC_H_TOTAL_EXTRA_CHARS));
    g.lines = std::min(s.crtc.v_display_end() + 1, s.crtc.v_total() + static_cast<int>(CRTC_V_TOTAL_EXTRA_LINES));
    return g;
}

void Scanout::begin(const ScanoutState& s, Frame& frame, const std::vector<uint64_t>* since)
{
    since_ = since;
    restart(s, frame);
}

void Scanout::restart(const ScanoutState& s, Frame& frame)
{
    g_ = geometry(s);
    lines_ = g_.lines;
    const int width = g_.chars * g_.cell;
    const bool fits = frame.width == width && frame.height == lines_ && frame.text_mode == g_.text &&
                      frame.line_versions.size() == static_cast<size_t>(lines_);
    frame.width = width;
    frame.height = lines_;
    frame.text_mode = g_.text;
    // Text rows and address-interleaved graphics show a different memory
    // line at each row scan; other graphics repeat a line max_scan + 1
    // times, and scan doubling sends each scanned line twice.
    const Crtc& crtc = s.crtc;
    scan_selects_line_ = g_.text || crtc.row_scan0_on_ma13() || crtc.row_scan1_on_ma14();
    frame.line_repeat = (scan_selects_line_ ? 1 : crtc.max_scan_line() + 1) * (crtc.scan_doubling() ? 2 : 1);
    frame.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(lines_));
    if (!fits) frame.line_versions.assign(static_cast<size_t>(lines_), 0);
    changed_first_ = lines_;
    changed_last_ = -1;
    y_ = 0;
    x_ = 0;
    line_started_ = false;
    above_whole_ = false;
    walker_.emplace(crtc, s.start_address, 0, s.attr.panning_reset_at_split());
    colours_version_ = 0;
}

void Scanout::refresh_colours(const ScanoutState& s)
{
    // 8-bit pixels go straight through the PEL mask (render_8bit); 4-bit
    // colours through the attribute controller first, 16 of them.
    if (g_.eight_bit || (colours_version_ == s.display_version && colours_version_ != 0)) return;
    colours_version_ = s.display_version;
    const uint8_t pel = s.dac.pel_mask();
    for (uint8_t i = 0; i < ATTR_PALETTE_COUNT; ++i) lut_[i] = s.dac.rgb(s.attr.dac_index(i) & pel);
}

void Scanout::setup_text(const ScanoutState& s)
{
    const Crtc& crtc = s.crtc;
    const AttributeController& attr = s.attr;
    const bool blink_on = !(s.frame_count & BLINK_HALF_PERIOD_FRAMES);
    const bool cursor_on = !(s.frame_count & CURSOR_HALF_PERIOD_FRAMES);
    text_.lut = lut_.data();
    text_.dots = g_.cell;
    text_.font_base_a = font_base(s.seq.character_map_a());
    text_.font_base_b = font_base(s.seq.character_map_b());
    text_.line_graphics = attr.line_graphics();
    text_.blink_enabled = attr.blink_enabled();
    text_.blink_on = blink_on;
    text_.cursor_shown = !crtc.cursor_disabled() && cursor_on && crtc.cursor_start() <= crtc.cursor_end();
    text_.cursor_location = crtc.cursor_location();
    text_.cursor_start = crtc.cursor_start();
    text_.cursor_end = crtc.cursor_end();
}

bool Scanout::draw_to(const ScanoutState& s, Frame& frame, int line, int chars)
{
    if (geometry(s) != g_) restart(s, frame);
    line = std::min(line, lines_);
    const int width = frame.width;
    const int to = std::min(width, chars * g_.cell);
    const bool part_due = line < lines_ && to > 0; // of line `line`, its first `to` pixels
    if (y_ > line || (y_ == line && (!part_due || to <= x_))) return false;
    refresh_colours(s);
    if (g_.text) setup_text(s);
    const Pass p = pass(s, frame);
    bool changed = false;
    if (line == lines_ && rest_unchanged(s, p, frame, changed)) {
        if (changed) {
            changed_first_ = std::min(changed_first_, y_);
            changed_last_ = lines_ - 1;
        }
        y_ = lines_; // the walker is not needed past the frame's end
        return true;
    }
    while (y_ < line) draw_line(s, p, frame, width);
    if (part_due && to > x_) draw_line(s, p, frame, to);
    return true;
}

bool Scanout::rest_unchanged(const ScanoutState& s, const Pass& p, const Frame& frame, bool& changed) const
{
    if (g_.text || x_ != 0 || y_ >= lines_) return false;
    const auto oldest = [&](const uint64_t* versions) {
        return *std::min_element(versions + y_, versions + lines_);
    };
    // still_true (line_cache.h) for every line at once.
    const uint64_t held = oldest(frame.line_versions.data());
    if (held == 0 || held < s.display_version) return false;
    const uint64_t newest = std::max(s.display_version, s.memory.newest_stamp());
    if (held < newest) return false;
    if (!p.emitted) {
        changed = true;
        return true;
    }
    const uint64_t emitted = oldest(p.emitted);
    if (emitted == 0 || emitted < newest) return false; // some line may differ: told line by line
    changed = false;
    return true;
}

Scanout::Pass Scanout::pass(const ScanoutState& s, const Frame& frame) const
{
    Pass p;
    p.blank = s.seq.screen_off() || !s.attr.display_enabled();
    p.shift = panning_shift(s.attr.pixel_panning(), g_.eight_bit, g_.text && g_.cell == MAX_DOTS_PER_CHAR);
    p.reset_panning_at_split = s.attr.panning_reset_at_split();
    p.emitted = since_ && since_->size() == frame.line_versions.size() ? since_->data() : nullptr;
    return p;
}

void Scanout::finish(const ScanoutState& s, Frame& frame)
{
    draw_to(s, frame, lines_, 0);
    frame.changed_first = changed_first_;
    frame.changed_last = changed_last_;
}

void Scanout::draw_line(const ScanoutState& s, const Pass& p, Frame& frame, int to)
{
    LineWalker& walk = *walker_;
    if (!line_started_) {
        walk.take_panning(p.shift, p.reset_panning_at_split);
        line_started_ = true;
    }
    const int width = frame.width;
    const auto y = static_cast<size_t>(y_);
    uint32_t* dst = frame.pixels.data() + y * static_cast<size_t>(width);
    uint64_t& version = frame.line_versions[y];
    const bool whole = x_ == 0 && to == width;
    const bool blank = p.blank;
    const LineKey key{walk.start(), scan_selects_line_ ? walk.row_scan() : uint8_t{0}, walk.shift()};
    const int count = g_.chars + (walk.shift() ? 1 : 0);
    LineAction action = LineAction::draw;
    bool changed = true;
    if (whole && !g_.text) {
        // A line scanned as the one above shows the same granules: its
        // newest store is that one's; drawn in this same pass, it shows
        // the same pixels.
        const bool repeats = above_whole_ && key == above_key_ && y_ > 0;
        const uint64_t above = repeats ? frame.line_versions[y - 1] : 0;
        const uint64_t emitted = p.emitted ? p.emitted[y] : 0;
        uint64_t newest = UNKNOWN_STAMP;
        auto newest_store = [&] {
            if (newest == UNKNOWN_STAMP)
                newest = repeats && above_newest_ != UNKNOWN_STAMP ? above_newest_
                         : blank                                    ? 0
                                  : line_stamp(s.memory, walk.addressing(), walk.start(), count);
            return newest;
        };
        if (version != 0 && still_true(version, newest_store(), s.display_version)) action = LineAction::keep;
        else if (repeats && above == s.version) action = LineAction::copy_above;
        else if (above != 0) action = line_action(version, above, newest_store(), s.display_version);
        if (emitted != 0) changed = !still_true(emitted, newest_store(), s.display_version);
        above_newest_ = newest;
        if (action == LineAction::copy_above) {
            std::memcpy(dst, dst - width, static_cast<size_t>(width) * sizeof(uint32_t));
            version = above;
        } else if (action == LineAction::keep) {
            // Found true now: as good as drawn now. (Nothing it shows can
            // have changed between its version and this one, so each later
            // look decides as it would have; and a still screen's lines all
            // come to be newer than the last store, which rest_unchanged
            // sees at once.)
            version = s.version;
        }
    }
    if (changed) {
        changed_first_ = std::min(changed_first_, y_);
        changed_last_ = y_;
    }
    if (action == LineAction::draw) {
        if (blank) {
            std::fill(dst + x_, dst + to, BLACK);
        } else {
            render(s, count, dst, to);
        }
        version = whole && !g_.text ? s.version : 0;
    }
    x_ = to;
    if (to < width) return;
    above_key_ = key;
    above_whole_ = whole && !g_.text;
    ++y_;
    x_ = 0;
    line_started_ = false;
    walk.next();
}

// Drawn into a line buffer that stays in the cache, then copied out in one
// block: cheaper than scattered stores. (Apart from draw_line, so that a
// line kept or copied does not pay for the buffer's stack space.)
void Scanout::render(const ScanoutState& s, int count, uint32_t* dst, int to) const
{
    const LineWalker& walk = *walker_;
    std::array<uint16_t, SCANOUT_MAX_CHARS> offsets;
    std::array<uint32_t, SCANOUT_MAX_CHARS * SCANOUT_MAX_DOTS> scratch;
    const TextSetup text = text_;
    line_offsets(walk.addressing(), walk.start(), count, offsets.data());
    if (g_.eight_bit)
        render_8bit(s.memory.words(), offsets.data(), count, s.dac.rgb_table(), s.dac.pel_mask(), scratch.data());
    else if (g_.text)
        render_text(s.memory, offsets.data(), count, walk.start(), walk.row_scan(), text, scratch.data());
    else render_planar(s.memory.words(), offsets.data(), count, lut_.data(), scratch.data());
    std::memcpy(dst + x_, scratch.data() + walk.shift() + x_, static_cast<size_t>(to - x_) * sizeof(uint32_t));
}

void compose_frame(const ScanoutState& s, Frame& frame)
{
    Scanout scan;
    scan.begin(s, frame, nullptr);
    scan.finish(s, frame);
}

} // namespace pc

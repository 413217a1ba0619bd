// vga_draw.cpp - filled blocks and lines.
#include "vga_draw.h"

#include "dos.h"
#include "hw.h"
#include "vga_bitmap.h"
#include "vga_mode.h"
#include "vga_port.h"

// Coordinates above this are outside the contract (see vga_draw.h).
static constexpr uint16_t MAX_COORDINATE = 0x7FFF;
static constexpr uint8_t PLANE0_BOTH_HALVES = 0x11;
static constexpr uint8_t PLANE3_BOTH_HALVES = 0x88;
// The error accumulator starts at one half, so that the minor steps fall
// near the halfway points.
static constexpr uint16_t ACCUMULATOR_START = 0x8000;
// x-major slopes scale by 65,535 rather than 65,536, so that a 45-degree
// line's slope, FFFFh, still fits 16 bits.
static constexpr uint32_t X_MAJOR_SCALE = 0xFFFF;
static constexpr uint32_t Y_MAJOR_SCALE = 0x10000;

static bool out_of_range(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2)
{
    return x1 > MAX_COORDINATE || y1 > MAX_COORDINATE || x2 > MAX_COORDINATE || y2 > MAX_COORDINATE;
}

static uint16_t active_offset(uint16_t x, uint16_t y)
{
    return static_cast<uint16_t>(vga_active_base.off + y * vga_bytes_per_line + x / 4);
}

// The colour at d and the count - 1 bytes below it, one a line.
static void store_column(uint16_t d, uint16_t count, uint8_t colour)
{
    for (uint16_t r = 0; r < count; ++r) {
        pokeb(video_byte(d), colour);
        d = static_cast<uint16_t>(d + vga_bytes_per_line);
    }
}

// The colour into count consecutive bytes from d.
static void store_run(uint16_t d, uint16_t count, uint8_t colour)
{
    for (uint16_t i = 0; i < count; ++i)
        pokeb(video_byte(static_cast<uint16_t>(d + i)), colour);
}

void vga_fill_block(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour)
{
    if (out_of_range(x1, y1, x2, y2))
        return;
    uint8_t c = lo(colour);
    outb(SEQ_INDEX, SEQ_MAP_MASK);

    uint16_t top = y1 < y2 ? y1 : y2;
    uint16_t rows = static_cast<uint16_t>((y1 < y2 ? y2 : y1) - top + 1);
    uint16_t left = x1 < x2 ? x1 : x2;
    uint16_t right = x1 < x2 ? x2 : x1;
    uint16_t d = active_offset(left, top);

    if (left / 4 == right / 4) {
        outb(SEQ_DATA, vga_left_mask[left % 4] & vga_right_mask[right % 4]);
        store_column(d, rows, c);
        return;
    }

    uint16_t n = static_cast<uint16_t>(right / 4 - left / 4 + 1);
    if (left % 4 != 0) {
        outb(SEQ_DATA, vga_left_mask[left % 4]);
        store_column(d, rows, c);
        d = static_cast<uint16_t>(d + 1);
        --n;
    }
    if (right % 4 != 3) {
        outb(SEQ_DATA, vga_right_mask[right % 4]);
        store_column(static_cast<uint16_t>(d + n - 1), rows, c);
        --n;
        if (n == 0)
            return;
    }
    outb(SEQ_DATA, MAP_MASK_ALL_PLANES);
    for (uint16_t r = 0; r < rows; ++r)
        store_run(static_cast<uint16_t>(d + r * vga_bytes_per_line), n, c);
}

// x1 = x2: one plane, one store a line; also a single point.
static void vertical_line(uint16_t x, uint16_t y1, uint16_t y2, uint8_t c)
{
    outb(SEQ_INDEX, SEQ_MAP_MASK);
    uint16_t top = y1 < y2 ? y1 : y2;
    uint16_t n = static_cast<uint16_t>((y1 < y2 ? y2 : y1) - top + 1);
    uint16_t d = active_offset(x, top);
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, static_cast<uint8_t>(1 << (x % 4)));
    store_column(d, n, c);
}

// y1 = y2: both end groups under their own masks, the groups between them
// as one run under all planes.
static void horizontal_line(uint16_t x1, uint16_t x2, uint16_t y, uint8_t c)
{
    outb(SEQ_INDEX, SEQ_MAP_MASK);
    uint16_t left = x1 < x2 ? x1 : x2;
    uint16_t right = x1 < x2 ? x2 : x1;
    uint16_t d = active_offset(left, y);
    uint16_t groups = static_cast<uint16_t>(right / 4 - left / 4);

    if (groups == 0) {
        outb(SEQ_DATA, vga_left_mask[left % 4] & vga_right_mask[right % 4]);
        pokeb(video_byte(d), c);
        return;
    }
    outb(SEQ_DATA, vga_left_mask[left % 4]);
    pokeb(video_byte(d), c);
    if (groups >= 2) {
        outb(SEQ_DATA, MAP_MASK_ALL_PLANES);
        store_run(static_cast<uint16_t>(d + 1), static_cast<uint16_t>(groups - 1), c);
    }
    outb(SEQ_DATA, vga_right_mask[right % 4]);
    pokeb(video_byte(static_cast<uint16_t>(d + groups)), c);
}

// One step of x: the plane bit rotates in both halves of m, the offset moves
// a byte when the plane wraps, and the new plane goes to the map mask.
static void step_x(uint8_t& m, uint16_t& d, bool right)
{
    if (right) {
        m = rotate_left_8(m);
        if (m == PLANE0_BOTH_HALVES)
            d = static_cast<uint16_t>(d + 1);
    } else {
        m = rotate_right_8(m);
        if (m == PLANE3_BOTH_HALVES)
            d = static_cast<uint16_t>(d - 1);
    }
    outb(SEQ_DATA, m);
}

// Adds slope to the accumulator; true when the addition carried out of 16
// bits (a step of the minor coordinate).
static bool accumulate(uint16_t& acc, uint16_t slope)
{
    uint32_t sum = static_cast<uint32_t>(acc) + slope;
    acc = static_cast<uint16_t>(sum);
    return sum > 0xFFFF;
}

static void general_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t c)
{
    outb(SEQ_INDEX, SEQ_MAP_MASK);
    bool first_is_top = y2 >= y1;
    uint16_t xs = first_is_top ? x1 : x2, ys = first_is_top ? y1 : y2;
    uint16_t xe = first_is_top ? x2 : x1, ye = first_is_top ? y2 : y1;

    uint16_t d = active_offset(xs, ys);
    uint8_t m = static_cast<uint8_t>(PLANE0_BOTH_HALVES << (xs % 4));
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, m);

    uint16_t dy = static_cast<uint16_t>(ye - ys);
    bool right = xe >= xs;
    uint16_t adx = static_cast<uint16_t>(right ? xe - xs : xs - xe);
    uint16_t acc = ACCUMULATOR_START;

    pokeb(video_byte(d), c);
    if (adx >= dy) {
        uint16_t slope = static_cast<uint16_t>(dy * X_MAJOR_SCALE / adx);
        for (uint16_t k = 0; k < adx; ++k) {
            if (accumulate(acc, slope))
                d = static_cast<uint16_t>(d + vga_bytes_per_line);
            step_x(m, d, right);
            pokeb(video_byte(d), c);
        }
    } else {
        uint16_t slope = static_cast<uint16_t>(adx * Y_MAJOR_SCALE / dy);
        for (uint16_t k = 0; k < dy; ++k) {
            if (accumulate(acc, slope))
                step_x(m, d, right);
            d = static_cast<uint16_t>(d + vga_bytes_per_line);
            pokeb(video_byte(d), c);
        }
    }
}

void vga_draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour)
{
    if (out_of_range(x1, y1, x2, y2))
        return;
    if (x1 == x2)
        vertical_line(x1, y1, y2, lo(colour));
    else if (y1 == y2)
        horizontal_line(x1, x2, y1, lo(colour));
    else
        general_line(x1, y1, x2, y2, lo(colour));
}

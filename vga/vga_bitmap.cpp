// vga_bitmap.cpp - bitmaps, and page and region copies through the latches.
#include "vga_bitmap.h"

#include "dos.h"
#include "hw.h"
#include "vga_mode.h"
#include "vga_port.h"

const uint8_t vga_left_mask[4] = {0x0F, 0x0E, 0x0C, 0x08};
const uint8_t vga_right_mask[4] = {0x01, 0x03, 0x07, 0x0F};

// The plane bit of plane 0 in both halves of a byte: rotating it walks the
// planes 0, 1, 2, 3 and back to 0, and the map mask keeps the low half.
static constexpr uint8_t PLANE0_BOTH_HALVES = 0x11;
static constexpr uint16_t PLANES = 4;
// Bytes of one plane row stored by one move, at most.
static constexpr uint16_t RUN_BYTES = 64;
// The copies' result when they copied.
static constexpr uint16_t COPY_DONE = 0xFFFF;

// The bytes of plane pass k of a row width pixels wide: the columns k,
// k + 4, ... below width.
static uint16_t plane_columns(uint16_t width, uint16_t k)
{
    return width > k ? static_cast<uint16_t>((width - k + PLANES - 1) / PLANES) : uint16_t{0};
}

// One opaque plane pass: row by row, the pass's bitmap bytes gathered and
// stored at consecutive offsets, a row at a time in runs of RUN_BYTES at
// most. A bitmap up to 4 x RUN_BYTES wide goes out as one block for all its
// rows, the segments loaded once.
static void draw_plane(far_ptr bitmap, uint16_t d, uint16_t k, uint16_t width, uint16_t height)
{
    const uint16_t columns = plane_columns(width, k);
    if (columns == 0)
        return;
    if (columns <= RUN_BYTES) {
        far_gather(video_byte(d), vga_bytes_per_line, far_add(bitmap, k), width, PLANES, columns, height);
        return;
    }
    uint16_t row_start = d;
    uint16_t row_source = k;
    for (uint16_t r = 0; r < height; ++r) {
        uint16_t dst = row_start;
        uint16_t src = row_source;
        for (uint16_t left = columns; left > 0;) {
            const uint16_t n = left < RUN_BYTES ? left : RUN_BYTES;
            far_gather(video_byte(dst), 0, far_add(bitmap, src), 0, PLANES, n, 1);
            dst = static_cast<uint16_t>(dst + n);
            src = static_cast<uint16_t>(src + n * PLANES);
            left = static_cast<uint16_t>(left - n);
        }
        row_start = static_cast<uint16_t>(row_start + vga_bytes_per_line);
        row_source = static_cast<uint16_t>(row_source + width);
    }
}

// One transparent plane pass: the same bytes, colour 0 skipped.
static void draw_plane_transparent(far_ptr bitmap, uint16_t d, uint16_t k, uint16_t width, uint16_t height)
{
    uint16_t row_start = d;
    uint16_t row_source = k;
    for (uint16_t r = 0; r < height; ++r) {
        uint16_t dst = row_start;
        uint16_t src = row_source;
        for (uint32_t column = k; column < width; column += PLANES) {
            uint8_t colour = peekb(far_add(bitmap, src));
            if (colour != 0)
                pokeb(video_byte(dst), colour);
            src = static_cast<uint16_t>(src + PLANES);
            dst = static_cast<uint16_t>(dst + 1);
        }
        row_start = static_cast<uint16_t>(row_start + vga_bytes_per_line);
        row_source = static_cast<uint16_t>(row_source + width);
    }
}

// The four plane passes of both bitmap operations. Pass k draws bitmap
// columns k, k + 4, ... of every row into the plane of pixel x + k.
static void draw_planes(far_ptr bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                        bool transparent)
{
    uint16_t d = static_cast<uint16_t>(vga_active_base.off + y * vga_bytes_per_line + x / 4);
    uint8_t m = static_cast<uint8_t>(PLANE0_BOTH_HALVES << (x % 4));
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, m);

    for (uint16_t k = 0; k < PLANES; ++k) {
        if (transparent)
            draw_plane_transparent(bitmap, d, k, width, height);
        else
            draw_plane(bitmap, d, k, width, height);
        if (k + 1 < PLANES) {
            m = rotate_left_8(m);
            outb(SEQ_DATA, m);
            if (m == PLANE0_BOTH_HALVES)
                d = static_cast<uint16_t>(d + 1);
        }
    }
}

void vga_draw_bitmap(far_ptr bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    draw_planes(bitmap, x, y, width, height, false);
}

void vga_draw_bitmap_transparent(far_ptr bitmap, uint16_t x, uint16_t y, uint16_t width,
                                 uint16_t height)
{
    draw_planes(bitmap, x, y, width, height, true);
}

// One latch move: the read loads all four latches from src, the write
// stores them at dst in the planes the map mask enables (bit mask 00h makes
// the data byte irrelevant).
static void latch_move(uint16_t src, uint16_t dst)
{
    pokeb(video_byte(dst), peekb(video_byte(src)));
}

void vga_copy_page(uint16_t source_page, uint16_t dest_page)
{
    if (source_page >= vga_page_count || dest_page >= vga_page_count || source_page == dest_page)
        return;
    write_indexed(GC_INDEX, GC_BIT_MASK, BIT_MASK_LATCHES);
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, MAP_MASK_ALL_PLANES);
    uint16_t src = vga_page_offset[source_page];
    uint16_t dst = vga_page_offset[dest_page];
    for (uint16_t i = 0; i < vga_page_size; ++i)
        latch_move(static_cast<uint16_t>(src + i), static_cast<uint16_t>(dst + i));
    write_indexed(GC_INDEX, GC_BIT_MASK, BIT_MASK_CPU);
}

// rows bytes down one column of groups, top to bottom.
static void copy_column(uint16_t src, uint16_t dst, uint16_t rows)
{
    for (uint16_t r = 0; r < rows; ++r) {
        latch_move(src, dst);
        src = static_cast<uint16_t>(src + vga_bytes_per_line);
        dst = static_cast<uint16_t>(dst + vga_bytes_per_line);
    }
}

uint16_t vga_copy_region(uint16_t source_page, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                         uint16_t dest_page, uint16_t dest_x, uint16_t dest_y)
{
    if (source_page >= vga_page_count || dest_page >= vga_page_count || x1 % 4 != dest_x % 4)
        return 0;
    if (x2 < x1 || y2 < y1)
        return 0;

    outb(SEQ_INDEX, SEQ_MAP_MASK);
    write_indexed(GC_INDEX, GC_BIT_MASK, BIT_MASK_LATCHES);

    uint16_t rows = static_cast<uint16_t>(y2 - y1 + 1);
    uint16_t cols = static_cast<uint16_t>(x2 / 4 - x1 / 4 + 1);
    uint16_t s = static_cast<uint16_t>(vga_page_offset[source_page] + y1 * vga_bytes_per_line +
                                       x1 / 4);
    uint16_t d = static_cast<uint16_t>(vga_page_offset[dest_page] + dest_y * vga_bytes_per_line +
                                       dest_x / 4);

    if (cols == 1) {
        outb(SEQ_DATA, vga_left_mask[x1 % 4] & vga_right_mask[x2 % 4]);
        copy_column(s, d, rows);
    } else {
        if (x1 % 4 != 0) {
            outb(SEQ_DATA, vga_left_mask[x1 % 4]);
            copy_column(s, d, rows);
            s = static_cast<uint16_t>(s + 1);
            d = static_cast<uint16_t>(d + 1);
            --cols;
        }
        if (x2 % 4 != 3) {
            outb(SEQ_DATA, vga_right_mask[x2 % 4]);
            --cols;
            copy_column(static_cast<uint16_t>(s + cols), static_cast<uint16_t>(d + cols), rows);
        }
        if (cols > 0) {
            outb(SEQ_DATA, MAP_MASK_ALL_PLANES);
            for (uint16_t r = 0; r < rows; ++r) {
                uint16_t line_src = static_cast<uint16_t>(s + r * vga_bytes_per_line);
                uint16_t line_dst = static_cast<uint16_t>(d + r * vga_bytes_per_line);
                for (uint16_t i = 0; i < cols; ++i)
                    latch_move(static_cast<uint16_t>(line_src + i), static_cast<uint16_t>(line_dst + i));
            }
        }
    }

    write_indexed(GC_INDEX, GC_BIT_MASK, BIT_MASK_CPU);
    return COPY_DONE;
}

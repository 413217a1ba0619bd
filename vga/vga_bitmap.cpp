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
// Bytes of one plane row stored by one string move.
static constexpr uint16_t RUN_BYTES = 64;
// The copies' result when they copied.
static constexpr uint16_t COPY_DONE = 0xFFFF;

// The four plane passes of both bitmap operations. Pass k draws bitmap
// columns k, k + 4, ... of every row into the plane of pixel x + k.
static void draw_planes(far_ptr bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                        bool transparent)
{
    uint8_t run[RUN_BYTES];
    uint16_t d = static_cast<uint16_t>(vga_active_base.off + y * vga_bytes_per_line + x / 4);
    uint8_t m = static_cast<uint8_t>(PLANE0_BOTH_HALVES << (x % 4));
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, m);

    for (uint16_t k = 0; k < PLANES; ++k) {
        uint16_t row_start = d;
        uint16_t row_source = k;
        for (uint16_t r = 0; r < height; ++r) {
            uint16_t dst = row_start;
            uint16_t src = row_source;
            if (transparent) {
                for (uint32_t column = k; column < width; column += PLANES) {
                    uint8_t colour = peekb(far_add(bitmap, src));
                    if (colour != 0)
                        pokeb(video_byte(dst), colour);
                    src = static_cast<uint16_t>(src + PLANES);
                    dst = static_cast<uint16_t>(dst + 1);
                }
            } else {
                // The plane's bytes of the row lie side by side in video
                // memory: gathered, then stored as one string move.
                uint16_t n = 0;
                for (uint32_t column = k; column < width; column += PLANES) {
                    run[n++] = peekb(far_add(bitmap, src));
                    src = static_cast<uint16_t>(src + PLANES);
                    if (n == RUN_BYTES || column + PLANES >= width) {
                        far_write(video_byte(dst), run, n);
                        dst = static_cast<uint16_t>(dst + n);
                        n = 0;
                    }
                }
            }
            row_start = static_cast<uint16_t>(row_start + vga_bytes_per_line);
            row_source = static_cast<uint16_t>(row_source + width);
        }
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

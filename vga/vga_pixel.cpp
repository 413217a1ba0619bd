// vga_pixel.cpp - single pixels, page clearing and the DAC.
#include "vga_pixel.h"

#include "dos.h"
#include "hw.h"
#include "vga_mode.h"
#include "vga_page.h"
#include "vga_port.h"

// Bytes the DAC takes per entry: red, green, blue.
static constexpr uint16_t DAC_BYTES_PER_ENTRY = 3;
// Word stores that fill a page of 65,536 bytes, whose size reads 0.
static constexpr uint32_t FULL_PLANE_WORDS = 32768;

// Offset of pixel (x, y) of the active page, in 16 bits.
static uint16_t pixel_offset(uint16_t x, uint16_t y)
{
    return static_cast<uint16_t>(vga_active_base.off + y * vga_bytes_per_line + x / 4);
}

void vga_clear_page(uint16_t colour)
{
    // Before the first mode setting there is no page to fill (and the
    // active base does not point at video memory yet): do nothing, as the
    // other page operations refuse then.
    if (vga_page_count == 0)
        return;
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, MAP_MASK_ALL_PLANES);
    uint32_t words = vga_page_size == 0 ? FULL_PLANE_WORDS : vga_page_size / 2u;
    uint16_t value = byte_pair(lo(colour));
    for (uint32_t i = 0; i < words; ++i)
        pokew(video_byte(static_cast<uint16_t>(vga_active_base.off + i * 2)), value);
}

void vga_put_pixel(uint16_t x, uint16_t y, uint16_t colour)
{
    uint16_t offset = pixel_offset(x, y);
    write_indexed(SEQ_INDEX, SEQ_MAP_MASK, static_cast<uint8_t>(1 << (x % 4)));
    pokeb(video_byte(offset), lo(colour));
}

uint16_t vga_get_pixel(uint16_t x, uint16_t y)
{
    uint16_t offset = pixel_offset(x, y);
    write_indexed(GC_INDEX, GC_READ_MAP_SELECT, static_cast<uint8_t>(x % 4));
    return peekb(video_byte(offset));
}

void vga_set_dac(uint16_t index, uint16_t red, uint16_t green, uint16_t blue)
{
    outb(DAC_WRITE_INDEX, lo(index));
    outb(DAC_DATA, lo(red));
    outb(DAC_DATA, lo(green));
    outb(DAC_DATA, lo(blue));
}

void vga_get_dac(uint16_t index, int16_t* red, int16_t* green, int16_t* blue)
{
    outb(DAC_READ_INDEX, lo(index));
    // All three components are read whatever is kept, so that the DAC's
    // read sequence ends on the next entry as after any full read.
    int16_t r = inb(DAC_DATA);
    int16_t g = inb(DAC_DATA);
    int16_t b = inb(DAC_DATA);
    if (red != nullptr)
        *red = r;
    if (green != nullptr)
        *green = g;
    if (blue != nullptr)
        *blue = b;
}

// Bytes of the range first..last, or 0 when first > last (outside the
// contract: such a range moves nothing).
static uint16_t dac_range_bytes(uint8_t first, uint8_t last)
{
    if (first > last)
        return 0;
    return static_cast<uint16_t>((last - first + 1) * DAC_BYTES_PER_ENTRY);
}

void vga_load_dac(far_ptr buffer, uint16_t first, uint16_t last, uint16_t wait)
{
    uint16_t bytes = dac_range_bytes(lo(first), lo(last));
    if (bytes == 0)
        return;
    if (wait != 0)
        vga_wait_retrace();
    outb(DAC_WRITE_INDEX, lo(first));
    outsb(DAC_DATA, buffer, bytes);
}

void vga_read_dac(far_ptr buffer, uint16_t first, uint16_t last)
{
    uint16_t bytes = dac_range_bytes(lo(first), lo(last));
    if (bytes == 0)
        return;
    outb(DAC_READ_INDEX, lo(first));
    insb(DAC_DATA, buffer, bytes);
}

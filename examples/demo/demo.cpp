// demo.cpp - the machine's own demo, a small DOS-style program on the seam.
//
// Three screens, each driven the way a DOS program of the time drives the
// hardware: mode 13h colour bars drawn straight into A000h with the BIOS
// palette; an unchained 256-colour mode set up register by register with a
// virtual screen twice as wide as the display and the window panned across
// it pixel by pixel (start address plus horizontal pixel panning); then
// text mode with a framed box in code page 437 line drawing, printed
// through DOS.
#include "dos.h"
#include "hw.h"

namespace {

constexpr uint16_t SCREEN_WIDTH = 320;
constexpr uint16_t SCREEN_HEIGHT = 200;
constexpr uint16_t VIRTUAL_WIDTH = 640;                 // two screens wide
constexpr uint16_t VIRTUAL_BYTES_PER_LINE = VIRTUAL_WIDTH / 4;
constexpr int BARS_FRAMES = 140;                        // two seconds at 70 Hz
constexpr int TEXT_FRAMES = 105;

void wait_retrace()
{
    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
}

void set_video_mode(uint8_t mode)
{
    regs16 r;
    r.ax = hilo(VIDEO_SET_MODE, mode);
    intcall(INT_VIDEO, r);
}

// Mode 13h: the 256 colours of the BIOS palette as a 16 x 16 chart.
void colour_bars()
{
    set_video_mode(VIDEO_MODE_320X200X256);
    for (uint16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        for (uint16_t x = 0; x < SCREEN_WIDTH; ++x) {
            const uint8_t colour = static_cast<uint8_t>((y / 13) * 16 + x / 20);
            pokeb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(y * SCREEN_WIDTH + x), colour);
        }
    }
    for (int i = 0; i < BARS_FRAMES; ++i) wait_retrace();
}

// Unchained: each plane addressed on its own; pixel (x, y) is plane x mod 4
// at offset y * bytes_per_line + x / 4.
void unchain(uint16_t bytes_per_line)
{
    outw(SEQ_INDEX, hilo(0x06, SEQ_MEMORY_MODE));          // chain-4 off, odd/even off
    outb(CRTC_INDEX, CRTC_V_RETRACE_END);
    outb(CRTC_DATA, static_cast<uint8_t>(inb(CRTC_DATA) & ~CRTC_V_RETRACE_END_PROTECT));
    outw(CRTC_INDEX, hilo(0x00, CRTC_UNDERLINE_LOCATION)); // doubleword addressing off
    outw(CRTC_INDEX, hilo(0xE3, CRTC_MODE_CONTROL));       // byte addressing
    outw(CRTC_INDEX, hilo(static_cast<uint8_t>(bytes_per_line / 2), CRTC_OFFSET));
}

void put_pixel(uint16_t x, uint16_t y, uint8_t colour)
{
    outw(SEQ_INDEX, hilo(static_cast<uint8_t>(1 << (x & 3)), SEQ_MAP_MASK));
    pokeb(VGA_GRAPHICS_SEGMENT, static_cast<uint16_t>(y * VIRTUAL_BYTES_PER_LINE + x / 4), colour);
}

// A pattern two screens wide: concentric rings over a diagonal weave, in
// the BIOS palette's colour wheel (entries 32 to 103).
void draw_pattern()
{
    for (uint16_t y = 0; y < SCREEN_HEIGHT; ++y) {
        for (uint16_t x = 0; x < VIRTUAL_WIDTH; ++x) {
            const int dx = static_cast<int>(x) - 320;
            const int dy = (static_cast<int>(y) - 100) * 6 / 5;
            const int ring = (dx * dx + dy * dy) / 600;
            const int weave = ((x + y) / 8 + (x - y + 200) / 8) & 1;
            const uint8_t colour = static_cast<uint8_t>(32 + (ring + weave * 12) % 72);
            put_pixel(x, y, colour);
        }
    }
}

void set_window(uint16_t x)
{
    const uint16_t start = static_cast<uint16_t>(x / 4);
    while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
    outw(CRTC_INDEX, hilo(lo(start), CRTC_START_ADDRESS_LOW));
    outw(CRTC_INDEX, hilo(hi(start), CRTC_START_ADDRESS_HIGH));
    while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
    outb(ATTR_ADDRESS, ATTR_H_PIXEL_PANNING | ATTR_INDEX_PAS);
    outb(ATTR_ADDRESS, static_cast<uint8_t>((x & 3) * 2));
}

void panning_screen()
{
    set_video_mode(VIDEO_MODE_320X200X256);
    unchain(VIRTUAL_BYTES_PER_LINE);
    draw_pattern();
    // Across and back, one pixel a frame.
    for (uint16_t x = 0; x <= VIRTUAL_WIDTH - SCREEN_WIDTH; x = static_cast<uint16_t>(x + 2)) set_window(x);
    for (int x = VIRTUAL_WIDTH - SCREEN_WIDTH; x >= 0; x -= 2) set_window(static_cast<uint16_t>(x));
}

// One line of a framed box: left edge, the text padded to the inner
// width, right edge.
void box_line(char left, const char* text, char fill, char right)
{
    constexpr int INNER_WIDTH = 34;
    char line[INNER_WIDTH + 8];
    int n = 0;
    line[n++] = ' ';
    line[n++] = ' ';
    line[n++] = left;
    int i = 0;
    for (; text[i] && i < INNER_WIDTH; ++i) line[n++] = text[i];
    for (; i < INNER_WIDTH; ++i) line[n++] = fill;
    line[n++] = right;
    line[n] = 0;
    con_puts(line);
}

void text_screen()
{
    constexpr char TOP_LEFT = '\xC9', TOP_RIGHT = '\xBB', BOTTOM_LEFT = '\xC8', BOTTOM_RIGHT = '\xBC';
    constexpr char HORIZONTAL = '\xCD', VERTICAL = '\xBA';
    text_mode();
    con_puts("");
    box_line(TOP_LEFT, "", HORIZONTAL, TOP_RIGHT);
    box_line(VERTICAL, "  The emulated PC works:", ' ', VERTICAL);
    box_line(VERTICAL, "  VGA, BIOS, DOS and the clock.", ' ', VERTICAL);
    box_line(BOTTOM_LEFT, "", HORIZONTAL, BOTTOM_RIGHT);
    for (int i = 0; i < TEXT_FRAMES; ++i) wait_retrace();
}

} // namespace

int demo_main(int, char**)
{
    colour_bars();
    panning_screen();
    text_screen();
    return 0;
}

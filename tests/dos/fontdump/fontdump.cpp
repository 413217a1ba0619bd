// fontdump.cpp - writes the video BIOS's 8x8, 8x14 and 8x16 fonts to
// standard output, as int 10h AX=1130h hands them out: how a test takes
// another PC's ROM fonts into our machine (--rom-fonts) to compare pictures.
#include "dos.h"
#include "hw.h"

static constexpr uint8_t FONT_8X14 = 0x02;
static constexpr uint8_t FONT_8X16 = 0x06;

static far_ptr font(uint8_t which)
{
    regs16 r;
    r.ax = hilo(VIDEO_FONT_SERVICES, VIDEO_FONT_GET_INFO);
    r.bx = hilo(which, 0);
    intcall(INT_VIDEO, r);
    return mk_far(r.es, r.bp);
}

static void write_out(far_ptr bytes, uint16_t count)
{
    regs16 r;
    r.ax = hilo(DOS_WRITE_HANDLE, 0);
    r.bx = DOS_HANDLE_STDOUT;
    r.cx = count;
    r.ds = bytes.seg;
    r.dx = bytes.off;
    intcall(INT_DOS, r);
}

int fontdump_main(int, char**)
{
    write_out(font(VIDEO_FONT_8X8_LOW), 128 * 8);
    write_out(font(VIDEO_FONT_8X8_HIGH), 128 * 8);
    write_out(font(FONT_8X14), 256 * 14);
    write_out(font(FONT_8X16), 256 * 16);
    return 0;
}

// util.cpp - the library's general routines.
#include "util.h"

#include "dos.h"
#include "hw.h"

uint16_t util_random_state[3] = {0x1CE5, 0x7307, 0x0322};
const uint16_t util_random_multiplier[3] = {179, 183, 182};
const uint16_t util_random_modulus[3] = {32771, 32779, 32783};

static const uint8_t line_end[2] = {0x0D, 0x0A};

// The most bytes one DOS write can pass (CX is 16 bits).
static constexpr uint16_t MAX_WRITE_BYTES = 0xFFFF;
static constexpr uint16_t TICK_HIGH_WORD = BDA_TIMER_COUNT + 2;
static constexpr unsigned ROOT_STEPS = 16;
static constexpr uint32_t ROOT_SCALE = 256;

// One DOS write-to-handle call on standard output; what DOS returns is not
// looked at.
static void write_stdout(far_ptr bytes, uint16_t count)
{
    regs16 r;
    r.ax = hilo(DOS_WRITE_HANDLE, 0);
    r.bx = DOS_HANDLE_STDOUT;
    r.cx = count;
    r.ds = bytes.seg;
    r.dx = bytes.off;
    intcall(INT_DOS, r);
}

static uint16_t text_length(far_ptr text)
{
    uint16_t n = 0;
    while (n < MAX_WRITE_BYTES && peekb(far_add(text, n)) != 0)
        ++n;
    return n;
}

// The line end at a far address, for DOS to read. It is placed in
// conventional memory at the first use and placed again whenever the bytes
// found there are no longer CR LF (the program runs on a fresh machine).
// The null far pointer when conventional memory is full.
static far_ptr line_end_far()
{
    static far_ptr placed;
    if (far_is_null(placed) || peekb(placed) != line_end[0] || peekb(far_add(placed, 1)) != line_end[1])
        placed = far_static(line_end, sizeof line_end);
    return placed;
}

// Writes CR LF to standard output in every case. With conventional memory
// full the line end has no far address of its own; the runtime's console
// stream, whose transfer buffer is its own static data, then writes it: its
// text mode turns a newline into the same two bytes, in one DOS write to
// handle 1.
static void write_line_end()
{
    far_ptr bytes = line_end_far();
    if (far_is_null(bytes))
        con_write("\n", 1);
    else
        write_stdout(bytes, sizeof line_end);
}

void util_print(far_ptr text)
{
    uint16_t n = text_length(text);
    if (n != 0)
        write_stdout(text, n);
}

void util_print_line(far_ptr text)
{
    util_print(text);
    write_line_end();
}

void util_set_video_mode(uint16_t mode)
{
    regs16 r;
    r.ax = hilo(VIDEO_SET_MODE, lo(mode));
    intcall(INT_VIDEO, r);
}

uint16_t util_read_key()
{
    regs16 r;
    r.ax = hilo(KBD_KEY_STATUS, 0);
    intcall(INT_KEYBOARD, r);
    if (r.flags & FLAG_ZERO)
        return 0;
    r = regs16{};
    r.ax = hilo(KBD_READ_KEY, 0);
    intcall(INT_KEYBOARD, r);
    if (lo(r.ax) != 0)
        return lo(r.ax);
    return hilo(hi(r.ax), 0);
}

uint16_t util_random(uint16_t range)
{
    uint16_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t product = static_cast<uint32_t>(util_random_state[i]) * util_random_multiplier[i];
        util_random_state[i] = static_cast<uint16_t>(product % util_random_modulus[i]);
        sum = static_cast<uint16_t>(sum + util_random_state[i]);
    }
    if (range == 0)
        return sum;
    return static_cast<uint16_t>(sum % range);
}

void util_seed_random()
{
    util_random_state[0] = static_cast<uint16_t>(util_random_state[0] ^ peekw(BDA_SEGMENT, BDA_TIMER_COUNT));
}

uint16_t util_isqrt(uint16_t value, uint16_t bias)
{
    // Restoring square root, two bits a step, of value * 65,536: the first
    // eight steps bring in value's bits from the top, the last eight zeros.
    uint32_t number = static_cast<uint32_t>(value) << 16;
    uint32_t root = 0, rest = 0;
    for (unsigned step = 0; step < ROOT_STEPS; ++step) {
        rest = rest << 2 | (number >> 30);
        number <<= 2;
        root <<= 1;
        uint32_t trial = 2 * root + 1;
        if (rest >= trial) {
            rest -= trial;
            ++root;
        }
    }
    return static_cast<uint16_t>((root + bias) / ROOT_SCALE);
}

uint32_t util_get_ticks()
{
    // The timer tick may come between two reads: take the low word between
    // two reads of the high word, and again if the high word moved.
    uint16_t high, low;
    do {
        high = peekw(BDA_SEGMENT, TICK_HIGH_WORD);
        low = peekw(BDA_SEGMENT, BDA_TIMER_COUNT);
    } while (peekw(BDA_SEGMENT, TICK_HIGH_WORD) != high);
    return static_cast<uint32_t>(high) << 16 | low;
}

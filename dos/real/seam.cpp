// seam.cpp - the seam (dos.h) for a real-mode DOS executable: what the
// program side calls, made of the PC's own instructions and interrupts.
//
// Ports are IN and OUT; far memory is reached through FS (far_memory.h)
// and blocks with string instructions, the segment loaded once a block;
// software interrupts go through the vector table (dos_far_interrupt in
// start.S); the program's interrupt handlers sit behind stubs that save
// the interrupted state; the far heap is DOS memory allocation; the
// console is DOS write to handle 1; keys come from the keyboard BIOS; the
// program ends through DOS function 4Ch.
//
// A Ctrl-Break (INT 1Bh from the keyboard BIOS, INT 23h from DOS, or Ctrl-C
// read from the keyboard) only marks a break as pending; the program's
// break hook runs at the next seam call that waits or looks (a port read,
// a key test, a software interrupt), on the program's own stack, as the
// machine delivers it between two bus accesses.
#include "runtime.h"

#include <stdarg.h>

#include "dos.h"
#include "hw.h"

// --- state ---------------------------------------------------------------

static break_fn break_handler;
volatile uint8_t dos_break_pending;
static uint8_t in_break;

// Vectors the program (or the runtime) changed, with their first values,
// put back at exit so that nothing points into a program that is gone.
static constexpr uint16_t SAVED_VECTORS = 16;
struct saved_vector {
    uint8_t number;
    far_ptr value;
};
static saved_vector saved_vectors[SAVED_VECTORS];
static uint16_t saved_count;

static uint16_t pending_scan_code = 0xFFFF;

// --- ports -----------------------------------------------------------------

void outsb(uint16_t port, far_ptr src, uint16_t count)
{
    uint32_t si = src.off, cx = count;
    asm volatile("movw %w3, %%fs\n\trep outsb %%fs:(%%esi), %%dx"
                 : "+S"(si), "+c"(cx)
                 : "d"(port), "r"(src.seg)
                 : "memory");
}

void insb(uint16_t port, far_ptr dst, uint16_t count)
{
    uint32_t di = dst.off, cx = count;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep insb %%dx, %%es:(%%edi)\n\tpopw %%es"
                 : "+D"(di), "+c"(cx)
                 : "d"(port), "r"(dst.seg)
                 : "memory");
}

// --- far memory ----------------------------------------------------------------

// The part of a block that lies before the offset wraps: a segment's end.
static uint16_t before_wrap(uint16_t off, size_t count)
{
    const uint32_t room = 0x10000u - off;
    return static_cast<uint16_t>(count < room ? count : room);
}

void dos_far_read_wrapping(void* dst, far_ptr src, size_t count)
{
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (count != 0) {
        uint32_t n = before_wrap(src.off, count), si = src.off;
        if (n == 0) n = 0x10000u - src.off;
        const uint32_t moved = n;
        asm volatile("movw %w3, %%fs\n\trep movsb %%fs:(%%esi), %%es:(%%edi)"
                     : "+S"(si), "+D"(d), "+c"(n)
                     : "r"(src.seg)
                     : "memory");
        src.off = static_cast<uint16_t>(src.off + moved);
        count -= moved;
    }
}

void dos_far_write_wrapping(far_ptr dst, const void* src, size_t count)
{
    const uint8_t* s = static_cast<const uint8_t*>(src);
    while (count != 0) {
        uint32_t n = before_wrap(dst.off, count), di = dst.off;
        if (n == 0) n = 0x10000u - dst.off;
        const uint32_t moved = n;
        asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                     : "+S"(s), "+D"(di), "+c"(n)
                     : "r"(dst.seg)
                     : "memory");
        dst.off = static_cast<uint16_t>(dst.off + moved);
        count -= moved;
    }
}

void dos_far_gather_wrapping(far_ptr dst, uint16_t dst_pitch, far_ptr src, uint16_t src_pitch, uint16_t step,
                             uint16_t count, uint16_t rows)
{
    // A byte at a time, the offsets wrapping.
    for (uint16_t r = 0; r < rows; ++r) {
        far_ptr s = src;
        for (uint16_t i = 0; i < count; ++i) {
            pokeb(far_add(dst, i), peekb(s));
            s = far_add(s, step);
        }
        src = far_add(src, src_pitch);
        dst = far_add(dst, dst_pitch);
    }
}

// --- software interrupts ---------------------------------------------------------

far_ptr dos_get_vector(uint8_t n) { return mk_far(peekw(0, static_cast<uint16_t>(n * 4u + 2)), peekw(0, static_cast<uint16_t>(n * 4u))); }

static void call_vector(uint8_t n, regs16& r) { dos_far_interrupt(dos_get_vector(n), &r); }

// Remembers a vector's value before its first change.
static void save_vector(uint8_t n)
{
    for (uint16_t i = 0; i < saved_count; ++i)
        if (saved_vectors[i].number == n) return;
    if (saved_count < SAVED_VECTORS) saved_vectors[saved_count++] = saved_vector{n, dos_get_vector(n)};
}

void dos_set_vector(uint8_t n, far_ptr handler)
{
    save_vector(n);
    regs16 r;
    r.ax = hilo(DOS_SET_VECTOR, n);
    r.ds = handler.seg;
    r.dx = handler.off;
    call_vector(INT_DOS, r);
}

static constexpr uint8_t DOS_EXIT = 0x4C;
static constexpr uint8_t CTRL_C = 0x03;

// Ctrl-C waiting in the keyboard buffer is a break, as DOS takes it: it is
// taken out and the break marked.
static void take_ctrl_c()
{
    regs16 r;
    r.ax = hilo(KBD_KEY_STATUS, 0);
    call_vector(INT_KEYBOARD, r);
    if ((r.flags & FLAG_ZERO) == 0 && lo(r.ax) == CTRL_C) {
        r = regs16{};
        r.ax = hilo(KBD_READ_KEY, 0);
        call_vector(INT_KEYBOARD, r);
        dos_break_pending = 1;
    }
}

void intcall(uint8_t n, regs16& r)
{
    if (n == INT_KEYBOARD) take_ctrl_c();
    if (dos_break_pending) dos_deliver_break();
    if (n == INT_DOS && hi(r.ax) == DOS_SET_VECTOR) save_vector(lo(r.ax));
    if (n == INT_DOS && hi(r.ax) == DOS_EXIT) dos_exit(lo(r.ax));
    call_vector(n, r);
}

// --- the program's interrupt handlers ----------------------------------------------

extern "C" isr_fn dos_isr_handlers[DOS_ISR_SLOTS];
isr_fn dos_isr_handlers[DOS_ISR_SLOTS];
extern "C" const uint8_t dos_isr_stubs[];

static uint16_t code_segment()
{
    uint16_t cs;
    asm("movw %%cs, %w0" : "=r"(cs));
    return cs;
}

far_ptr isr_far(isr_fn handler)
{
    uint16_t slot = DOS_ISR_SLOTS;
    for (uint16_t i = 0; i < DOS_ISR_SLOTS; ++i) {
        if (dos_isr_handlers[i] == handler) {
            slot = i;
            break;
        }
        if (dos_isr_handlers[i] == nullptr && slot == DOS_ISR_SLOTS) slot = i;
    }
    if (slot == DOS_ISR_SLOTS) return far_ptr{};
    dos_isr_handlers[slot] = handler;
    const uint32_t stub = reinterpret_cast<uint32_t>(dos_isr_stubs) + slot * DOS_ISR_STUB_BYTES;
    return mk_far(code_segment(), static_cast<uint16_t>(stub));
}

void isr_call(far_ptr vector_value)
{
    if (far_is_null(vector_value)) return;
    regs16 r;
    dos_far_interrupt(vector_value, &r);
}

// --- far heap -----------------------------------------------------------------------

static constexpr uint8_t DOS_ALLOCATE = 0x48;
static constexpr uint8_t DOS_FREE = 0x49;

far_ptr far_calloc(uint32_t count)
{
    const uint32_t paragraphs = (count + 15) / 16;
    if (count == 0 || paragraphs > 0xFFFF) return far_ptr{};
    regs16 r;
    r.ax = hilo(DOS_ALLOCATE, 0);
    r.bx = static_cast<uint16_t>(paragraphs);
    call_vector(INT_DOS, r);
    if (r.flags & FLAG_CARRY) return far_ptr{};
    // Zeroed 64 KB at a time: each a segment of its own.
    uint16_t seg = r.ax;
    uint32_t left = paragraphs;
    while (left != 0) {
        const uint32_t chunk = left < 0x1000 ? left : 0x1000;
        uint32_t di = 0, cx = chunk * 4;
        asm volatile("pushw %%es\n\tmovw %w2, %%es\n\txorl %%eax, %%eax\n\trep stosl\n\tpopw %%es"
                     : "+D"(di), "+c"(cx)
                     : "r"(seg)
                     : "eax", "memory");
        seg = static_cast<uint16_t>(seg + chunk);
        left -= chunk;
    }
    return mk_far(r.ax, 0);
}

void far_free(far_ptr block)
{
    if (far_is_null(block)) return;
    regs16 r;
    r.ax = hilo(DOS_FREE, 0);
    r.es = block.seg;
    call_vector(INT_DOS, r);
}

far_ptr far_static(const void* data, size_t)
{
    // The program's own data are in conventional memory already: the far
    // arrays below the code (see dos.ld), the rest in the data segment.
    const uint32_t a = reinterpret_cast<uint32_t>(data);
    if (a >= DOS_FAR_BASE) {
        const uint32_t o = a - DOS_FAR_BASE;
        return mk_far(static_cast<uint16_t>(dos_load_segment + (o >> 4)), static_cast<uint16_t>(o & 15));
    }
    return mk_far(dos_data_segment, static_cast<uint16_t>(a));
}

// --- console, keyboard, screen ----------------------------------------------------------

void dos_write_handle(uint16_t handle, const char* bytes, uint16_t count)
{
    regs16 r;
    r.ax = hilo(DOS_WRITE_HANDLE, 0);
    r.bx = handle;
    r.cx = count;
    r.ds = dos_data_segment;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(bytes));
    call_vector(INT_DOS, r);
}

// Text through a small buffer, each '\n' as CR LF.
struct console_out {
    char buffer[128];
    uint16_t used = 0;
    void put(char c)
    {
        if (c == '\n') put_raw('\r');
        put_raw(c);
    }
    void put_raw(char c)
    {
        if (used == sizeof buffer) flush();
        buffer[used++] = c;
    }
    void flush()
    {
        if (used != 0) dos_write_handle(DOS_HANDLE_STDOUT, buffer, used);
        used = 0;
    }
};

void con_write(const char* text, size_t count)
{
    console_out out;
    for (size_t i = 0; i < count; ++i) out.put(text[i]);
    out.flush();
}

void con_puts(const char* text)
{
    console_out out;
    while (*text) out.put(*text++);
    out.put('\n');
    out.flush();
}

static void console_sink(void* context, char c) { static_cast<console_out*>(context)->put(c); }

int con_printf(const char* format, ...)
{
    console_out out;
    va_list args;
    va_start(args, format);
    const int n = dos_format(console_sink, &out, format, args);
    va_end(args);
    out.flush();
    return n;
}

int key_waiting()
{
    take_ctrl_c();
    if (dos_break_pending) dos_deliver_break();
    if (pending_scan_code != 0xFFFF) return 1;
    regs16 r;
    r.ax = hilo(KBD_KEY_STATUS, 0);
    call_vector(INT_KEYBOARD, r);
    return (r.flags & FLAG_ZERO) == 0;
}

int key_read()
{
    if (pending_scan_code != 0xFFFF) {
        const int scan = pending_scan_code;
        pending_scan_code = 0xFFFF;
        return scan;
    }
    for (;;) {
        if (dos_break_pending) dos_deliver_break();
        regs16 r;
        r.ax = hilo(KBD_READ_KEY, 0);
        call_vector(INT_KEYBOARD, r);
        if (lo(r.ax) == CTRL_C) {
            dos_break_pending = 1;
            continue;
        }
        if (lo(r.ax) == 0) pending_scan_code = hi(r.ax);
        return lo(r.ax);
    }
}

void text_mode()
{
    regs16 r;
    r.ax = hilo(VIDEO_SET_MODE, VIDEO_MODE_TEXT_80X25);
    call_vector(INT_VIDEO, r);
}

// --- breaks and the end ---------------------------------------------------------------------

void set_break_handler(break_fn handler) { break_handler = handler; }

void dos_deliver_break()
{
    if (in_break) return;
    dos_break_pending = 0;
    in_break = 1;
    const bool go_on = break_handler && break_handler() != 0;
    in_break = 0;
    if (!go_on) dos_exit(0);
}

void dos_mark_break() { dos_break_pending = 1; }

// INT 1Bh and INT 23h: the break is marked and the interrupted code goes on.
static void on_break_interrupt() { dos_break_pending = 1; }

void dos_install_break_vectors()
{
    dos_set_vector(INT_CTRL_BREAK, isr_far(on_break_interrupt));
    dos_set_vector(INT_DOS_CTRL_C, isr_far(on_break_interrupt));
}

void dos_exit(uint8_t code)
{
    for (uint16_t i = saved_count; i-- > 0;) {
        regs16 r;
        r.ax = hilo(DOS_SET_VECTOR, saved_vectors[i].number);
        r.ds = saved_vectors[i].value.seg;
        r.dx = saved_vectors[i].value.off;
        call_vector(INT_DOS, r);
    }
    regs16 r;
    r.ax = hilo(DOS_EXIT, code);
    call_vector(INT_DOS, r);
    for (;;) {
    }
}

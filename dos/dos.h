// dos/ is the seam: all that a program sees of the PC it runs on. This
// header declares the calls; hw.h names the hardware. Programs and the
// program-side libraries link the dos target and nothing of the machine, so
// a machine or host header is out of their reach (the build checks it); the
// machine (pc/seam.cpp) implements the calls.
//
// dos.h - the program side's interface to the PC it runs on.
//
// A DOS program written in C reaches its machine in a handful of ways: port
// input and output, far pointers into the 1 MB real-mode address space,
// software interrupts with a register block, the far heap, console output,
// the keyboard, the text-mode switch, the exit call and the Ctrl-Break hook.
// This header is all of that and nothing more; the machine implements it
// (pc/seam.cpp), and so does the runtime of a program's real-mode DOS
// executable (dos/real/). Programs (the intro, the
// graphics library, the gallery, a user's own effect) include it as
// "dos.h", and "hw.h" for the hardware names.
//
// Every call acts on the machine the program is running on, on the
// program's own thread. Interrupt-like work (the timer tick and the int 1Ch
// hook, a pending Ctrl-Break) is delivered inside these calls, between two
// bus accesses, as a real CPU takes interrupts between instructions.
//
// Program data:
// - The program's own variables, tables and string literals are ordinary
//   C++ objects: its data segment. They are reached with plain pointers.
// - Everything else is in the machine's address space and is reached by
//   far_ptr: video memory, the BIOS data area, the ROM fonts, and the far
//   heap (far_calloc). far_static places a block of the program's constant
//   data in conventional memory, as a loader places the program image, so
//   that it has a far address that interrupt services and the library can
//   be handed.
// - Nothing reached through a far_ptr can touch host memory outside the
//   machine: offsets wrap within their 64 KB segment and addresses within
//   the 1 MB space.
#pragma once

// The seam and everything built on it are C++20. A compiler in an older
// mode stops here, with that said, rather than at the first construct it
// does not know.
#if __cplusplus < 202002L
#error "the bbsintro headers need C++20: compile with -std=c++20 (the CMake package sets it for its targets)"
#endif

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Far addresses
// ---------------------------------------------------------------------------

// A real-mode address, segment:offset. The null far pointer is 0000:0000.
struct far_ptr {
    uint16_t off = 0;
    uint16_t seg = 0;
};

inline constexpr far_ptr mk_far(uint16_t seg, uint16_t off) { return far_ptr{off, seg}; }
inline constexpr bool far_is_null(far_ptr p) { return p.seg == 0 && p.off == 0; }
inline constexpr bool operator==(far_ptr a, far_ptr b) { return a.seg == b.seg && a.off == b.off; }
// p + n within p's segment: the offset wraps modulo 65,536, as a far
// pointer's does in the 8086's large model.
inline constexpr far_ptr far_add(far_ptr p, uint16_t n)
{
    return far_ptr{static_cast<uint16_t>(p.off + n), p.seg};
}
// The 20-bit linear address of p (segment × 16 + offset, wrapped at 1 MB).
inline constexpr uint32_t far_linear(far_ptr p)
{
    return ((static_cast<uint32_t>(p.seg) << 4) + p.off) & 0xFFFFF;
}

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

void outb(uint16_t port, uint8_t value);
// A 16-bit OUT: the low byte to port, the high byte to port + 1, in that
// order (how an 8-bit bus splits it; VGA index/data pairs rely on it).
void outw(uint16_t port, uint16_t value);
// On the machine, a read that the machine has said gives the same value
// again is answered inline (below, with far memory): a polling loop's read
// costs its bus cycle and little host time.
uint8_t inb(uint16_t port);
// String output/input (REP OUTSB / REP INSB): count bytes from or to far
// memory, one port access each, the address stepping upwards.
void outsb(uint16_t port, far_ptr src, uint16_t count);
void insb(uint16_t port, far_ptr dst, uint16_t count);

// ---------------------------------------------------------------------------
// Far memory
// ---------------------------------------------------------------------------

// Conventional memory (below A0000h) is plain memory with no side effects,
// so byte accesses to it are made here, inline: each counts as a program
// access and costs one memory cycle on the machine's clock (clock_ticks
// moves on by cycle_ticks; when it reaches due_ticks, events_due() lets the
// machine handle what fell due, such as the timer tick that changes the
// BIOS tick count). The rest (video memory, ROM, unmapped space) goes to
// the machine. The machine fills in dos_memory for the thread that runs
// its program, and keeps its clock in clock_ticks while it does. A
// real-mode DOS executable (BBS_REAL_DOS) reaches far memory through the
// CPU's segment registers instead (real/far_memory.h).
#if defined(BBS_REAL_DOS)
#include "real/far_memory.h"
#else
#include <atomic>

// A port whose next reads the machine has said give value again and change
// nothing in the device, as long as they come before the tick until and no
// port is written meanwhile (the input status register between two of its
// changes), and then give value_after until the tick until_after (the
// status over the rest of a line's display and the blank after it: a loop
// that waits for the blank and then for the display goes to the machine
// once a line). port is DOS_NO_HELD_PORT when there is none.
inline constexpr uint32_t DOS_NO_HELD_PORT = 0x10000;
struct dos_held_read {
    uint32_t port = DOS_NO_HELD_PORT;
    uint8_t value = 0;
    uint8_t value_after = 0;
    uint64_t until = 0;
    uint64_t until_after = 0; // <= until: nothing held after until
};

struct dos_memory_view {
    uint8_t* ram = nullptr;       // the 640 KB, at linear address 0
    uint64_t* accesses = nullptr; // the machine's count of program accesses
    uint64_t clock_ticks = 0;     // the machine's clock itself
    const std::atomic<uint64_t>* due_ticks = nullptr; // read relaxed: a plain load
    uint64_t cycle_ticks = 0;
    void (*events_due)() = nullptr;
    // Port reads answered inline: the held read the machine publishes here
    // (none while it traces port accesses: each read then goes to the
    // machine, to be recorded), and the cost of one I/O cycle.
    dos_held_read held_read;
    uint64_t io_cycle_ticks = 0;
};
extern constinit thread_local dos_memory_view dos_memory;
inline constexpr uint32_t DOS_RAM_END = 0xA0000;
uint8_t peekb_machine(uint32_t linear);
void pokeb_machine(uint32_t linear, uint8_t value);
uint8_t inb_machine(uint16_t port);

// A read of the held port before its value can change costs its I/O cycle
// on the clock and gives the held value, without a call into the machine;
// any other read (or one at which an event falls due) goes to the machine.
inline uint8_t inb(uint16_t port)
{
    dos_held_read& held = dos_memory.held_read;
    if (port == held.port) {
        // The clock is loaded on its own, not as a part of the addition: so
        // a loop's next read gets the clock that this one stores at once,
        // where a load folded into the addition waits for the store to
        // reach the cache (measured: twice the host time a read).
        uint64_t clock = dos_memory.clock_ticks;
        asm("" : "+r"(clock));
        const uint64_t t = clock + dos_memory.io_cycle_ticks;
        const uint64_t due = dos_memory.due_ticks->load(std::memory_order_relaxed);
        if (t < held.until && t < due) {
            dos_memory.clock_ticks = t;
            return held.value;
        }
        if (t < held.until_after && t < due) {
            // Past the change: the value after it is held from now on (the
            // next reads take the branch above).
            dos_memory.clock_ticks = t;
            held.value = held.value_after;
            held.until = held.until_after;
            return held.value;
        }
    }
    return inb_machine(port);
}

inline void dos_memory_cycle()
{
    ++*dos_memory.accesses;
    dos_memory.clock_ticks += dos_memory.cycle_ticks;
    if (dos_memory.clock_ticks >= dos_memory.due_ticks->load(std::memory_order_relaxed)) dos_memory.events_due();
}
inline uint8_t peekb(far_ptr p)
{
    const uint32_t a = far_linear(p);
    if (a >= DOS_RAM_END) return peekb_machine(a);
    dos_memory_cycle();
    return dos_memory.ram[a];
}
inline void pokeb(far_ptr p, uint8_t value)
{
    const uint32_t a = far_linear(p);
    if (a >= DOS_RAM_END) return pokeb_machine(a, value);
    dos_memory_cycle();
    dos_memory.ram[a] = value;
}
#endif
// A word at p: low byte at p, high byte at p + 1 (the offset wraps in the
// segment).
uint16_t peekw(far_ptr p);
void pokew(far_ptr p, uint16_t value);
inline uint8_t peekb(uint16_t seg, uint16_t off) { return peekb(mk_far(seg, off)); }
inline uint16_t peekw(uint16_t seg, uint16_t off) { return peekw(mk_far(seg, off)); }
inline void pokeb(uint16_t seg, uint16_t off, uint8_t v) { pokeb(mk_far(seg, off), v); }
inline void pokew(uint16_t seg, uint16_t off, uint16_t v) { pokew(mk_far(seg, off), v); }

// Block moves between the program's own memory and far memory, byte by byte
// through the bus (so video memory goes through the adapter's write path).
void far_read(void* dst, far_ptr src, size_t count);
void far_write(far_ptr dst, const void* src, size_t count);

// Rows of bytes gathered from far memory into far memory, the way a
// bitmap's columns k, k + 4, k + 8, ... go into one plane of an unchained
// VGA mode. For each of rows rows: the count bytes at src, src + step,
// src + 2 × step, ... are read, all of them, and then written to dst,
// dst + 1, ... as far_write writes them; then src moves on by src_pitch and
// dst by dst_pitch. Offsets wrap within their segments. The two blocks must
// not overlap. One call a block, so that the segments are loaded once.
void far_gather(far_ptr dst, uint16_t dst_pitch, far_ptr src, uint16_t src_pitch, uint16_t step,
                uint16_t count, uint16_t rows);

// ---------------------------------------------------------------------------
// Software interrupts
// ---------------------------------------------------------------------------

inline constexpr uint16_t FLAG_CARRY = 0x0001;
inline constexpr uint16_t FLAG_ZERO = 0x0040;

// The register block of a software interrupt, in and out.
struct regs16 {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;
};

inline constexpr uint8_t hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline constexpr uint8_t lo(uint16_t r) { return static_cast<uint8_t>(r); }
inline constexpr uint16_t hilo(uint8_t h, uint8_t l) { return static_cast<uint16_t>(h << 8 | l); }
inline void set_hi(uint16_t& r, uint8_t v) { r = hilo(v, lo(r)); }
inline void set_lo(uint16_t& r, uint8_t v) { r = hilo(hi(r), v); }

// INT n with the registers in r; the handler's results come back in r.
// The BIOS and DOS services of the machine answer here, and so do vectors
// that the program has pointed at its own handlers.
void intcall(uint8_t n, regs16& r);

// Interrupt handlers written in the program. isr_far gives a handler a far
// address that can go into the vector table (through DOS functions 25h and
// 35h, or any other way); when the machine raises that vector it calls the
// function on the program's thread. isr_call chains to a vector value, as a
// handler calls the previous one with a far CALL.
using isr_fn = void (*)();
far_ptr isr_far(isr_fn handler);
void isr_call(far_ptr vector_value);

// ---------------------------------------------------------------------------
// Far heap (DOS memory allocation)
// ---------------------------------------------------------------------------

// count bytes of conventional memory, zero-filled, paragraph aligned
// (offset 0). The null far pointer when there is not enough memory.
far_ptr far_calloc(uint32_t count);
void far_free(far_ptr block);
// A copy of the program's constant data at a far address, for the whole
// run (see the header comment). The null far pointer if memory is full.
far_ptr far_static(const void* data, size_t count);

// ---------------------------------------------------------------------------
// Console, keyboard, screen, exit
// ---------------------------------------------------------------------------

// Write to standard output (DOS handle 1) as the C runtime's text-mode
// stream does: each '\n' goes out as CR LF. Unbuffered on the console.
// The host C library's printf bypasses the machine: its text is neither
// on the screen nor in a text dump; use these.
void con_write(const char* text, size_t count);
void con_puts(const char* text); // text, then a newline
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Non-zero when a keystroke is waiting; never waits.
int key_waiting();
// Waits for a keystroke and returns its character code, without echo. A key
// with no character code reads as 0, and its scan code comes at the next
// call.
int key_read();

// The console library's switch to 80 × 25 colour text mode (video mode 3):
// the screen is cleared, the cursor homed, the standard palette loaded.
void text_mode();

// Ends the program with an exit code, from anywhere (DOS function 4Ch).
[[noreturn]] void dos_exit(uint8_t code);

// The Ctrl-Break hook. The handler runs on the program's thread when the
// user breaks (Ctrl-Break, Ctrl-C, closing the window). It returns non-zero
// to let the program go on, 0 to have it ended with exit code 0 as DOS ends
// a broken program; it may also end the program itself with dos_exit. With
// no handler installed a break ends the program at once.
using break_fn = int (*)();
void set_break_handler(break_fn handler);

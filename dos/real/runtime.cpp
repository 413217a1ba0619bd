// runtime.cpp - the start-up of a real-mode DOS executable: the checks of
// what it needs, the memory block, the command line, the static
// constructors and the call of the program's main; and the retrace stops.
//
// The executable needs an 80386 or later (start.S says so on an earlier
// CPU), DOS 3.0 or later and a VGA; without one of them it says what it
// needs and ends with exit code 1 before it changes anything.
//
// Retrace stops: with BBSSTOP=N[,N...] in the environment the program
// holds still at each of those counts of vertical retraces it has seen
// begin (through the input status register), writes the count to STOP.TXT
// in the current directory and waits for a key, which it takes, before it
// deletes the file and goes on. What is on the screen then is the picture
// of that moment, whatever the CPU's speed: how the pictures of two PCs are
// compared at the same stage.
//
// Timing: with BBSCOUNT=N the program is broken (as by Ctrl-Break) once it
// has seen N retraces begin, after TIMING.TXT has had, at every hundredth
// retrace, the BIOS timer ticks since the start: a program that keeps its
// timing sees every retrace, a hundred of them in 26 ticks; one that is too
// slow for the CPU misses some and takes longer (bench/dos_cycles.py).
#include "runtime.h"

#include <stdio.h>
#include <string.h>

#include "hw.h"

extern "C" int dos_program_main(int argc, char** argv);
extern "C" const char dos_program_name[];

uint16_t dos_psp_segment;
uint16_t dos_load_segment;

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern uint8_t __stack_top[];
// The C++ ABI's hooks for static objects' destructors: nothing runs at the
// end of a DOS program, so nothing is registered.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle;
void __cxa_pure_virtual() { dos_exit(1); }
}

static constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
static constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
static constexpr uint16_t PSP_TAIL = 0x81;
static constexpr uint8_t DOS_GET_VERSION = 0x30;
static constexpr uint8_t DOS_RESIZE = 0x4A;
static constexpr uint8_t DOS_CREATE = 0x3C;
static constexpr uint8_t DOS_CLOSE = 0x3E;
static constexpr uint8_t DOS_DELETE = 0x41;
static constexpr uint16_t DOS_HANDLE_STDERR = 2;
static constexpr uint8_t VIDEO_DISPLAY_COMBINATION = 0x1A;
static constexpr uint8_t DISPLAY_VGA_MONO = 0x07, DISPLAY_VGA_COLOUR = 0x08;
static constexpr uint8_t EXIT_CANNOT_RUN = 1;
static constexpr uint16_t MAX_ARGS = 16;

void dos_say(const char* text)
{
    dos_write_handle(DOS_HANDLE_STDERR, text, static_cast<uint16_t>(strlen(text)));
    dos_write_handle(DOS_HANDLE_STDERR, "\r\n", 2);
}

[[noreturn]] static void cannot_run(const char* why)
{
    dos_say(why);
    dos_exit(EXIT_CANNOT_RUN);
}

static void check_machine()
{
    regs16 r;
    r.ax = hilo(DOS_GET_VERSION, 0);
    dos_far_interrupt(dos_get_vector(INT_DOS), &r);
    if (lo(r.ax) < 3) cannot_run("This program needs DOS 3.0 or later.");

    r = regs16{};
    r.ax = hilo(VIDEO_DISPLAY_COMBINATION, 0);
    dos_far_interrupt(dos_get_vector(INT_VIDEO), &r);
    if (lo(r.ax) != VIDEO_DISPLAY_COMBINATION || (lo(r.bx) != DISPLAY_VGA_COLOUR && lo(r.bx) != DISPLAY_VGA_MONO))
        cannot_run("This program needs a VGA.");
}

// The program's memory block, cut to the image, its data and its stack:
// the rest is the far heap's.
static void resize_block()
{
    const uint32_t end = dos_data_segment + (reinterpret_cast<uint32_t>(__stack_top) + 15) / 16;
    regs16 r;
    r.ax = hilo(DOS_RESIZE, 0);
    r.es = dos_psp_segment;
    r.bx = static_cast<uint16_t>(end - dos_psp_segment);
    dos_far_interrupt(dos_get_vector(INT_DOS), &r);
}

// --- the command line ---------------------------------------------------------

static char tail[128];
static char* args[MAX_ARGS + 1];

static int split_tail()
{
    const uint16_t n = peekb(dos_psp_segment, PSP_TAIL_LENGTH);
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && i < sizeof tail - 1; ++i) {
        const char c = static_cast<char>(peekb(dos_psp_segment, static_cast<uint16_t>(PSP_TAIL + i)));
        if (c == '\r') break;
        tail[k++] = c;
    }
    tail[k] = 0;
    int argc = 0;
    args[argc++] = const_cast<char*>(dos_program_name);
    char* p = tail;
    while (*p && argc < MAX_ARGS) {
        while (*p == ' ' || *p == '\t') *p++ = 0;
        if (!*p) break;
        args[argc++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    args[argc] = nullptr;
    return argc;
}

// --- retrace stops --------------------------------------------------------------

static constexpr uint16_t MAX_STOPS = 16;
static uint32_t stops[MAX_STOPS];
static uint16_t stop_count, next_stop;
static uint32_t retraces;
static uint8_t was_in_retrace;
static const char stop_file[] = "STOP.TXT";
static const char timing_file[] = "TIMING.TXT";
static uint32_t count_limit;
static uint32_t start_ticks;

// The value of NAME= in the environment, copied to out ("" when none).
static void environment_value(const char* name, char* out, uint16_t size)
{
    out[0] = 0;
    const uint16_t env = peekw(dos_psp_segment, PSP_ENVIRONMENT);
    if (env == 0) return;
    const uint16_t name_length = static_cast<uint16_t>(strlen(name));
    uint16_t off = 0;
    while (peekb(env, off) != 0 && off < 0x8000) {
        bool match = true;
        for (uint16_t i = 0; i < name_length && match; ++i)
            match = peekb(env, static_cast<uint16_t>(off + i)) == static_cast<uint8_t>(name[i]);
        if (match && peekb(env, static_cast<uint16_t>(off + name_length)) == '=') {
            uint16_t j = 0, at = static_cast<uint16_t>(off + name_length + 1);
            while (j + 1 < size && peekb(env, at) != 0) out[j++] = static_cast<char>(peekb(env, at++));
            out[j] = 0;
            return;
        }
        while (peekb(env, off) != 0) ++off;
        ++off;
    }
}

static uint32_t bios_ticks() { return hilo_32(peekw(0x40, BDA_TIMER_COUNT + 2), peekw(0x40, BDA_TIMER_COUNT)); }

static void read_stops()
{
    char text[128];
    environment_value("BBSCOUNT", text, sizeof text);
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) count_limit = count_limit * 10 + static_cast<uint32_t>(*p - '0');
    start_ticks = bios_ticks();
    environment_value("BBSSTOP", text, sizeof text);
    uint32_t n = 0;
    bool digits = false;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            n = n * 10 + static_cast<uint32_t>(*p - '0');
            digits = true;
        } else {
            if (digits && stop_count < MAX_STOPS) stops[stop_count++] = n;
            n = 0;
            digits = false;
            if (*p == 0) break;
        }
    }
}

static void dos_file_call(uint8_t function, const char* name, regs16& r)
{
    r.ax = hilo(function, 0);
    r.cx = 0;
    r.ds = dos_data_segment;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(name));
    dos_far_interrupt(dos_get_vector(INT_DOS), &r);
}

// A file of the current directory with text as its contents.
static void write_file(const char* name, const char* text, int n)
{
    regs16 r;
    dos_file_call(DOS_CREATE, name, r);
    if ((r.flags & FLAG_CARRY) == 0) {
        const uint16_t handle = r.ax;
        dos_write_handle(handle, text, static_cast<uint16_t>(n));
        r = regs16{};
        r.ax = hilo(DOS_CLOSE, 0);
        r.bx = handle;
        dos_far_interrupt(dos_get_vector(INT_DOS), &r);
    }
}

static void hold_at_stop(uint32_t count)
{
    char text[16];
    const int n = snprintf(text, sizeof text, "%lu\r\n", static_cast<unsigned long>(count));
    write_file(stop_file, text, n);
    regs16 r;
    r.ax = hilo(KBD_READ_KEY, 0);
    dos_far_interrupt(dos_get_vector(INT_KEYBOARD), &r);
    r = regs16{};
    dos_file_call(DOS_DELETE, stop_file, r);
}

// The ticks at every hundredth retrace, for TIMING.TXT.
static constexpr uint16_t COUNT_STEP = 100;
static constexpr uint16_t MAX_COUNT_STEPS = 64;
static uint32_t step_ticks[MAX_COUNT_STEPS];

static void end_count()
{
    char text[MAX_COUNT_STEPS * 28];
    int n = 0;
    const uint32_t steps = count_limit / COUNT_STEP;
    for (uint32_t i = 0; i < steps && i < MAX_COUNT_STEPS; ++i)
        n += snprintf(text + n, sizeof text - static_cast<size_t>(n), "retraces %lu ticks %lu\r\n",
                      static_cast<unsigned long>((i + 1) * COUNT_STEP), static_cast<unsigned long>(step_ticks[i]));
    write_file(timing_file, text, n);
    dos_mark_break();
}

void dos_watch_retrace(uint8_t status)
{
    const uint8_t now = status & STATUS1_VERTICAL_RETRACE;
    if (now && !was_in_retrace) {
        ++retraces;
        if (next_stop < stop_count && retraces == stops[next_stop]) {
            ++next_stop;
            hold_at_stop(retraces);
        }
        if (count_limit != 0 && retraces % COUNT_STEP == 0 && retraces / COUNT_STEP <= MAX_COUNT_STEPS)
            step_ticks[retraces / COUNT_STEP - 1] = bios_ticks() - start_ticks;
        if (retraces == count_limit) end_count();
    }
    was_in_retrace = now;
}

// --- start -------------------------------------------------------------------------

void dos_runtime_start(uint32_t psp)
{
    dos_psp_segment = static_cast<uint16_t>(psp);
    dos_load_segment = static_cast<uint16_t>(psp + 0x10);
    check_machine();
    resize_block();
    read_stops();
    dos_install_break_vectors();
    const int argc = split_tail();
    for (void (**c)() = __init_array_start; c != __init_array_end; ++c) (*c)();
    dos_exit(static_cast<uint8_t>(dos_program_main(argc, args)));
}

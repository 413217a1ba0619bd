// runtime.h - what the parts of the DOS runtime share (start.S, the
// start-up, the seam, the C library). Not for programs: they see dos.h.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "dos.h"

// Far arrays have addresses from here up (dos.ld); the runtime turns them
// into segment:offset from the load segment.
inline constexpr uint32_t DOS_FAR_BASE = 0x100000;
inline constexpr uint16_t DOS_ISR_SLOTS = 8;
inline constexpr uint16_t DOS_ISR_STUB_BYTES = 8;

extern "C" {
// far_gather for a block that runs past a segment's end (gather.S goes
// there with the same arguments).
void dos_far_gather_wrapping(far_ptr dst, uint16_t dst_pitch, far_ptr src, uint16_t src_pitch, uint16_t step,
                             uint16_t count, uint16_t rows);
// start.S
extern uint16_t dos_data_segment;
void dos_far_interrupt(far_ptr vector, regs16* r);
// The start-up's C++ part: start.S calls it with the PSP's segment.
[[noreturn]] void dos_runtime_start(uint32_t psp);
}

extern uint16_t dos_psp_segment;
extern uint16_t dos_load_segment;

far_ptr dos_get_vector(uint8_t n);
// Sets a vector through DOS, remembering its first value for the exit.
void dos_set_vector(uint8_t n, far_ptr handler);
void dos_install_break_vectors();
// A break pending, as Ctrl-Break makes one.
void dos_mark_break();
inline uint32_t hilo_32(uint16_t high, uint16_t low) { return static_cast<uint32_t>(high) << 16 | low; }
// DOS write to handle, from the data segment.
void dos_write_handle(uint16_t handle, const char* bytes, uint16_t count);
// Writes a message and a line end to standard error.
void dos_say(const char* text);

// The formatter behind snprintf and con_printf: each character to sink.
using dos_sink = void (*)(void* context, char c);
int dos_format(dos_sink sink, void* context, const char* format, va_list args);

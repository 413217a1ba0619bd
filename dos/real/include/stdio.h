// stdio.h - formatted output into a buffer, as the DOS runtime
// (dos/real/libc.cpp) has it: %d %i %u %x %X %c %s %%, with the flags '-'
// and '0', a width, a precision for strings, and the length modifiers h,
// hh and l. The console's printf is con_printf in dos.h.
#pragma once
#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
int vsnprintf(char* out, size_t size, const char* format, va_list args);
int snprintf(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
#ifdef __cplusplus
}
#endif

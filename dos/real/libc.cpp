// libc.cpp - the C library routines the program side uses (string.h,
// stdio.h), and the formatter behind them and con_printf. Block moves are
// string instructions within the data segment.
#include <stdio.h>
#include <string.h>

#include "runtime.h"

extern "C" {

void* memcpy(void* dst, const void* src, size_t n)
{
    void* d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n)
{
    if (dst <= src || static_cast<const char*>(src) + n <= static_cast<char*>(dst)) return memcpy(dst, src, n);
    // Overlapping, to a higher address: from the end down.
    char* d = static_cast<char*>(dst) + n - 1;
    const char* s = static_cast<const char*>(src) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int c, size_t n)
{
    void* d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

// REPNE SCASB: one string instruction for the whole string.
size_t strlen(const char* s)
{
    const char* p = s;
    uint32_t cx = 0xFFFFFFFF;
    asm("repne scasb" : "+D"(p), "+c"(cx) : "a"(0), "m"(*(const char(*)[])s) : "cc");
    return static_cast<size_t>(p - s - 1);
}

int strcmp(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, size_t n)
{
    for (; n != 0; --n, ++a, ++b) {
        if (*a != *b) return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        if (*a == 0) return 0;
    }
    return 0;
}

char* strcpy(char* dst, const char* src)
{
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

char* strchr(const char* s, int c)
{
    for (;; ++s) {
        if (*s == static_cast<char>(c)) return const_cast<char*>(s);
        if (*s == 0) return nullptr;
    }
}

} // extern "C"

// --- formatting ----------------------------------------------------------------

namespace {

struct spec {
    bool left = false, zero = false;
    int width = 0, precision = -1;
};

struct counter {
    dos_sink sink;
    void* context;
    int count = 0;
    void put(char c)
    {
        sink(context, c);
        ++count;
    }
    void pad(int n, char c)
    {
        while (n-- > 0) put(c);
    }
};

void put_text(counter& out, const spec& s, const char* text, int length)
{
    if (!s.left) out.pad(s.width - length, ' ');
    for (int i = 0; i < length; ++i) out.put(text[i]);
    if (s.left) out.pad(s.width - length, ' ');
}

void put_number(counter& out, const spec& s, uint32_t value, bool negative, unsigned base, bool upper)
{
    char digits[12];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    const int length = n + (negative ? 1 : 0);
    if (s.left) {
        if (negative) out.put('-');
        while (n > 0) out.put(digits[--n]);
        out.pad(s.width - length, ' ');
        return;
    }
    if (s.zero) {
        if (negative) out.put('-');
        out.pad(s.width - length, '0');
    } else {
        out.pad(s.width - length, ' ');
        if (negative) out.put('-');
    }
    while (n > 0) out.put(digits[--n]);
}

} // namespace

int dos_format(dos_sink sink, void* context, const char* f, va_list args)
{
    counter out{sink, context};
    for (; *f; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        ++f;
        spec s;
        for (;; ++f) {
            if (*f == '-') s.left = true;
            else if (*f == '0') s.zero = true;
            else break;
        }
        if (*f == '*') {
            s.width = va_arg(args, int);
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') s.width = s.width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            ++f;
            s.precision = 0;
            if (*f == '*') {
                s.precision = va_arg(args, int);
                ++f;
            } else {
                while (*f >= '0' && *f <= '9') s.precision = s.precision * 10 + (*f++ - '0');
            }
        }
        while (*f == 'h' || *f == 'l' || *f == 'z') ++f; // every integer argument is 32 bits here
        switch (*f) {
        case 'd':
        case 'i': {
            const int32_t v = va_arg(args, int32_t);
            put_number(out, s, v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v), v < 0, 10, false);
            break;
        }
        case 'u': put_number(out, s, va_arg(args, uint32_t), false, 10, false); break;
        case 'x': put_number(out, s, va_arg(args, uint32_t), false, 16, false); break;
        case 'X': put_number(out, s, va_arg(args, uint32_t), false, 16, true); break;
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            put_text(out, s, &c, 1);
            break;
        }
        case 's': {
            const char* t = va_arg(args, const char*);
            if (!t) t = "(null)";
            int n = 0;
            while (t[n] && (s.precision < 0 || n < s.precision)) ++n;
            put_text(out, s, t, n);
            break;
        }
        case '%': out.put('%'); break;
        case 0: return out.count;
        default: out.put('%'); out.put(*f); break;
        }
    }
    return out.count;
}

namespace {
struct buffer_out {
    char* at;
    size_t left;
};
void buffer_sink(void* context, char c)
{
    buffer_out* b = static_cast<buffer_out*>(context);
    if (b->left > 1) {
        *b->at++ = c;
        --b->left;
    }
}
} // namespace

extern "C" int vsnprintf(char* out, size_t size, const char* format, va_list args)
{
    buffer_out b{out, size};
    const int n = dos_format(buffer_sink, &b, format, args);
    if (size != 0) *b.at = 0;
    return n;
}

extern "C" int snprintf(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

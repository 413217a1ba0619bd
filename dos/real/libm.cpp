// libm.cpp - the mathematical functions of math.h, on the maths
// coprocessor. A program that links them checks at start that there is
// one, and says so and ends when there is none.
#include <math.h>

#include "runtime.h"

namespace {
// FNINIT then FNSTSW: with no coprocessor the status word keeps what was
// in memory before.
bool have_coprocessor()
{
    volatile uint16_t status = 0x5A5A;
    asm volatile("fninit\n\tfnstsw %0" : "+m"(status));
    return (status & 0xFF) == 0;
}

struct coprocessor_check {
    coprocessor_check()
    {
        if (!have_coprocessor()) {
            dos_say("This program needs a maths coprocessor (a 387, or a 486DX or later).");
            dos_exit(1);
        }
    }
} check;
} // namespace

extern "C" {

double sin(double x)
{
    asm("fsin" : "+t"(x));
    return x;
}

double cos(double x)
{
    asm("fcos" : "+t"(x));
    return x;
}

double sqrt(double x)
{
    asm("fsqrt" : "+t"(x));
    return x;
}

double fabs(double x)
{
    asm("fabs" : "+t"(x));
    return x;
}

// FRNDINT under a control word that rounds down (or up).
static double round_with(double x, uint16_t rounding)
{
    uint16_t saved, changed;
    asm volatile("fnstcw %0" : "=m"(saved));
    changed = static_cast<uint16_t>((saved & ~0x0C00) | rounding);
    asm volatile("fldcw %1\n\tfrndint\n\tfldcw %2" : "+t"(x) : "m"(changed), "m"(saved));
    return x;
}

double floor(double x) { return round_with(x, 0x0400); }

double ceil(double x) { return round_with(x, 0x0800); }

} // extern "C"

// math.h - the few mathematical functions the DOS runtime has
// (dos/real/libm.cpp), on the maths coprocessor: a program that uses
// floating point needs a 387 (or a 486DX or later), and says so at start
// when there is none.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
double sin(double x);
double cos(double x);
double sqrt(double x);
double floor(double x);
double ceil(double x);
double fabs(double x);
#ifdef __cplusplus
}
#endif

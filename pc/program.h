// program.h - a program as the machine runs it: a DOS-style program's main
// (a C++ function written against dos/dos.h, run by Machine::run), and how
// its run ends from inside it.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

using ProgramMain = std::function<int(int argc, char** argv)>;

// Thrown through the program's stack to end it (dos_exit, DOS's
// terminate, a break with no handler). Program code must not catch it.
struct ProgramExit {
    uint8_t code;
};

} // namespace pc

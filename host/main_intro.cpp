// The intro as an executable. Every intro, the project's own (build/intro)
// and each board's, is this file built with its program's name in
// DOS_PROGRAM_NAME (add_dos_program defines it) and linked with the data
// made from its board's description (see intro/CMakeLists.txt).
#include <cstring>
#include <string>

#include "host/runner.h"
#include "intro/data/intro_data.h"
#include "intro/intro.h"

#ifndef DOS_PROGRAM_NAME
#define DOS_PROGRAM_NAME "intro"
#endif

// Frames of a headless run with one pass of the scroller, beside the pass's
// 15 frames a character: before the scroller, the opening fade (130), the
// set-up and the fade-in (130); Esc just after the pass, while the line is
// empty, then the closing fades and the exit panel. Measured for the
// project's 761 characters: Esc at frame 11,700 of 11,963.
static constexpr size_t FRAMES_BEFORE_ESC = 285;
static constexpr size_t FRAMES_IN_ALL = 548;
static constexpr double REFRESH_HZ = 70.086;

int main(int argc, char** argv)
{
    host::ProgramInfo info{DOS_PROGRAM_NAME, "The BBS intro: backdrop, scroller, AdLib music, exit panel", intro::main};
    const size_t pass_frames = 15 * std::strlen(scroll_text);
    const std::string keys = "esc@f" + std::to_string(FRAMES_BEFORE_ESC + pass_frames);
    info.headless_keys = keys.c_str();
    info.headless_seconds = static_cast<double>(FRAMES_IN_ALL + pass_frames) / REFRESH_HZ;
    return host::run_program(argc, argv, info);
}

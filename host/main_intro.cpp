// The intro as an executable.
#include "host/runner.h"
#include "intro/intro.h"

int main(int argc, char** argv)
{
    host::ProgramInfo info{"intro", "The BBS intro: backdrop, scroller, AdLib music, exit panel", intro::main};
    // With no display: the whole intro with one pass of the scroller (fade
    // 130 frames, set-up, fade-in 130, 11,415 scroller frames), Esc just
    // after the pass while the line is empty, then the closing fades and
    // the exit panel.
    info.headless_keys = "esc@f11700";
    info.headless_seconds = 170.7; // measured: 11,963 frames
    return host::run_program(argc, argv, info);
}

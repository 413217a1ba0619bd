// The sinescroll example as an executable.
#include "host/runner.h"

int sinescroll_main(int argc, char** argv);

int main(int argc, char** argv)
{
    host::ProgramInfo info{"sinescroll", "A sine scroller in 8x8 characters, moved by panning, with music", sinescroll_main};
    info.headless_keys = "esc@10";
    info.headless_seconds = 10;
    return host::run_program(argc, argv, info);
}

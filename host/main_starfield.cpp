// The starfield example as an executable.
#include "host/runner.h"

int starfield_main(int argc, char** argv);

int main(int argc, char** argv)
{
    host::ProgramInfo info{"starfield", "Stars in a 240-line mode with page flipping, with music", starfield_main};
    info.headless_keys = "esc@10";
    info.headless_seconds = 10;
    return host::run_program(argc, argv, info);
}

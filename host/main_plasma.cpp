// The plasma example as an executable.
#include "host/runner.h"

int plasma_main(int argc, char** argv);

int main(int argc, char** argv)
{
    host::ProgramInfo info{"plasma", "A palette-cycled plasma, with music", plasma_main};
    info.headless_keys = "esc@10";
    info.headless_seconds = 10;
    return host::run_program(argc, argv, info);
}

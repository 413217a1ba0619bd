// The machine's own demo as an executable.
#include "host/runner.h"

int demo_main(int argc, char** argv);

int main(int argc, char** argv)
{
    return host::run_program(argc, argv,
                             host::ProgramInfo{"demo", "The emulated PC's own demo: mode 13h, a panned tweaked mode, text",
                                               demo_main});
}

// The intro as an executable.
#include "host/runner.h"
#include "intro/intro.h"

int main(int argc, char** argv)
{
    return host::run_program(argc, argv,
                             host::ProgramInfo{"intro", "The BBS intro: backdrop, scroller, AdLib music, exit panel",
                                               intro::main});
}

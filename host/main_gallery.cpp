// The graphics library's gallery as an executable.
#include "host/runner.h"
#include "vga/gallery/gallery.h"

int main(int argc, char** argv)
{
    return host::run_program(argc, argv,
                             host::ProgramInfo{"gallery", "The tweaked-VGA graphics library's gallery: eight modes at work",
                                               gallery_main});
}

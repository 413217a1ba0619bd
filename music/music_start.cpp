// music_start.cpp - the intro's own start of the music, with its embedded
// module (music_module.h). In a file of its own, so that only a program
// that starts the intro's music carries the module.
#include "music.h"

#include "music_module.h"
#include "dos.h"

// The intro's module's far address, offset 0 of its own segment.
static far_ptr music_address;

// The empty loop after detection: 65,535 counts.
static const uint16_t MUSIC_SETTLE_COUNT = 65535;

void music_start()
{
    if (music_detect()) {
        music_enabled = 1;
    } else {
        con_puts("Adlib not detected! Sorry, no music!");
        music_enabled = 0;
    }

    volatile uint16_t count = MUSIC_SETTLE_COUNT;
    while (count != 0) count = static_cast<uint16_t>(count - 1);

    music_address = far_static(music_module, music_module_bytes);
    if (music_enabled == 1) music_play(music_address, music_module_bytes);
}

// music.cpp - the intro's side of the music: the player object's detect,
// start, poll and stop.
#include "music/music.h"

#include "music/music_module.h"
#include "music/player.h"
#include "pc/dos.h"

int16_t music_enabled = 0;

// The module's far address, offset 0 of its own segment.
static far_ptr music_address;

// The empty loop after detection: 65,535 counts.
static const uint16_t MUSIC_SETTLE_COUNT = 65535;

void music_start()
{
    regs16 r;
    r.ax = hilo(PLAYER_DETECT, 0);
    r.bx = 0;
    player_entry(r);
    if (r.flags & FLAG_CARRY) {
        con_puts("Adlib not detected! Sorry, no music!");
        music_enabled = 0;
    } else {
        music_enabled = 1;
    }

    volatile uint16_t count = MUSIC_SETTLE_COUNT;
    while (count != 0) count = static_cast<uint16_t>(count - 1);

    music_address = far_static(music_module, sizeof music_module);
    if (music_enabled == 1) {
        r = regs16{};
        r.ax = hilo(PLAYER_START, 0);
        r.es = music_address.seg;
        r.si = music_address.off;
        r.bx = hilo(PLAYER_NO_CHAIN, PLAYER_MODE_POLLING);
        player_entry(r);
    }
}

void music_poll()
{
    regs16 r;
    r.ax = hilo(PLAYER_POLL, 0);
    player_entry(r);
}

void music_stop()
{
    regs16 r;
    r.ax = hilo(PLAYER_STOP, 0);
    player_entry(r);
}

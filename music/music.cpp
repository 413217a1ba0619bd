// music.cpp - the program side of the music: the player object's detect,
// start, poll and stop, for the intro's module and for any other.
#include "music.h"

#include "music_module.h"
#include "player.h"
#include "dos.h"

int16_t music_enabled = 0;
int16_t music_fault = 0;

// Whether the last detect found a card.
static int16_t music_card_found = 0;

// The intro's module's far address, offset 0 of its own segment.
static far_ptr music_address;

// The empty loop after detection: 65,535 counts.
static const uint16_t MUSIC_SETTLE_COUNT = 65535;

int16_t music_detect()
{
    regs16 r;
    r.ax = hilo(PLAYER_DETECT, 0);
    r.bx = 0;
    player_entry(r);
    music_card_found = (r.flags & FLAG_CARRY) ? 0 : 1;
    return music_card_found;
}

int16_t music_play(far_ptr module, uint32_t length_bytes)
{
    music_fault = 0;
    if (!music_card_found) {
        music_enabled = 0;
        return 0;
    }
    regs16 r;
    r.ax = hilo(PLAYER_START, 0);
    r.es = module.seg;
    r.si = module.off;
    // CX holds 16 bits: a longer block is too long for a module anyway.
    r.cx = length_bytes > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(length_bytes);
    r.bx = hilo(PLAYER_NO_CHAIN, PLAYER_MODE_POLLING);
    player_entry(r);
    music_enabled = (r.flags & FLAG_CARRY) ? 0 : 1;
    if (!music_enabled) music_fault = static_cast<int16_t>(r.ax);
    return music_enabled;
}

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

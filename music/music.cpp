// music.cpp - the program side of the music: the player object's detect,
// play, poll and stop, for any module (music_start.cpp starts the intro's:
// a file of its own, so that a program that plays another module does not
// carry the intro's).
#include "music.h"

#include "player.h"
#include "dos.h"

int16_t music_enabled = 0;
int16_t music_fault = 0;

// Whether the last detect found a card.
static int16_t music_card_found = 0;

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

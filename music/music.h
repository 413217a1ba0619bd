// music.h - the intro's music: detect the AdLib card, start the embedded
// module, poll it, stop it.
#pragma once

#include <cstdint>

// 1 when a card was found and the module started, else 0.
extern int16_t music_enabled;

// Detects the card; without one, says so on standard output. Waits a
// moment either way, then starts the module when there is a card.
void music_start();
// Plays the pending timer tick of the music, if any.
void music_poll();
// Stops the music and gives the timer tick back; harmless without music.
void music_stop();

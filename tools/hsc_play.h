// hsc_play.h - the quick listen's program (hsc_play.cpp, program side) and
// what its front end (hsc_play_main.cpp, host side) hands it before the
// run: the module and how long to play it.
#pragma once

#include <cstdint>

// The module (read where it is: the front end keeps it for the run) and
// the timer ticks of its song up to where it first ends.
extern const uint8_t* play_module;
extern uint32_t play_module_bytes;
extern uint32_t play_song_ticks;

// The ticks the last notes are left to ring after the song: two seconds.
inline constexpr uint32_t PLAY_RELEASE_TICKS = 37;

// Plays the module from its start for play_song_ticks timer ticks, lets
// the notes ring for PLAY_RELEASE_TICKS more (the player is not polled
// then, so the song does not start again), and stops the music; a key
// stops it sooner. Exit code 0; 1 without a card or when the player
// refuses the module.
int hsc_play_main(int argc, char** argv);

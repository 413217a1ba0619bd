// hsc_play.h - the quick listen's program (hsc_play.cpp, program side) and
// what its front end (hsc_play_main.cpp, host side) hands it before the
// run: the module and how long to play it.
#pragma once

#include <cstdint>

// The module (read where it is: the front end keeps it for the run) and
// the timer ticks to play before stopping.
extern const uint8_t* play_module;
extern uint32_t play_module_bytes;
extern uint32_t play_ticks;

// Plays the module from its start for play_ticks timer ticks, or until a
// key is pressed, then stops the music. Exit code 0; 1 without a card or
// when the player refuses the module.
int hsc_play_main(int argc, char** argv);

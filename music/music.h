// music/ is the program side's music: the player object for the AdLib card
// (player.h), the intro's embedded module (music_module.h) and this
// interface to them.
//
// music.h - AdLib music for the intro and for any program: detect the
// card, start an HSC-Tracker module, poll it, stop it.
//
// The intro's own sequence is music_start / music_poll / music_stop with
// its embedded module (music_module.h). A program of one's own plays any
// module it carries the same way, a step at a time:
//
//     far_ptr tune = far_static(my_module, sizeof my_module);
//     if (!music_detect()) util_print_line(no_card_text);
//     music_play(tune, sizeof my_module);
//     while (...) { ... draw a frame ...; music_poll(); }
//     music_stop();
//
// The module must stay where it is while it plays: the player reads it in
// place, so it is placed once with far_static (or copied into a far_calloc
// block that is not freed before music_stop). The player keeps its timer
// hook from music_play to music_stop, so a program that can be ended by
// Ctrl-Break stops the music in its break handler before anything else.
//
// music_poll plays at most one timer tick (about 18.2 a second) for each
// call, so call it at least once a frame; calling it more often costs
// nothing. Without a card, or before music_play, music_poll and
// music_stop return at once.
#pragma once

#include <cstdint>

#include "dos.h"

// 1 when a card was found and a module started, else 0.
extern int16_t music_enabled;
// Why the last music_play refused its module: the rule it breaks
// (hsc_fault_code of hsc_rules.h; hsc_fault_text says it in words), or 0
// (HSC_OK) when it plays or there is no card.
extern int16_t music_fault;

// The intro's music: detects the card; without one, says so on standard
// output. Waits a moment either way, then starts the embedded module when
// there is a card.
void music_start();

// Looks for an AdLib card (the player's detect: 388h first). Returns 1
// when there is one, 0 when not; says nothing.
int16_t music_detect();
// Starts the HSC-Tracker module of length_bytes at the far address module
// in polling mode (music_poll plays it), repeating from its start. Needs a
// card found by music_detect. Returns 1 when it plays, 0 without a card or
// when the module breaks one of the player's rules (hsc_rules.h: a size
// out of bounds, a song that would play a row that is nowhere, an
// instrument past the 128), with the rule in music_fault. An HSC module has
// no signature, so any other bytes play as one. A module already playing
// is stopped first.
int16_t music_play(far_ptr module, uint32_t length_bytes);

// Plays the pending timer tick of the music, if any.
void music_poll();
// Stops the music and gives the timer tick back; harmless without music.
void music_stop();

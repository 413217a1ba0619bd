// keymap.h - host keys to the BIOS key words a PC keyboard would give.
//
// Keys are taken by position (SDL scan codes), as a PC without a keyboard
// driver reads them: the character is the one of the US layout, whatever
// the host's layout prints on the key. Each key gives the word the
// keyboard BIOS puts in its buffer (scan code << 8 | character code) for the
// shift state: plain, Shift (Caps Lock for letters), Ctrl, Alt; the grey
// cursor block gives its enhanced codes (character E0h); the keypad follows
// Num Lock. Keys or combinations for which the BIOS has no code give none.
//
// Ctrl-Break (Ctrl + Pause/Break) and Ctrl-C are breaks, not key words:
// the window turns them into Machine::request_break.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <optional>

namespace host {

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

std::optional<uint16_t> bios_key(SDL_Scancode key, KeyModifiers mods);
bool is_break_key(SDL_Scancode key, KeyModifiers mods);

} // namespace host

/*
 * Checks how host keys and modifiers translate to the words a keyboard BIOS would store. A table
 * of key, modifiers and expected word is run through host::bios_key one row at a time. Separate
 * tests cover combinations that must yield no word, and the Ctrl combinations that
 * host::is_break_key reports as a break.
 */
#include "host/keymap.h"

#include <gtest/gtest.h>

namespace {

using host::KeyModifiers;

// These are filled by position, so they depend on the order of KeyModifiers' members; a member
// inserted there would silently shift their meaning.
constexpr KeyModifiers PLAIN{};
constexpr KeyModifiers SHIFT{true, false, false, false, false};
constexpr KeyModifiers CTRL{false, true, false, false, false};
constexpr KeyModifiers ALT{false, false, true, false, false};
constexpr KeyModifiers CAPS{false, false, false, true, false};
constexpr KeyModifiers NUM{false, false, false, false, true};

// The word has the scan code in its high byte and the character in its low byte: 1E61h is scan
// code 1Eh with 61h, 'a'. Keys without a character have 00h there, and the grey keys with no Alt
// have E0h, which tells grey Up (48E0h) from keypad Up (4800h).
struct Case {
    SDL_Scancode key;
    KeyModifiers mods;
    uint16_t word;
    const char* what;
};

// BIOS words per the IBM AT keyboard BIOS tables.
const Case CASES[] = {
    {SDL_SCANCODE_ESCAPE, PLAIN, 0x011B, "Esc"},
    {SDL_SCANCODE_A, PLAIN, 0x1E61, "a"},
    {SDL_SCANCODE_A, SHIFT, 0x1E41, "A"},
    {SDL_SCANCODE_A, CAPS, 0x1E41, "Caps Lock a"},
    {SDL_SCANCODE_A, CTRL, 0x1E01, "Ctrl-A"},
    {SDL_SCANCODE_A, ALT, 0x1E00, "Alt-A"},
    {SDL_SCANCODE_Z, PLAIN, 0x2C7A, "z"},
    {SDL_SCANCODE_1, SHIFT, 0x0221, "!"},
    {SDL_SCANCODE_2, CTRL, 0x0300, "Ctrl-2 (NUL)"},
    {SDL_SCANCODE_1, ALT, 0x7800, "Alt-1"},
    {SDL_SCANCODE_EQUALS, ALT, 0x8300, "Alt-="},
    {SDL_SCANCODE_SLASH, SHIFT, 0x353F, "?"},
    {SDL_SCANCODE_RETURN, PLAIN, 0x1C0D, "Enter"},
    {SDL_SCANCODE_RETURN, CTRL, 0x1C0A, "Ctrl-Enter"},
    {SDL_SCANCODE_BACKSPACE, CTRL, 0x0E7F, "Ctrl-Backspace"},
    {SDL_SCANCODE_TAB, SHIFT, 0x0F00, "Shift-Tab"},
    {SDL_SCANCODE_SPACE, PLAIN, 0x3920, "Space"},
    {SDL_SCANCODE_F1, PLAIN, 0x3B00, "F1"},
    {SDL_SCANCODE_F10, SHIFT, 0x5D00, "Shift-F10"},
    {SDL_SCANCODE_F1, CTRL, 0x5E00, "Ctrl-F1"},
    {SDL_SCANCODE_F1, ALT, 0x6800, "Alt-F1"},
    {SDL_SCANCODE_F11, PLAIN, 0x8500, "F11"},
    {SDL_SCANCODE_F12, ALT, 0x8C00, "Alt-F12"},
    {SDL_SCANCODE_UP, PLAIN, 0x48E0, "grey Up"},
    {SDL_SCANCODE_LEFT, CTRL, 0x73E0, "Ctrl-grey Left"},
    {SDL_SCANCODE_DELETE, ALT, 0xA300, "Alt-grey Del"},
    {SDL_SCANCODE_KP_8, PLAIN, 0x4800, "keypad Up"},
    {SDL_SCANCODE_KP_8, NUM, 0x4838, "keypad 8"},
    {SDL_SCANCODE_KP_PERIOD, NUM, 0x532E, "keypad ."},
    {SDL_SCANCODE_KP_ENTER, PLAIN, 0x1C0D, "keypad Enter"},
    {SDL_SCANCODE_KP_PLUS, PLAIN, 0x4E2B, "keypad +"},
    {SDL_SCANCODE_KP_MINUS, CTRL, 0x8E00, "Ctrl-keypad -"},
};

TEST(Keymap, HostKeysGiveTheirBiosWords)
{
    for (const Case& c : CASES) {
        const auto word = host::bios_key(c.key, c.mods);
        // Has to be an ASSERT: the next line reads the value, which an empty optional does not
        // have.
        ASSERT_TRUE(word.has_value()) << c.what;
        EXPECT_EQ(*word, c.word) << c.what << ": got " << std::hex << *word;
    }
}

// No word is an empty optional, not a word of zero; Ctrl-2 in the table does give a word, 0300h,
// whose character is NUL.
TEST(Keymap, KeysWithoutBiosCodesGiveNone)
{
    EXPECT_FALSE(host::bios_key(SDL_SCANCODE_LSHIFT, PLAIN));
    EXPECT_FALSE(host::bios_key(SDL_SCANCODE_3, CTRL)); // the BIOS has no Ctrl-3
    EXPECT_FALSE(host::bios_key(SDL_SCANCODE_KP_7, ALT)); // Alt+keypad composes a code
}

// Both keys need Ctrl: a plain C or Pause is no break.
TEST(Keymap, CtrlCAndCtrlBreakAreBreaks)
{
    EXPECT_TRUE(host::is_break_key(SDL_SCANCODE_C, CTRL));
    EXPECT_TRUE(host::is_break_key(SDL_SCANCODE_PAUSE, CTRL));
    EXPECT_FALSE(host::is_break_key(SDL_SCANCODE_C, PLAIN));
    EXPECT_FALSE(host::is_break_key(SDL_SCANCODE_PAUSE, PLAIN));
}

} // namespace

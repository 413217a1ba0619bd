#include "host/keymap.h"

namespace host {

namespace {

// A key of the main block: its scan code and the character codes it gives
// plain and shifted; the Ctrl and Alt words (0: none). Per the IBM AT
// keyboard BIOS tables.
struct MainKey {
    SDL_Scancode key;
    uint8_t scan;
    char plain;
    char shifted;
    uint16_t ctrl;
    uint16_t alt;
};

constexpr uint16_t word(uint8_t scan, uint8_t ch)
{
    return static_cast<uint16_t>(scan << 8 | ch);
}

constexpr uint8_t SCAN_ESC = 0x01, SCAN_BACKSPACE = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C, SCAN_SPACE = 0x39;
constexpr uint8_t CHAR_ESC = 0x1B, CHAR_BACKSPACE = 0x08, CHAR_TAB = 0x09, CHAR_ENTER = 0x0D, CHAR_LINE_FEED = 0x0A,
                  CHAR_DELETE = 0x7F;
constexpr uint8_t ENHANCED = 0xE0;

constexpr MainKey MAIN_KEYS[] = {
    {SDL_SCANCODE_1, 0x02, '1', '!', 0, 0x7800},
    {SDL_SCANCODE_2, 0x03, '2', '@', 0x0300, 0x7900},
    {SDL_SCANCODE_3, 0x04, '3', '#', 0, 0x7A00},
    {SDL_SCANCODE_4, 0x05, '4', '$', 0, 0x7B00},
    {SDL_SCANCODE_5, 0x06, '5', '%', 0, 0x7C00},
    {SDL_SCANCODE_6, 0x07, '6', '^', 0x071E, 0x7D00},
    {SDL_SCANCODE_7, 0x08, '7', '&', 0, 0x7E00},
    {SDL_SCANCODE_8, 0x09, '8', '*', 0, 0x7F00},
    {SDL_SCANCODE_9, 0x0A, '9', '(', 0, 0x8000},
    {SDL_SCANCODE_0, 0x0B, '0', ')', 0, 0x8100},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_', 0x0C1F, 0x8200},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', 0, 0x8300},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', 0x1A1B, 0x1A00},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', 0x1B1D, 0x1B00},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', 0, 0x2700},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', 0, 0x2800},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~', 0, 0x2900},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', 0x2B1C, 0x2B00},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<', 0, 0x3300},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>', 0, 0x3400},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?', 0, 0x3500},
    {SDL_SCANCODE_SPACE, SCAN_SPACE, ' ', ' ', word(SCAN_SPACE, ' '), word(SCAN_SPACE, ' ')},
    {SDL_SCANCODE_ESCAPE, SCAN_ESC, CHAR_ESC, CHAR_ESC, word(SCAN_ESC, CHAR_ESC), 0x0100},
    {SDL_SCANCODE_BACKSPACE, SCAN_BACKSPACE, CHAR_BACKSPACE, CHAR_BACKSPACE, word(SCAN_BACKSPACE, CHAR_DELETE),
     0x0E00},
    {SDL_SCANCODE_TAB, SCAN_TAB, CHAR_TAB, 0, 0x9400, 0xA500},
    {SDL_SCANCODE_RETURN, SCAN_ENTER, CHAR_ENTER, CHAR_ENTER, word(SCAN_ENTER, CHAR_LINE_FEED), 0x1C00},
};

// Letters: scan codes in SDL's alphabetical order (A..Z).
constexpr uint8_t LETTER_SCANS[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// F1..F10 words: plain 3Bh.., Shift 54h.., Ctrl 5Eh.., Alt 68h..; F11 and
// F12 have their own rows.
constexpr uint8_t F1_PLAIN = 0x3B, F1_SHIFT = 0x54, F1_CTRL = 0x5E, F1_ALT = 0x68;
constexpr uint8_t F11_PLAIN = 0x85, F11_SHIFT = 0x87, F11_CTRL = 0x89, F11_ALT = 0x8B;

// The grey cursor block and the keypad's cursor keys: the scan code, the
// Ctrl word's scan, the Alt word's scan (grey keys only).
struct CursorKey {
    SDL_Scancode grey;
    SDL_Scancode keypad;
    uint8_t scan;
    char digit; // the keypad key's character with Num Lock
    uint8_t ctrl_scan;
    uint8_t alt_scan;
};
constexpr CursorKey CURSOR_KEYS[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, 0x47, '7', 0x77, 0x97},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, 0x48, '8', 0x8D, 0x98},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, 0x49, '9', 0x84, 0x99},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, 0x4B, '4', 0x73, 0x9B},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, 0x4D, '6', 0x74, 0x9D},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, 0x4F, '1', 0x75, 0x9F},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, 0x50, '2', 0x91, 0xA0},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, 0x51, '3', 0x76, 0xA1},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, 0x52, '0', 0x92, 0xA2},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, 0x53, '.', 0x93, 0xA3},
};

constexpr uint8_t SCAN_KP_5 = 0x4C, SCAN_KP_MINUS = 0x4A, SCAN_KP_PLUS = 0x4E, SCAN_KP_MULTIPLY = 0x37,
                  SCAN_KP_DIVIDE = 0x35;
constexpr uint8_t CTRL_KP_5 = 0x8F, CTRL_KP_MINUS = 0x8E, CTRL_KP_PLUS = 0x90, CTRL_KP_MULTIPLY = 0x96,
                  CTRL_KP_DIVIDE = 0x95, ALT_KP_MINUS = 0x4A, ALT_KP_PLUS = 0x4E, ALT_KP_MULTIPLY = 0x37,
                  ALT_KP_DIVIDE = 0xA4, ALT_KP_ENTER = 0xA6;

std::optional<uint16_t> function_key(int n, const KeyModifiers& m)
{
    if (n < 10) {
        const uint8_t base = m.alt ? F1_ALT : m.ctrl ? F1_CTRL : m.shift ? F1_SHIFT : F1_PLAIN;
        return word(static_cast<uint8_t>(base + n), 0);
    }
    const uint8_t base = m.alt ? F11_ALT : m.ctrl ? F11_CTRL : m.shift ? F11_SHIFT : F11_PLAIN;
    return word(static_cast<uint8_t>(base + n - 10), 0);
}

std::optional<uint16_t> keypad_operator(uint8_t scan, char ch, uint8_t ctrl_scan, uint8_t alt_scan,
                                        const KeyModifiers& m)
{
    if (m.alt) return word(alt_scan, 0);
    if (m.ctrl) return word(ctrl_scan, 0);
    return word(scan, static_cast<uint8_t>(ch));
}

} // namespace

std::optional<uint16_t> bios_key(SDL_Scancode key, KeyModifiers m)
{
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        const int i = key - SDL_SCANCODE_A;
        const uint8_t scan = LETTER_SCANS[i];
        if (m.alt) return word(scan, 0);
        if (m.ctrl) return word(scan, static_cast<uint8_t>(i + 1));
        const bool upper = m.shift != m.caps_lock;
        return word(scan, static_cast<uint8_t>((upper ? 'A' : 'a') + i));
    }
    for (const MainKey& k : MAIN_KEYS) {
        if (k.key != key) continue;
        if (m.alt) return k.alt ? std::optional<uint16_t>(k.alt) : std::nullopt;
        if (m.ctrl) return k.ctrl ? std::optional<uint16_t>(k.ctrl) : std::nullopt;
        if (m.shift) return word(k.scan, static_cast<uint8_t>(k.shifted));
        return word(k.scan, static_cast<uint8_t>(k.plain));
    }
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) return function_key(key - SDL_SCANCODE_F1, m);
    if (key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12) return function_key(10 + (key - SDL_SCANCODE_F11), m);
    for (const CursorKey& k : CURSOR_KEYS) {
        if (key == k.grey) {
            if (m.alt) return word(k.alt_scan, 0);
            if (m.ctrl) return word(k.ctrl_scan, ENHANCED);
            return word(k.scan, ENHANCED);
        }
        if (key == k.keypad) {
            if (m.alt) return std::nullopt; // Alt + keypad digits compose a code: not modelled
            if (m.ctrl) return word(k.ctrl_scan, 0);
            if (m.num_lock != m.shift) return word(k.scan, static_cast<uint8_t>(k.digit));
            return word(k.scan, 0);
        }
    }
    switch (key) {
    case SDL_SCANCODE_KP_5:
        if (m.alt) return std::nullopt;
        if (m.ctrl) return word(CTRL_KP_5, 0);
        if (m.num_lock != m.shift) return word(SCAN_KP_5, '5');
        return word(SCAN_KP_5, 0);
    case SDL_SCANCODE_KP_MINUS: return keypad_operator(SCAN_KP_MINUS, '-', CTRL_KP_MINUS, ALT_KP_MINUS, m);
    case SDL_SCANCODE_KP_PLUS: return keypad_operator(SCAN_KP_PLUS, '+', CTRL_KP_PLUS, ALT_KP_PLUS, m);
    case SDL_SCANCODE_KP_MULTIPLY:
        return keypad_operator(SCAN_KP_MULTIPLY, '*', CTRL_KP_MULTIPLY, ALT_KP_MULTIPLY, m);
    // The keypad's Enter and / give the main keys' words to the plain
    // services (their E0h scan codes are an enhanced-service detail).
    case SDL_SCANCODE_KP_DIVIDE: return keypad_operator(SCAN_KP_DIVIDE, '/', CTRL_KP_DIVIDE, ALT_KP_DIVIDE, m);
    case SDL_SCANCODE_KP_ENTER:
        if (m.alt) return word(ALT_KP_ENTER, 0);
        if (m.ctrl) return word(SCAN_ENTER, CHAR_LINE_FEED);
        return word(SCAN_ENTER, CHAR_ENTER);
    default: return std::nullopt;
    }
}

bool is_break_key(SDL_Scancode key, KeyModifiers m)
{
    if (!m.ctrl || m.alt) return false;
    return key == SDL_SCANCODE_PAUSE || key == SDL_SCANCODE_C || key == SDL_SCANCODE_SCROLLLOCK;
}

} // namespace host

#include "pc/keyboard.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "hw.h"
#include "pc/bus.h"
#include "pc/interrupts.h"
#include "pc/scheduler.h"

namespace pc {

namespace {

constexpr uint16_t BUFFER_START = BDA_KEYBOARD_BUFFER;          // 001Eh
constexpr uint16_t BUFFER_END = BDA_KEYBOARD_BUFFER + 16 * 2;   // 003Eh
constexpr uint8_t BREAK_FLAG_BIT = 0x80;
constexpr uint16_t BDA_KEYBOARD_FLAGS_1 = 0x0018; // the second shift-flags byte
constexpr uint8_t HOLD_STATE_BIT = 0x08;          // in it: the Pause key's hold
constexpr uint8_t ENHANCED_PREFIX = 0xE0;

uint16_t bda_word(const uint8_t* bda, uint16_t off)
{
    return static_cast<uint16_t>(bda[off] | bda[off + 1] << 8);
}
void set_bda_word(uint8_t* bda, uint16_t off, uint16_t v)
{
    bda[off] = lo(v);
    bda[off + 1] = hi(v);
}

// Scan codes of the main keyboard's character keys (US layout), for keys
// given as a character.
struct CharKey {
    char ch;
    uint8_t scan;
};
constexpr CharKey CHAR_KEYS[] = {
    {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07}, {'7', 0x08},
    {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {'-', 0x0C}, {'=', 0x0D}, {'q', 0x10}, {'w', 0x11},
    {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16}, {'i', 0x17}, {'o', 0x18},
    {'p', 0x19}, {'[', 0x1A}, {']', 0x1B}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
    {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {';', 0x27}, {'\'', 0x28},
    {'`', 0x29}, {'\\', 0x2B}, {'z', 0x2C}, {'x', 0x2D}, {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30},
    {'n', 0x31}, {'m', 0x32}, {',', 0x33}, {'.', 0x34}, {'/', 0x35}, {' ', 0x39},
};
// Shifted characters and the unshifted key they are on.
constexpr const char* SHIFTED = "!@#$%^&*()_+{}:\"~|<>?";
constexpr const char* UNSHIFTED = "1234567890-=[];'`\\,./";

struct NamedKey {
    const char* name;
    uint16_t word;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"esc", key::ESC},     {"enter", key::ENTER}, {"space", key::SPACE}, {"tab", key::TAB},
    {"backspace", key::BACKSPACE}, {"up", key::UP}, {"down", key::DOWN}, {"left", key::LEFT},
    {"right", key::RIGHT}, {"home", key::HOME},   {"end", key::END},     {"pgup", key::PGUP},
    {"pgdn", key::PGDN},   {"ins", key::INS},     {"del", key::DEL},     {"f11", key::F11},
    {"f12", key::F12},     {"ctrl-break", key::CTRL_BREAK}, {"pause", key::PAUSE},
};

} // namespace

std::optional<uint16_t> key_from_name(std::string_view name)
{
    if (name.size() == 1) {
        const char c = name[0];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const CharKey& k : CHAR_KEYS)
            if (k.ch == lower) return hilo(k.scan, static_cast<uint8_t>(c));
        const std::string shifted = SHIFTED;
        const auto pos = shifted.find(c);
        if (pos != std::string::npos) {
            for (const CharKey& k : CHAR_KEYS)
                if (k.ch == UNSHIFTED[pos]) return hilo(k.scan, static_cast<uint8_t>(c));
        }
        return std::nullopt;
    }
    std::string lower(name);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const NamedKey& k : NAMED_KEYS)
        if (lower == k.name) return k.word;
    if (lower.size() >= 2 && lower[0] == 'f') {
        const int n = std::atoi(lower.c_str() + 1);
        if (n >= 1 && n <= 10 && lower == "f" + std::to_string(n))
            return hilo(static_cast<uint8_t>((key::F1 >> 8) + n - 1), 0);
    }
    return std::nullopt;
}

Keyboard::Keyboard(Bus& bus, Scheduler& scheduler, Interrupts& interrupts, ProgramControl& program)
    : bus_(bus), scheduler_(scheduler), interrupts_(interrupts), program_(program)
{
    uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    set_bda_word(bda, BDA_KEYBOARD_HEAD, BUFFER_START);
    set_bda_word(bda, BDA_KEYBOARD_TAIL, BUFFER_START);
    set_bda_word(bda, BDA_KEYBOARD_START, BUFFER_START);
    set_bda_word(bda, BDA_KEYBOARD_END, BUFFER_END);
    interrupts_.set_builtin(INT_KEYBOARD, [this](regs16& r) { service(r); });
}

void Keyboard::press(uint16_t bios_word)
{
    uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    if (bios_word == key::CTRL_BREAK) {
        end_hold();
        program_.request_break();
        return;
    }
    if (held()) { // the key that ends the hold goes nowhere (Pause again does not end it)
        if (bios_word != key::PAUSE) end_hold();
        return;
    }
    if (bios_word == key::PAUSE) {
        bda[BDA_KEYBOARD_FLAGS_1] = static_cast<uint8_t>(bda[BDA_KEYBOARD_FLAGS_1] | HOLD_STATE_BIT);
        program_.request_hold();
        return;
    }
    const uint16_t start = bda_word(bda, BDA_KEYBOARD_START);
    const uint16_t end = bda_word(bda, BDA_KEYBOARD_END);
    const uint16_t head = bda_word(bda, BDA_KEYBOARD_HEAD);
    const uint16_t tail = bda_word(bda, BDA_KEYBOARD_TAIL);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= end) next = start;
    if (next == head) { // full: the key is lost, with a beep on the real BIOS
        ++dropped_;
        return;
    }
    set_bda_word(bda, tail, bios_word);
    set_bda_word(bda, BDA_KEYBOARD_TAIL, next);
}

bool Keyboard::held() const
{
    return (bus_.ram()[(BDA_SEGMENT << 4) + BDA_KEYBOARD_FLAGS_1] & HOLD_STATE_BIT) != 0;
}

void Keyboard::end_hold()
{
    uint8_t& flags = bus_.ram()[(BDA_SEGMENT << 4) + BDA_KEYBOARD_FLAGS_1];
    flags = static_cast<uint8_t>(flags & ~HOLD_STATE_BIT);
}

void Keyboard::ctrl_break()
{
    // The buffer holds just 0000h; the break flag is set; INT 1Bh runs.
    uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    const uint16_t start = bda_word(bda, BDA_KEYBOARD_START);
    set_bda_word(bda, start, 0x0000);
    set_bda_word(bda, BDA_KEYBOARD_HEAD, start);
    set_bda_word(bda, BDA_KEYBOARD_TAIL, static_cast<uint16_t>(start + 2));
    bda[BDA_BREAK_FLAG] = static_cast<uint8_t>(bda[BDA_BREAK_FLAG] | BREAK_FLAG_BIT);
    regs16 r{};
    interrupts_.call_vector_value(interrupts_.vector(INT_CTRL_BREAK), r);
}

int Keyboard::buffered() const
{
    const uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    const int start = bda_word(bda, BDA_KEYBOARD_START);
    const int end = bda_word(bda, BDA_KEYBOARD_END);
    const int head = bda_word(bda, BDA_KEYBOARD_HEAD);
    const int tail = bda_word(bda, BDA_KEYBOARD_TAIL);
    const int bytes = tail >= head ? tail - head : (end - start) - (head - tail);
    return bytes / 2;
}

bool Keyboard::peek(uint16_t& word, bool enhanced) const
{
    const uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    const uint16_t head = bda_word(bda, BDA_KEYBOARD_HEAD);
    if (head == bda_word(bda, BDA_KEYBOARD_TAIL)) return false;
    word = bda_word(bda, head);
    // The plain services show grey keys as their keypad twins (char 00h).
    if (!enhanced && lo(word) == ENHANCED_PREFIX && hi(word) != 0) word = hilo(hi(word), 0);
    return true;
}

bool Keyboard::take(uint16_t& word, bool enhanced)
{
    if (!peek(word, enhanced)) return false;
    uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    uint16_t head = static_cast<uint16_t>(bda_word(bda, BDA_KEYBOARD_HEAD) + 2);
    if (head >= bda_word(bda, BDA_KEYBOARD_END)) head = bda_word(bda, BDA_KEYBOARD_START);
    set_bda_word(bda, BDA_KEYBOARD_HEAD, head);
    return true;
}

void Keyboard::service(regs16& r)
{
    const uint8_t* bda = bus_.ram() + (BDA_SEGMENT << 4);
    switch (hi(r.ax)) {
    case 0x00:
    case 0x10: {
        const bool enhanced = hi(r.ax) == 0x10;
        uint16_t word = 0;
        while (!take(word, enhanced)) {
            if (program_.input_exhausted()) program_.request_break();
            scheduler_.wait_next_event();
        }
        r.ax = word;
        break;
    }
    case 0x01:
    case 0x11: {
        uint16_t word = 0;
        // A poll that finds nothing costs the time of a BIOS call, so a
        // program spinning on it lets the clock move on.
        if (peek(word, hi(r.ax) == 0x11)) {
            r.ax = word;
            r.flags = static_cast<uint16_t>(r.flags & ~FLAG_ZERO);
        } else {
            r.flags = static_cast<uint16_t>(r.flags | FLAG_ZERO);
            scheduler_.charge(IO_ACCESS_TICKS * 4);
        }
        break;
    }
    case 0x02:
        set_lo(r.ax, bda[BDA_KEYBOARD_FLAGS]);
        break;
    default:
        break;
    }
}

} // namespace pc

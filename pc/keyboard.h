// keyboard.h - the keyboard and the keyboard BIOS (interrupt 16h).
//
// BIOS data area (segment 0040h):
//   0017h  byte   shift flags (bit 2: Ctrl)
//   001Ah  word   buffer head offset       001Ch  word   buffer tail offset
//   001Eh  16 words  the ring buffer (one word a key: scan code << 8 | character)
//   0071h  byte   bit 7: Ctrl-Break was pressed
//   0080h  word   buffer start (001Eh)     0082h  word   buffer end (003Eh)
// The buffer is empty when head = tail and full when tail + 2 (wrapped)
// = head, so it holds at most 15 keys. A key that finds it full is dropped
// with a short beep, as the IBM BIOS does.
//
// Services (AH): 00h wait for a key and take it (AX = scan:char);
// 01h look without taking it (ZF = 1 when none; else AX); 02h shift flags;
// 10h/11h the same as 00h/01h but keeping enhanced-key codes (char E0h).
// 00h and 01h turn E0h-prefixed codes into their plain form (char 00h).
//
// Ctrl-Break empties the buffer, stores the single word 0000h, sets the
// break flag and raises INT 1Bh (whose DOS handler leads to the program's
// break hook).
//
// The Pause key (without Ctrl) holds the program, as the PC's keyboard
// BIOS does. On the PC the keyboard interrupt (INT 09h) runs with
// interrupts enabled; for Pause it sets the hold bit (bit 3 of 0040:0018h),
// sends the interrupt controller its end of interrupt, and loops inside
// the interrupt until that bit is cleared. The next key's interrupt,
// nested in the loop, clears it and is thrown away (it reaches no buffer;
// the shift keys and Num Lock do not end the hold). Since the end of
// interrupt has been sent and interrupts are enabled, the timer's IRQ 0
// is still delivered throughout: INT 08h counts the BIOS ticks and calls
// INT 1Ch, and a program's own timer handler (its music) keeps running;
// the adapter keeps scanning the screen. Only the code the keyboard
// interrupt came into is held. (The keyboard interrupt's pause section of
// the BIOS listing in IBM's PC AT Technical Reference.) Here the hold is
// taken at the program's next access to the machine (Machine::request_hold),
// and a Ctrl-Break ends it and is delivered, so a held program can always
// be stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos.h"

namespace pc {

class Bus;
class Interrupts;
class Scheduler;

// BIOS key words (scan code << 8 | character code).
namespace key {
inline constexpr uint16_t ESC = 0x011B;
inline constexpr uint16_t ENTER = 0x1C0D;
inline constexpr uint16_t SPACE = 0x3920;
inline constexpr uint16_t TAB = 0x0F09;
inline constexpr uint16_t BACKSPACE = 0x0E08;
inline constexpr uint16_t F1 = 0x3B00;  // F2..F10: 3C00h..4400h
inline constexpr uint16_t F11 = 0x8500;
inline constexpr uint16_t F12 = 0x8600;
inline constexpr uint16_t UP = 0x48E0, DOWN = 0x50E0, LEFT = 0x4BE0, RIGHT = 0x4DE0; // grey keys
inline constexpr uint16_t HOME = 0x47E0, END = 0x4FE0, PGUP = 0x49E0, PGDN = 0x51E0;
inline constexpr uint16_t INS = 0x52E0, DEL = 0x53E0;
inline constexpr uint16_t CTRL_BREAK = 0x0000;
// Not a BIOS word (the BIOS keeps Pause out of the buffer): press() holds
// the program.
inline constexpr uint16_t PAUSE = 0xFFFF;
} // namespace key

// The BIOS word of a key named as on the command line: a single character
// ("a", "A", "1", "!"), or esc enter space tab backspace up down left right
// home end pgup pgdn ins del f1 ... f12 ctrl-break pause. Empty if unknown.
std::optional<uint16_t> key_from_name(std::string_view name);

// What the keyboard BIOS asks of the machine that runs the program: a
// Ctrl-Break, the Pause key's hold (both delivered at the program's next
// access), and whether a key can still ever come.
class ProgramControl {
public:
    virtual void request_break() = 0;
    virtual void request_hold() = 0;
    virtual bool input_exhausted() const = 0;

protected:
    ~ProgramControl() = default;
};

class Keyboard {
public:
    Keyboard(Bus& bus, Scheduler& scheduler, Interrupts& interrupts, ProgramControl& program);

    // A key arrives from the host (a scripted key, the window): its BIOS
    // word goes into the buffer, or Ctrl-Break is handled, or Pause holds
    // the program; while it is held the key ends the hold instead.
    void press(uint16_t bios_word);
    // The hold of the Pause key (bit 3 of 0040:0018h).
    bool held() const;
    void end_hold();
    void ctrl_break();

    // INT 16h.
    void service(regs16& r);

    // Keys in the buffer (for tests and the DOS console).
    int buffered() const;
    bool take(uint16_t& word, bool enhanced);
    bool peek(uint16_t& word, bool enhanced) const;
    uint64_t dropped() const { return dropped_; }

private:
    Bus& bus_;
    Scheduler& scheduler_;
    Interrupts& interrupts_;
    ProgramControl& program_;
    uint64_t dropped_ = 0;
};

} // namespace pc

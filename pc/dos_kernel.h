// dos_kernel.h - DOS: interrupt 21h, the console device, the far heap and
// the vector services.
//
// Services (AH):
//   02h  character to standard output       06h  direct console I/O
//   07h  character input, no echo           08h  the same (break checked)
//   09h  '$'-terminated string to standard output
//   0Bh  input status (AL = FFh when a key is waiting)
//   25h  set interrupt vector (AL, DS:DX)   35h  get vector (AL -> ES:BX)
//   30h  version (5.0)
//   40h  write to handle (BX, DS:DX, CX -> AX bytes written)
//   48h  allocate memory (BX paragraphs -> AX segment; CF and BX = largest)
//   49h  free memory (ES)                   4Ch  terminate with AL
// Handle 1 (and 2) is the console device while the host's standard output
// is a terminal: bytes go through the BIOS teletype onto the emulated
// screen in text mode (in a graphics mode they are not drawn), and to the
// host terminal, CP437 mapped to UTF-8. Otherwise handle 1 is the host's
// standard output file (UTF-8 mapped, or raw bytes) and the screen stays
// empty.
//
// Character input 07h/08h returns 0 for a key with no character code and
// its scan code at the next call.
//
// The far heap is a chain of memory control blocks (paragraph granular)
// over conventional memory from the end of DOS's own area to A000h.
//
// The command interpreter's screen: before a program starts, the screen
// shows what the user saw when starting it, the prompt and the command
// line typed after it (show_prompt). It is the state the machine is in
// when the program's clock starts, so it costs no bus time and leaves no
// trace records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos.h"

namespace pc {

class Bus;
class Interrupts;
class Keyboard;
class Scheduler;
class Vga;
class VideoBios;
struct MachineConfig;

// Conventional memory layout.
inline constexpr uint16_t DOS_TRANSFER_SEGMENT = 0x0060; // console output transfer buffer
inline constexpr uint16_t DOS_TRANSFER_BYTES = 0x1000;
inline constexpr uint16_t HEAP_FIRST_SEGMENT = 0x0200;
inline constexpr uint16_t HEAP_END_SEGMENT = 0xA000;

class Dos {
public:
    // The console device writes through the video BIOS and reads through
    // the keyboard BIOS; config says where standard output goes.
    Dos(Bus& bus, Scheduler& scheduler, Interrupts& interrupts, Keyboard& keyboard, VideoBios& video_bios,
        Vga& vga, const MachineConfig& config);

    // INT 21h.
    void service(regs16& r);

    // The far heap.
    uint16_t allocate(uint16_t paragraphs, uint16_t& largest); // 0 on failure
    bool release(uint16_t segment);
    uint32_t free_paragraphs() const;

    // The screen the program is started from: text (UTF-8, '\n' between
    // lines) on the 80 x 25 text screen from the top left, in the light
    // grey the mode set left, and the cursor after it. Long lines wrap at
    // the last column; past the last row only the last 25 lines stay.
    // Characters without a CP437 glyph show as '?'. Only in text mode;
    // nothing happens in a graphics mode.
    void show_prompt(std::string_view text);

    // Standard output (handle 1): what the program wrote, in order, as
    // bytes (for tests).
    const std::string& stdout_bytes() const { return stdout_bytes_; }

private:
    void write_stdout(const uint8_t* bytes, size_t count);
    int read_char();

    Bus& bus_;
    Scheduler& scheduler_;
    Interrupts& interrupts_;
    Keyboard& keyboard_;
    VideoBios& video_bios_;
    Vga& vga_;
    const MachineConfig& config_;
    std::string stdout_bytes_;
    int pending_scan_ = -1; // second byte of an extended key for 07h/08h
};

} // namespace pc

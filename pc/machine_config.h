// machine_config.h - what a machine is built with: its pacing, its cards,
// the sound's rate, where DOS's standard output goes, the video ROM's fonts
// and the screen a run starts from. The machine keeps its copy for as long
// as it lives; devices read their part of it from there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/opl_core.h"
#include "pc/text_out.h"

namespace pc {

class Pacer; // scheduler.h

enum class Pacing { fast, real_time };

struct MachineConfig {
    // Real-time pacing needs the host's pacer, which must outlive the
    // machine; without one the clock is not held back.
    Pacing pacing = Pacing::fast;
    Pacer* pacer = nullptr;
    bool adlib = true;
    OplCoreKind opl_core = OplCoreKind::nuked;
    uint32_t audio_rate_hz = 48'000;
    // The AdLib card's synthesis core on a thread of its own (adlib.h):
    // the same samples, a few frames later. For renders; a window's sound
    // keeps its latency without it.
    bool synthesis_thread = false;

    // Standard output: when stdout_is_console, DOS handle 1 is the console
    // device (text goes on the emulated screen and is echoed to console_out
    // as UTF-8, or as the program's bytes with raw_stdout); otherwise
    // handle 1 is a file (DOS redirection), whose bytes go to stdout_file,
    // and the screen stays empty. Bytes to a file are CP437 mapped to UTF-8
    // unless raw_stdout is set. The host provides both writers (empty:
    // none).
    bool stdout_is_console = true;
    TextOut console_out; // host terminal echo
    TextOut stdout_file;
    bool raw_stdout = false;

    // The video ROM's fonts, when not the built-in ones: the 8x8, 8x14 and
    // 8x16 fonts one after the other (rom_fonts.h), e.g. those another PC's
    // BIOS hands out, so that its pictures and ours can be compared. Empty:
    // the built-in fonts.
    std::vector<uint8_t> rom_fonts;

    // What the screen shows when a run starts (Dos::show_prompt): the DOS
    // prompt and the command line that started the program, as
    // "C:\\>INTRO\n". Empty: the blank screen of power-on.
    std::string start_screen;
};

} // namespace pc

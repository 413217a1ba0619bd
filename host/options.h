// options.h - the command line shared by every program's executable.
//
// GNU style: --help, --version, long options with values, clear errors
// (exit status 2). Words that are not options are the DOS command tail,
// handed to the program's argv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace host {

// A point on the virtual clock: seconds ("12.5", "12.5s") or a frame count
// ("f840": when the 840th frame has ended).
struct TimeSpec {
    bool frames = false;
    pc::ticks_t ticks = 0;
    uint64_t frame = 0;
};
std::optional<TimeSpec> parse_time(const std::string& text);

struct KeyEvent {
    uint16_t bios_word;
    TimeSpec at;
};
// "KEY@TIME,KEY@TIME,..."; KEY as pc::key_from_name. Empty on error, with
// the reason in error.
std::optional<std::vector<KeyEvent>> parse_keys(const std::string& script, std::string& error);

struct Screenshot {
    TimeSpec at;
    std::string path;
};

enum class Present { host, machine };

struct RunOptions {
    bool headless = false;
    bool window_available = false; // set by the front end that has a window
    std::vector<KeyEvent> keys;
    std::optional<TimeSpec> until;
    std::vector<Screenshot> screenshots;
    std::string text_dump;
    std::string report;
    std::string trace_io;
    bool trace_memory = false;
    std::string record;
    int record_width = 0, record_height = 0; // --record-size; 0: the frames' 4:3 size
    std::optional<TimeSpec> record_from;
    std::string opl_log;
    bool no_adlib = false;
    pc::OplCoreKind opl = pc::OplCoreKind::nuked;
    uint32_t audio_rate = 48'000;
    bool raw_stdout = false;
    bool quiet = false;
    std::vector<std::string> dos_args;
    // The screen the program starts from: the DOS prompt and the command
    // line ("C:\\>INTRO ARGS"), the text of --prompt instead, or blank.
    bool no_prompt = false;
    std::optional<std::string> prompt;

    // The window.
    int scale = 0;                      // window size in 320 x 240 steps; 0: fit the desktop
    int window_width = 0, window_height = 0; // --window-size
    bool fullscreen = false;
    bool integer_scaling = false;
    Present present = Present::host;
    bool exit_at_end = false;
    bool no_sound = false;
};

struct ProgramInfo {
    const char* name;    // executable and DOS program name ("intro")
    const char* summary; // one line for --help
    pc::ProgramMain main;
    // What a run with no display renders (optional): the keys (as --keys)
    // and the virtual seconds that run lasts, for the progress bar.
    const char* headless_keys = nullptr;
    double headless_seconds = 0;
};

// The text on the screen when the program starts (pc::MachineConfig's
// start_screen): "C:\\>" and the program's name in capitals with its command
// tail, as the user would have typed it, and a new line; --prompt's text
// instead; nothing with --no-prompt.
std::string start_screen(const RunOptions& options, const ProgramInfo& info);

// Parses argv. Returns nullopt and sets exit_status when the run should
// not go on (0 after --help/--version, 2 on a usage error, message printed).
std::optional<RunOptions> parse_options(int argc, char** argv, const ProgramInfo& info, int& exit_status);

} // namespace host

// options.h - the command line shared by every program's executable.
//
// GNU style: --help, --version, long options each with exactly its one
// value, clear errors (exit status EXIT_USAGE). Words that are not options
// are the DOS command tail, handed to the program's argv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "host/recorder.h"
#include "pc/opl_core.h"
#include "pc/program.h"

namespace host {

// Exit statuses of the runner itself; otherwise a run exits with the
// program's own DOS exit code.
inline constexpr int EXIT_USAGE = 2;          // a command-line error: nothing was run or written
inline constexpr int EXIT_OUTPUT_FAILED = 74; // an output could not be written, or never came
// The program stopped answering (it did not call the machine for the stall
// time of a headless run, or took no break within the grace) and was
// stopped; a program that crashed ends with 128 + the signal (136 for
// SIGFPE, 139 for SIGSEGV), as a shell reports a program killed by it.
// Both come before EXIT_OUTPUT_FAILED.
inline constexpr int EXIT_PROGRAM_STOPPED = 124;
// A headless run whose program has not called the machine for this long
// (wall time) is stopped (--stall-limit).
inline constexpr double DEFAULT_STALL_SECONDS = 10;

// A headless run ends this long (virtual time) after its last scheduled
// event (key, --until, screenshot, --record-from), or after its start when
// it has none, if the program has not ended by then: a Ctrl-Break then.
inline constexpr uint64_t HEADLESS_IDLE_SECONDS = 600;

// The length of a frame where a time given in frames must be placed in
// seconds beforehand (the progress bar, the end of a headless run): the
// 70 Hz of VGA's 400-line timing.
inline constexpr pc::ticks_t NOMINAL_FRAME_TICKS = pc::MASTER_HZ * 1796 / 125'875;

// The latest time a run can be given: the virtual clock counts ticks in 64
// bits (1,293,600 s), and a headless run's end may lie
// HEADLESS_IDLE_SECONDS beyond the last time given.
inline constexpr pc::ticks_t MAX_TIME_TICKS = UINT64_MAX - HEADLESS_IDLE_SECONDS * pc::MASTER_HZ;
inline constexpr uint64_t MAX_TIME_SECONDS = MAX_TIME_TICKS / pc::MASTER_HZ;

// A point on the virtual clock: seconds ("12.5", "12.5s") or a frame count
// ("f840": when the 840th frame has ended), at most MAX_TIME_TICKS (frames
// counted at NOMINAL_FRAME_TICKS).
struct TimeSpec {
    bool frames = false;
    pc::ticks_t ticks = 0;
    uint64_t frame = 0;
};
std::optional<TimeSpec> parse_time(const std::string& text);
// The tick of t; a frame count at NOMINAL_FRAME_TICKS a frame.
pc::ticks_t estimated_ticks(const TimeSpec& t);

struct KeyEvent {
    uint16_t bios_word;
    TimeSpec at;
};
// A host pause in a key script: "hostpause@TIME" holds the machine at
// TIME; the items after it with no time, "hoststep" (one retrace),
// "hostline" (one scan line) and "hostresume", are taken one a hold.
struct ScriptedPause {
    TimeSpec at;
    std::string steps; // 'f' a retrace, 'l' a scan line, 'r' resume
};
// "KEY@TIME,KEY@TIME,..."; KEY as pc::key_from_name; an empty item (two
// commas in a row, a comma at either end) is an error, as is a script with
// no key at all. With pauses, the host pause's items (ScriptedPause) go
// there. Empty on error, with the reason in error.
std::optional<std::vector<KeyEvent>> parse_keys(const std::string& script, std::string& error,
                                                std::vector<ScriptedPause>* pauses = nullptr);

struct Screenshot {
    TimeSpec at;
    std::string path;
};

enum class Present { host, machine };

struct RunOptions {
    bool headless = false;
    bool window_available = false; // set by the front end that has a window
    std::vector<KeyEvent> keys;
    std::vector<ScriptedPause> host_pauses; // --keys' hostpause items
    std::optional<TimeSpec> until;
    std::vector<Screenshot> screenshots;
    std::string text_dump;
    std::string report;
    std::string trace_io;
    bool trace_memory = false;
    std::string record;
    int record_width = 0, record_height = 0; // --record-size; 0: the frames' 4:3 size
    std::optional<TimeSpec> record_from;
    RecordQuality record_quality = RecordQuality::fast; // --record-quality
    Look look = Look::sharp; // --look: the window's, F12's and the recordings' pictures
    std::string opl_log;
    bool no_adlib = false;
    pc::OplCoreKind opl = pc::OplCoreKind::nuked;
    uint32_t audio_rate = 48'000;
    double volume = 1; // --volume: the linear gain of the sound heard and recorded (host/volume.h)
    bool raw_stdout = false;
    // DOS redirection of standard output (--dos-redirect): handle 1 is the
    // host's standard output, not the console, and the screen shows none of it.
    bool dos_redirect = false;
    double stall_seconds = DEFAULT_STALL_SECONDS; // headless; 0: never
    std::vector<uint8_t> rom_fonts; // --rom-fonts: the file's bytes (MachineConfig::rom_fonts)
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
    // What the program makes of its command tail, for --help (nullptr: it
    // ignores it).
    const char* args_help = nullptr;
};

// The text on the screen when the program starts (pc::MachineConfig's
// start_screen): "C:\\>" and the program's name in capitals with its command
// tail, as the user would have typed it, and a new line; --prompt's text
// instead; nothing with --no-prompt.
std::string start_screen(const RunOptions& options, const ProgramInfo& info);

// Parses argv. Returns nullopt and sets exit_status when the run should
// not go on (0 after --help/--version, EXIT_USAGE on a usage error, message
// printed). Two outputs naming one file (by any path, link or hard link)
// are a usage error. Nothing is created on disk here.
std::optional<RunOptions> parse_options(int argc, char** argv, const ProgramInfo& info, int& exit_status);

} // namespace host

#include "host/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/recorder.h"
#include "host/supervisor.h"
#include "host/volume.h"
#include "pc/keyboard.h"
#include "pc/opl_core.h"
#include "pc/rom_fonts.h"

namespace host {

namespace {

constexpr const char* PROJECT_VERSION_TEXT = "0.1.0";

// "640x480": two numbers of up to five digits.
bool parse_size(const std::string& text, int& width, int& height)
{
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    if (w.empty() || h.empty() || w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos || w.size() > 5 || h.size() > 5)
        return false;
    width = std::atoi(w.c_str());
    height = std::atoi(h.c_str());
    return true;
}

// "10", "2.5": seconds as --help shows them.
std::string seconds_text(double seconds)
{
    std::ostringstream out;
    out << seconds;
    return out.str();
}

// "a, b, c" and the last word after `last` (" or ", ", or ").
std::string join_words(const std::vector<std::string>& words, const char* last)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

// --record's help: "FILE.mp4 (H.264 + AAC), ..., or DIR/ (PNG frames and sound.wav)".
std::string record_help()
{
    std::vector<std::string> kinds;
    for (const RecordKindName& k : RECORD_KINDS) {
        std::string kind = *k.extension ? std::string("FILE") + k.extension : std::string("DIR/");
        if (*k.contents) kind += std::string(" (") + k.contents + ")";
        kinds.push_back(kind);
    }
    return "Record the run: " + join_words(kinds, ", or ");
}

// What --record takes, for its message: ".mp4, ..., .gif or a directory ending in /".
std::string record_choices()
{
    std::vector<std::string> kinds;
    for (const RecordKindName& k : RECORD_KINDS)
        kinds.push_back(*k.extension ? std::string(k.extension) : std::string("a directory ending in /"));
    return join_words(kinds, " or ");
}

std::vector<std::string> opl_core_names()
{
    std::vector<std::string> names;
    for (const pc::OplCoreName& c : pc::OPL_CORES) names.push_back(c.name);
    return names;
}

// --opl's help: "nuked (default), mame, ken or woody".
std::string opl_help()
{
    std::vector<std::string> names = opl_core_names();
    names[0] += " (default)";
    return "OPL synthesis core: " + join_words(names, " or ");
}

std::string bad_time(const std::string& text)
{
    return "bad time '" + text + "' (seconds like 12.5 or 12.5s, or frames like f840; at most " +
           std::to_string(MAX_TIME_SECONDS) + " s)";
}

bool has_extension(const std::string& path, const std::string& ext)
{
    if (path.size() <= ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i]) return false;
    return path[path.size() - ext.size() - 1] != '/';
}

// True when a and b name one regular file (or one not made yet): the same
// path once made absolute and tidied ("./r.json" and "r.json"), with the
// symbolic links in what exists of it followed, or one file under two
// names (a hard link). Devices and pipes ("/dev/null") take any number of
// outputs and are never one file here.
bool same_file(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const std::string* p : {&a, &b}) {
        const fs::file_status st = fs::status(*p, ec);
        if (fs::exists(st) && !fs::is_regular_file(st)) return false;
    }
    auto resolved = [](const std::string& path) {
        std::error_code e;
        fs::path full = fs::absolute(path, e);
        if (e) return fs::path(path).lexically_normal();
        fs::path real = fs::weakly_canonical(full, e);
        return e ? full.lexically_normal() : real;
    };
    if (resolved(a) == resolved(b)) return true;
    return fs::equivalent(a, b, ec);
}

// The files a run writes, each with its option; a folder of frames counts
// with the files of its own that a name could meet.
std::vector<std::pair<std::string, std::string>> output_files(const RunOptions& o)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [option, path] : {std::pair<const char*, const std::string*>{"--text-dump", &o.text_dump},
                                       {"--report", &o.report},
                                       {"--trace-io", &o.trace_io},
                                       {"--opl-log", &o.opl_log}})
        if (!path->empty()) files.emplace_back(option, *path);
    if (!o.record.empty()) {
        if (record_kind(o.record) == RecordKind::png_frames) {
            const std::string folder = o.record.back() == '/' ? o.record : o.record + "/";
            files.emplace_back("--record", folder + "sound.wav");
            files.emplace_back("--record", folder + "frames.ffconcat");
        } else {
            files.emplace_back("--record", o.record);
        }
    }
    for (const Screenshot& s : o.screenshots) files.emplace_back("--screenshot", s.path);
    return files;
}

// The command line's words that are read or checked before they become
// part of RunOptions.
struct OptionWords {
    std::string keys_script, until_text, opl_name = pc::OPL_CORES[0].name;
    std::vector<std::string> screenshot_items;
    std::string record_size, window_size, present = "host";
    std::string record_from;
    std::string record_quality = "fast";
    std::string rom_fonts;
    std::string volume_text;
    std::string look = "sharp";
};

// Every option with its help and the choices it takes; the values land in
// o, or in w where they are read afterwards.
void declare_options(CLI::App& app, RunOptions& o, OptionWords& w, const ProgramInfo& info)
{
    // Every option takes exactly its one value: a word after it is the
    // next option or part of the command tail.
    app.add_flag("--headless", o.headless, "No window: fast pacing, output to files");
    app.add_option("--keys", w.keys_script,
                   "Keys on the virtual clock: KEY@TIME,... (TIME 12.5, 12.5s or f840; KEY a character or "
                   "esc enter space tab backspace up down left right home end pgup pgdn ins del f1..f12 ctrl-break pause; "
                   "hostpause@TIME holds the whole machine there, and the items hoststep (a retrace), hostline (a scan "
                   "line), hostresume after it, with no time, are taken one at each hold)");
    app.add_option("--until", w.until_text, "A Ctrl-Break at TIME if the program is still running");
    app.add_option("--screenshot", w.screenshot_items, "TIME:FILE.png: save the frame on screen at TIME (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option("--text-dump", o.text_dump,
                   "Write the text screen at program end to FILE (UTF-8); with --dos-redirect the program's "
                   "text goes to standard output, not the screen, and is not in the dump");
    app.add_option("--report", o.report, "Write a JSON report at exit to FILE");
    app.add_option("--trace-io", o.trace_io, "Write the bus trace (port accesses) as text to FILE");
    app.add_flag("--trace-memory", o.trace_memory, "With --trace-io: video memory accesses too");
    app.add_option("--record", o.record, record_help());
    app.add_option("--record-from", w.record_from, "TIME: start the recording there (seconds, or fN for a frame)");
    app.add_option("--record-quality", w.record_quality,
                   "fast (default): the quickest encoding that looks like the lossless frames; best: a smaller "
                   "file for more encoding time (an .mp4 about 40 % smaller for about three times the work, a .webm "
                   "17 % smaller for about ten times); the lossless kinds are the same either way")
        ->check(CLI::IsMember({"fast", "best"}));
    app.add_option("--look", w.look,
                   "sharp (default): every pixel a crisp block; crt: the picture as the monitor showed it, scan lines "
                   "following the mode's own lines, a phosphor mask and a little bloom (the window, F12 screenshots "
                   "and every recording)")
        ->check(CLI::IsMember({"sharp", "crt"}));
    app.add_option("--record-size", w.record_size,
                   "WxH: picture size of a recording (default: the frames at 4:3; " + std::to_string(RECORD_MIN_SIDE) +
                       " to " + std::to_string(RECORD_MAX_WIDTH) + " wide, " + std::to_string(RECORD_MIN_SIDE) +
                       " to " + std::to_string(RECORD_MAX_HEIGHT) + " high)");
    app.add_option("--opl-log", o.opl_log, "Write the AdLib register writes to FILE.vgm");
    app.add_option("--scale", o.scale, "Window size in steps of 320x240 (default, and at most: what fits the desktop)")
        ->check(CLI::Range(1, 16));
    app.add_option("--window-size", w.window_size, "WxH: the window's size in pixels");
    app.add_flag("--fullscreen", o.fullscreen, "Start in fullscreen (Alt+Enter or F11 toggles)");
    app.add_flag("--integer-scaling", o.integer_scaling,
                 "Every line of the mode the same whole number of rows, each a plain copy (the shape stays 4:3)");
    app.add_option("--present", w.present,
                   "host: show the newest frame at each refresh of the display (default); machine: show every "
                   "frame as the machine makes it, at its own 70 Hz")
        ->check(CLI::IsMember({"host", "machine"}));
    app.add_flag("--exit-at-end", o.exit_at_end, "Close the window as soon as the program ends");
    app.add_option("--volume", w.volume_text,
                   "The sound's level in the window and in recordings: dB (-6, -6dB; " +
                       std::to_string(int(VOLUME_MIN_DB)) + " to +" + std::to_string(int(VOLUME_MAX_DB)) +
                       ") or percent (50%, 0% silence); default 0 dB; above 0 dB a limiter keeps every sample "
                       "unclipped");
    app.add_flag("--no-sound", o.no_sound, "No sound output (the card is still there)");
    app.add_flag("--no-adlib", o.no_adlib, "Build the machine without an AdLib card");
    app.add_option("--opl", w.opl_name, opl_help())->check(CLI::IsMember(opl_core_names()));
    app.add_option("--audio-rate", o.audio_rate, "Output sample rate in Hz (default 48000)")->check(CLI::Range(8000, 192000));
    app.add_flag("--raw-stdout", o.raw_stdout, "Redirected standard output gets the program's bytes unmapped (CP437)");
    app.add_flag("--dos-redirect", o.dos_redirect,
                 "Standard output redirected as under DOS (INTRO > FILE): the program's text goes to the host's "
                 "standard output only, and the screen shows none of it");
    app.add_option("--stall-limit", o.stall_seconds,
                   "A headless run whose program has not called the machine for this long (wall time) "
                   "is stopped, its outputs finished (default " + seconds_text(DEFAULT_STALL_SECONDS) + "; 0: never)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 86'400.0));
    app.add_option("--rom-fonts", w.rom_fonts,
                   "The video ROM's 8x8, 8x14 and 8x16 fonts from FILE (9,728 bytes), e.g. another PC's, to compare pictures");
    app.add_flag("--no-prompt", o.no_prompt, "Start from a blank screen, not from the DOS prompt");
    app.add_option("--prompt", o.prompt,
                   "TEXT: the screen the program starts from shows TEXT (a newline starts a line) instead of "
                   "the prompt and the command line, C:\\>NAME ARGS")
        ->excludes("--no-prompt");
    app.add_flag("-q,--quiet", o.quiet, "No progress or file messages on the terminal");
    app.add_option("args", o.dos_args,
                   info.args_help ? std::string("DOS command tail: ") + info.args_help
                                  : std::string("DOS command tail (the program ignores it)"));
    app.footer(
        "Keys in the window: F11 or Alt+Enter toggle fullscreen; F12 saves a screenshot (" + std::string(info.name) +
        "-0001.png, ... in the current directory, at 4:3); Shift+F11 / Shift+F12 turn the sound 3 dB down / up; "
        "Pause holds the program in the keyboard BIOS until the next key; Menu or Ctrl+F11 pauses the whole machine "
        "(then Space or Right: one retrace, Down: one scan line); Ctrl-C, Ctrl-Break and closing the window are a "
        "Ctrl-Break for the program; after its end any key closes the window.\n"
        "A headless run ends " + std::to_string(HEADLESS_IDLE_SECONDS) +
        " s of virtual time after its last key, --until, screenshot or --record-from (" +
        std::to_string(HEADLESS_IDLE_SECONDS) +
        " s after the start when none is given) with a Ctrl-Break, if the program has not ended by then.\n"
        "Exit status: the program's own DOS exit code; " + std::to_string(EXIT_USAGE) +
        " for a command-line error (nothing is run or written); " + std::to_string(EXIT_OUTPUT_FAILED) +
        " when an output could not be written or never came (a file asked for, a screenshot or recording past "
        "the program's end, standard output closed), whatever the program's code; " +
        std::to_string(EXIT_PROGRAM_STOPPED) +
        " when the program stopped answering (no call of the machine for --stall-limit headless, or a Ctrl-Break "
        "not taken within " + seconds_text(Supervisor::BREAK_GRACE_SECONDS) + " s" +
        ") and was stopped; 128 + the signal when the program crashed (136 SIGFPE, 139 SIGSEGV); these two before " +
        std::to_string(EXIT_OUTPUT_FAILED) + ". Either way every output is finished where the program stopped.");
}

// The words read and checked into o: "" when all are good, else the
// message for the first that is not.
std::string read_words(const CLI::App& app, const OptionWords& w, RunOptions& o)
{
    // An option given an empty value names nothing: an error, not absent.
    const std::pair<const char*, const std::string*> valued[] = {
        {"--keys", &w.keys_script},        {"--until", &w.until_text},        {"--text-dump", &o.text_dump},
        {"--report", &o.report},           {"--trace-io", &o.trace_io},       {"--record", &o.record},
        {"--record-from", &w.record_from}, {"--record-size", &w.record_size}, {"--opl-log", &o.opl_log},
        {"--window-size", &w.window_size}, {"--rom-fonts", &w.rom_fonts},
    };
    // An empty --prompt would be a blank screen: that is --no-prompt.
    if (o.prompt && o.prompt->empty()) return "--prompt: an empty value (--no-prompt starts from a blank screen)";
    for (const auto& [name, value] : valued)
        if (app.count(name) > 0 && value->empty()) return std::string(name) + ": an empty value";
    for (const std::string& item : w.screenshot_items)
        if (item.empty()) return "--screenshot: an empty value";

    if (!w.keys_script.empty()) {
        std::string error;
        auto keys = parse_keys(w.keys_script, error, &o.host_pauses);
        if (!keys) return "--keys: " + error;
        o.keys = *keys;
    }
    if (!w.until_text.empty()) {
        o.until = parse_time(w.until_text);
        if (!o.until) return "--until: " + bad_time(w.until_text);
    }
    for (const std::string& item : w.screenshot_items) {
        const auto colon = item.find(':');
        if (colon == std::string::npos || colon + 1 >= item.size())
            return "--screenshot: expected TIME:FILE.png, got '" + item + "'";
        const auto when = parse_time(item.substr(0, colon));
        if (!when) return "--screenshot: " + bad_time(item.substr(0, colon));
        const std::string path = item.substr(colon + 1);
        if (!has_extension(path, ".png"))
            return "--screenshot: screenshots are PNG files: use TIME:FILE.png, got '" + path + "'";
        o.screenshots.push_back(Screenshot{*when, path});
    }
    if (!w.volume_text.empty()) {
        const auto gain = parse_volume(w.volume_text);
        if (!gain)
            return "--volume: expected dB (" + std::to_string(int(VOLUME_MIN_DB)) + " to +" +
                   std::to_string(int(VOLUME_MAX_DB)) + ", e.g. -6dB) or a percentage (e.g. 50%), got '" +
                   w.volume_text + "'";
        o.volume = *gain;
    }
    if (w.record_quality == "best") o.record_quality = RecordQuality::best;
    if (w.look == "crt") o.look = Look::crt;
    pc::parse_opl_core(w.opl_name.c_str(), o.opl); // one of the names: the option checks it
    if (!o.record.empty() && !record_kind(o.record))
        return "--record: unsupported file type '" + o.record + "' (use " + record_choices() + ")";
    if (!w.record_size.empty()) {
        std::string error;
        if (!parse_size(w.record_size, o.record_width, o.record_height))
            return "--record-size: expected WxH, got '" + w.record_size + "'";
        if (!check_record_size({o.record_width, o.record_height}, error)) return "--record-size: " + error;
    }
    if (!o.record.empty()) {
        std::string error;
        if (!check_record_audio_rate(*record_kind(o.record), o.audio_rate, error)) return "--audio-rate: " + error;
    }
    if (!w.window_size.empty() &&
        (!parse_size(w.window_size, o.window_width, o.window_height) || o.window_width < 16 || o.window_height < 16 ||
         o.window_width > 7680 || o.window_height > 7680))
        return "--window-size: expected WxH, 16 to 7680 each, got '" + w.window_size + "'";
    if (!o.opl_log.empty()) {
        if (!has_extension(o.opl_log, ".vgm")) return "--opl-log: the log is a VGM file: use FILE.vgm";
        if (o.no_adlib) return "--opl-log: the machine has no AdLib card (--no-adlib)";
    }
    if (!w.record_from.empty()) {
        o.record_from = parse_time(w.record_from);
        if (!o.record_from) return "--record-from: " + bad_time(w.record_from);
    }
    // Two outputs in one file: the one written last would be all it holds.
    const auto files = output_files(o);
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (same_file(files[i].second, files[j].second))
                return files[i].first + " and " + files[j].first + " name one file ('" + files[i].second + "', '" +
                       files[j].second + "'): each output needs a file of its own";
    if (!w.rom_fonts.empty()) {
        std::ifstream in(w.rom_fonts, std::ios::binary);
        if (!in) return "--rom-fonts: cannot read '" + w.rom_fonts + "'";
        o.rom_fonts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (o.rom_fonts.size() != static_cast<size_t>(pc::ROM_FONTS_BYTES))
            return "--rom-fonts: '" + w.rom_fonts + "' has " + std::to_string(o.rom_fonts.size()) +
                   " bytes, not the " + std::to_string(pc::ROM_FONTS_BYTES) + " of the 8x8, 8x14 and 8x16 fonts";
    }
    o.present = w.present == "machine" ? Present::machine : Present::host;
    return "";
}

} // namespace

std::optional<TimeSpec> parse_time(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    // Longer digit strings than these cannot be in range (and would
    // overflow the conversions below).
    constexpr size_t MAX_DIGITS = 19;
    TimeSpec t;
    if (text[0] == 'f') {
        const std::string digits = text.substr(1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        if (digits.size() > MAX_DIGITS) return std::nullopt;
        t.frames = true;
        t.frame = std::strtoull(digits.c_str(), nullptr, 10);
        if (t.frame > MAX_TIME_TICKS / NOMINAL_FRAME_TICKS) return std::nullopt;
        return t;
    }
    std::string number = text;
    if (number.back() == 's') number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    if (number.find('.') != number.rfind('.')) return std::nullopt;
    // Decimal seconds to ticks exactly: the integer part and up to twelve
    // fraction digits, no floating point.
    const auto dot = number.find('.');
    const std::string whole = number.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : number.substr(dot + 1);
    if (whole.empty() && frac.empty()) return std::nullopt;
    if (whole.size() > MAX_DIGITS) return std::nullopt;
    if (frac.size() > 12) frac.resize(12);
    const uint64_t seconds = whole.empty() ? 0 : std::strtoull(whole.c_str(), nullptr, 10);
    uint64_t frac_value = frac.empty() ? 0 : std::strtoull(frac.c_str(), nullptr, 10);
    uint64_t scale = 1;
    for (size_t i = 0; i < frac.size(); ++i) scale *= 10;
    const pc::wide_t ticks = static_cast<pc::wide_t>(seconds) * pc::MASTER_HZ +
                             static_cast<pc::wide_t>(frac_value) * pc::MASTER_HZ / scale;
    if (ticks > MAX_TIME_TICKS) return std::nullopt;
    t.ticks = static_cast<pc::ticks_t>(ticks);
    return t;
}

pc::ticks_t estimated_ticks(const TimeSpec& t)
{
    return t.frames ? t.frame * NOMINAL_FRAME_TICKS : t.ticks;
}

std::optional<std::vector<KeyEvent>> parse_keys(const std::string& script, std::string& error,
                                                std::vector<ScriptedPause>* pauses)
{
    std::vector<KeyEvent> keys;
    bool resumed = true; // no host pause to take steps
    // Every item between commas is a key: an empty one (",,", a comma at
    // either end) is a slip, not a key left out.
    for (size_t from = 0; !script.empty() && from <= script.size();) {
        const size_t comma = std::min(script.find(',', from), script.size());
        const std::string item = script.substr(from, comma - from);
        from = comma + 1;
        if (item.empty()) {
            error = "an empty item in '" + script + "' (KEY@TIME,KEY@TIME,...)";
            return std::nullopt;
        }
        if (pauses && (item == "hoststep" || item == "hostline" || item == "hostresume")) {
            if (resumed) {
                error = "'" + item + "' follows no hostpause@TIME";
                return std::nullopt;
            }
            pauses->back().steps += item == "hoststep" ? 'f' : item == "hostline" ? 'l' : 'r';
            resumed = item == "hostresume";
            continue;
        }
        // The key may itself be '@' or ',' only as a named key; split at the
        // last '@'.
        const auto at = item.rfind('@');
        if (at == std::string::npos || at == 0) {
            error = "key '" + item + "' needs a time: KEY@TIME";
            return std::nullopt;
        }
        const std::string name = item.substr(0, at);
        if (pauses && name == "hostpause") {
            const auto when = parse_time(item.substr(at + 1));
            if (!when) {
                error = bad_time(item.substr(at + 1));
                return std::nullopt;
            }
            pauses->push_back(ScriptedPause{*when, ""});
            resumed = false;
            continue;
        }
        const auto word = pc::key_from_name(name);
        if (!word) {
            error = "unknown key '" + name + "'";
            return std::nullopt;
        }
        const auto when = parse_time(item.substr(at + 1));
        if (!when) {
            error = bad_time(item.substr(at + 1));
            return std::nullopt;
        }
        keys.push_back(KeyEvent{*word, *when});
    }
    if (keys.empty() && (!pauses || pauses->empty())) {
        error = "no key in '" + script + "' (KEY@TIME,...)";
        return std::nullopt;
    }
    return keys;
}

std::string start_screen(const RunOptions& o, const ProgramInfo& info)
{
    if (o.no_prompt) return {};
    if (o.prompt) return *o.prompt;
    std::string text = "C:\\>";
    for (const char* c = info.name; *c; ++c)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    for (const std::string& word : o.dos_args) text += " " + word;
    return text + "\n";
}

std::optional<RunOptions> parse_options(int argc, char** argv, const ProgramInfo& info, int& exit_status)
{
    RunOptions o;
    OptionWords words;
    CLI::App app{std::string(info.summary), info.name};
    app.set_version_flag("--version", std::string(info.name) + " " + PROJECT_VERSION_TEXT);
    app.allow_extras(false);
    app.positionals_at_end(false);
    declare_options(app, o, words, info);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        exit_status = app.exit(e);
        if (exit_status != 0) exit_status = EXIT_USAGE;
        return std::nullopt;
    }
    const std::string error = read_words(app, words, o);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", info.name, error.c_str());
        exit_status = EXIT_USAGE;
        return std::nullopt;
    }
    return o;
}

} // namespace host

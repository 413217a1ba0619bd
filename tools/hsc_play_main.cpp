// hsc_play - a quick listen: a module or a sheet played by the program
// side's player on the machine's AdLib card, with the OPL core chosen by
// --opl: in a window with sound, or straight into a WAV file.
//
//   hsc_play TUNE.txt|TUNE.hsc [OUT.wav] [the options of every program]
//
// TUNE.txt is a sheet (docs/your-own-music.md), anything else a module.
// With OUT.wav the run is headless and recorded there (--headless --record
// OUT.wav); the other options are the runner's (--opl, --until, --help
// ...). The song plays once: up to where it first ends (its end mark, an
// order jump or a Dx jump, or position 49's end), then its last notes ring
// for two seconds; a key ends it sooner. Exit status 0; 1 for
// a tune the player cannot play (the faults on standard error, as
// hsc_from_text gives them) or a file that cannot be read; the runner's
// statuses otherwise (host/runner.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/runner.h"
#include "hsc_play.h"
#include "hsc_sheet.h"

namespace {

constexpr double TIMER_HZ = 1'193'182.0 / 65'536.0;

bool ends_with(const std::string& s, const char* suffix)
{
    const std::string t = suffix;
    return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    host::ProgramInfo info{"hsc_play", "A quick listen: a module or a sheet (TUNE.txt) through the AdLib card",
                           hsc_play_main};
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: hsc_play TUNE.txt|TUNE.hsc [OUT.wav] [options]\n");
        if (argc < 2) return host::EXIT_USAGE;
        return host::run_program(argc, argv, info); // --help, --version: the options of every program
    }
    static std::vector<uint8_t> module;
    std::vector<std::string> messages;
    const bool ok = sheet::load_tune(argv[1], module, messages);
    for (const std::string& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
    if (!ok) return 1;
    play_module = module.data();
    play_module_bytes = static_cast<uint32_t>(module.size());
    play_song_ticks = sheet::song_ticks(module);
    info.headless_seconds = (play_song_ticks + PLAY_RELEASE_TICKS) / TIMER_HZ;

    std::vector<char*> args = {argv[0]};
    int next = 2;
    static char headless[] = "--headless", record[] = "--record";
    if (argc > 2 && ends_with(argv[2], ".wav")) {
        args.insert(args.end(), {headless, record, argv[2]});
        next = 3;
    }
    args.insert(args.end(), argv + next, argv + argc);
    return host::run_program(static_cast<int>(args.size()), args.data(), info);
}

// The headless runner end to end: every run ends, the last screen is
// recorded, outputs that cannot be written or never come are said and give
// status 74 while the program's own exit code is kept otherwise, a closed
// standard output is an output failure, the report's modes, the progress
// bar of a run by the program's own script, and every program's script
// ending it soon.
#include "host/runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_harness.h"
#include "dos.h"
#include "hw.h"

namespace {

using host_test::TempDir;

nlohmann::json read_json(const std::string& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(dir)) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// A program that never ends by itself and never waits for a key: it polls
// the keyboard once a frame, as a demo effect does, and drops what it reads.
int keyboard_poller(int, char**)
{
    for (;;) {
        while (inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE) {}
        while (!(inb(INPUT_STATUS_1) & STATUS1_VERTICAL_RETRACE)) {}
        if (key_waiting()) key_read();
    }
}

// Whatever the program does, a headless run ends 600 s of virtual time
// after the last thing scheduled for it (from the start when nothing is).
TEST(Runner, EveryHeadlessRunEnds)
{
    const host::ProgramInfo poller{"poller", "polls the keyboard forever", keyboard_poller};
    struct Case {
        const char* what;
        std::vector<host::KeyEvent> keys;
        std::vector<host::Screenshot> screenshots;
        double end_seconds;
    };
    const uint16_t a = 'a';
    const Case cases[] = {
        {"nothing scheduled", {}, {}, 600},
        {"a key at 1 s", {{a, {false, pc::MASTER_HZ, 0}}}, {}, 601},
        {"keys at 1 s and at frame 700", {{a, {false, pc::MASTER_HZ, 0}}, {a, {true, 0, 700}}}, {},
         600 + 700 * 1796.0 / 125'875},
        {"a screenshot at 5 s", {}, {{{false, 5 * pc::MASTER_HZ, 0}, "shot.png"}}, 605},
    };
    for (const Case& c : cases) {
        TempDir dir;
        host::RunOptions o;
        o.headless = true;
        o.quiet = true;
        o.keys = c.keys;
        o.screenshots = c.screenshots;
        for (host::Screenshot& s : o.screenshots) s.path = dir / s.path;
        o.report = dir / "report.json";
        EXPECT_EQ(host::run_headless(o, poller), 0) << c.what; // a break with no handler: exit code 0
        const auto report = read_json(dir / "report.json");
        ASSERT_FALSE(report.is_discarded()) << c.what;
        EXPECT_EQ(report["ended_by"], "break") << c.what;
        // The break is seen at the program's next access, within a frame.
        EXPECT_GE(report["virtual_seconds"].get<double>(), c.end_seconds) << c.what;
        EXPECT_LT(report["virtual_seconds"].get<double>(), c.end_seconds + 0.1) << c.what;
    }
}

// Pixels brighter than the dark grey of a text screen's background, in
// rows [first, last) of a picture.
int bright_pixels(const std::vector<uint32_t>& pixels, int width, int first, int last)
{
    int n = 0;
    for (int y = first; y < last; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 0x40) ++n;
        }
    return n;
}

// A program that ends without waiting for another retrace still has its
// last screen recorded: the intro broken during the scroller (its handler
// returns to a blank text screen), the gallery after Esc (a line of text
// on it) and the gallery refusing its argument (the usage line, before any
// retrace at all).
TEST(Runner, TheLastScreenIsRecorded)
{
    struct Case {
        const char* program;
        const char* args;
        bool text_on_top; // the first two text lines hold text
    };
    const Case cases[] = {
        {"intro", "--until 7 --record-from 6.8", false},
        {"gallery", "--keys esc@1", true},
        {"gallery", "9", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // On a terminal (script(1)) standard output is the console: what the
        // program prints goes on the emulated screen.
        const auto r = host_test::run("cd '" + dir.path() + "' && script -qec \"'" + host_test::binary(c.program) +
                                      "' --headless -q --record frames/ " + c.args + "\" /dev/null");
        std::vector<std::string> pngs;
        for (const std::string& name : files_in(dir / "frames"))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") pngs.push_back(name);
        ASSERT_FALSE(pngs.empty()) << c.program << " " << c.args << ": no frame recorded: " << r.output;
        int width = 0, height = 0;
        const std::vector<uint32_t> last = host_test::read_png(dir / ("frames/" + pngs.back()), width, height);
        ASSERT_GT(width, 0) << pngs.back();
        // Everything below the first two text lines (the DOS prompt the run
        // starts from, and the program's line) is black, the cursor aside
        // (two scan lines of its cell); the lines hold text or not.
        const int line = height * 2 / 25;
        EXPECT_LT(bright_pixels(last, width, line, height), width / 4) << c.program << " " << c.args;
        if (c.text_on_top) EXPECT_GT(bright_pixels(last, width, 0, line), width) << c.program << " " << c.args;
        else EXPECT_LT(bright_pixels(last, width, 0, line), width / 4) << c.program << " " << c.args;
    }
}

// A user's redirection of standard output does not change the picture: the
// intro's exit panel is on the screen (in the text dump) and its text is
// copied to the file, in lines ending in LF. DOS redirection, asked for by
// name, sends the text to the file only, and the screen stays empty.
TEST(Runner, ARedirectedStandardOutputKeepsThePanelOnTheScreen)
{
    struct Case {
        const char* args;
        bool on_screen;
    };
    const Case cases[] = {{"", true}, {"--dos-redirect", false}};
    for (const Case& c : cases) {
        TempDir dir;
        const auto r = host_test::run("'" + host_test::binary("intro") + "' --headless -q --keys esc@2 --text-dump '" +
                                      (dir / "screen.txt") + "' " + c.args + " > '" + (dir / "out.txt") + "'");
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.output;
        std::ifstream screen_file(dir / "screen.txt"), out_file(dir / "out.txt");
        const std::string screen((std::istreambuf_iterator<char>(screen_file)), std::istreambuf_iterator<char>());
        const std::string out((std::istreambuf_iterator<char>(out_file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(screen.find("Intro By") != std::string::npos, c.on_screen) << c.args << ":\n" << screen;
        EXPECT_NE(out.find("Intro By"), std::string::npos) << c.args << ":\n" << out;
        EXPECT_EQ(out.find('\r'), std::string::npos) << c.args;
    }
}

// Outputs asked for and not made: each is said, leaves no file, and the
// run's status is 74 whatever the program's own; with every output made
// the program's exit code stands (the intro's 1 after the --until break).
TEST(Runner, OutputsThatFailOrNeverComeAreSaidAndGiveStatus74)
{
    struct Case {
        const char* args;
        int status;
        const char* message;
        const char* files; // what the folder holds afterwards
    };
    const Case cases[] = {
        {"--screenshot 1:early.png --report r.json", 1, "", "early.png r.json"},
        {"--screenshot 99:late.png --screenshot 1:early.png", 74, "late.png: not saved: the run ended at", "early.png"},
        {"--screenshot 1:early.png --screenshot f9999:late.png", 74, "before frame 9999", "early.png"},
        {"--report /dev/full", 74, "--report: cannot write /dev/full", ""},
        {"--text-dump /dev/full", 74, "--text-dump: cannot write /dev/full", ""},
        {"--trace-io /dev/full", 74, "--trace-io: cannot write /dev/full", ""},
        // Opened before the run: a name that cannot be made stops it at
        // once, and the outputs opened before it leave nothing.
        {"--trace-io t.txt --text-dump no/such/dir/d.txt", 74, "cannot create no/such/dir/d.txt", ""},
        {"--trace-io t.txt --opl-log no/such/dir/m.vgm", 74, "--opl-log", ""},
        {"--trace-io t.txt --record no/such/dir/r.mp4", 74, "--record", ""},
        // A recording that never started holds nothing: no file.
        {"--record-from 99 --record late.mkv --report r.json", 74, "--record", "r.json"},
        {"--record-from 99 --record late.gif", 74, "--record", ""},
        {"--record-from 99 --record late/", 74, "--record", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto r = host_test::run("cd '" + dir.path() + "' && '" + host_test::binary("intro") +
                                      "' --headless --until 2 -q " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
        EXPECT_EQ(joined(files_in(dir.path())), c.files) << c.args;
    }
}

// A screenshot due after the program's end but before its last screen
// comes is taken from that screen: the intro's own script ends the program
// just before 170.700 s and its last screen, in text mode, at 170.703 s
// (blank here: with standard output redirected the panel goes to the file).
TEST(Runner, AScreenshotDueBeforeTheLastScreenIsTakenFromIt)
{
    TempDir dir;
    const auto r = host_test::run("cd '" + dir.path() + "' && '" + host_test::binary("intro") +
                                  "' --headless -q --screenshot 170.7:panel.png");
    EXPECT_EQ(r.status, 0) << r.output;
    int width = 0, height = 0;
    host_test::read_png(dir / "panel.png", width, height);
    EXPECT_EQ(width, 720) << r.output;
    EXPECT_EQ(height, 400) << r.output;
}

// A screenshot of a program that races the beam is the frame on screen at
// its time as the beam drew it: one of a recording's frames,
// with the raster bars (DAC entry 0 changed down the picture) in its left
// column. Armed mid-frame, it was once drawn whole from the state at the
// retrace: one colour down the column, a picture no recorded frame shows.
TEST(Runner, AScreenshotOfARasterProgramIsTheRecordedFrameWithItsBars)
{
    TempDir dir;
    // Two runs: a recording in the same run would have every frame drawn.
    const std::string program = "cd '" + dir.path() + "' && '" + host_test::binary("rasterbars") + "' --headless -q";
    const auto r = host_test::run(program + " --until 2.1 --screenshot 2.0:shot.png");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto recording = host_test::run(program + " --until 2.1 --record frames/ --record-size 320x400");
    ASSERT_EQ(recording.status, 0) << recording.output;
    int width = 0, height = 0;
    const std::vector<uint32_t> shot = host_test::read_png(dir / "shot.png", width, height);
    ASSERT_EQ(width, 320) << r.output;
    ASSERT_EQ(height, 400) << r.output;
    std::vector<uint32_t> column;
    for (int y = 0; y < height; ++y) column.push_back(shot[static_cast<size_t>(y) * 320]);
    std::sort(column.begin(), column.end());
    EXPECT_GT(std::unique(column.begin(), column.end()) - column.begin(), 50);
    // The recorded frames around 2.0 s (140 frames of 70 Hz).
    bool recorded = false;
    for (int n = 137; n <= 143 && !recorded; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame_%06d.png", n);
        int w = 0, h = 0;
        recorded = host_test::read_png(dir / name, w, h) == shot;
    }
    EXPECT_TRUE(recorded);
}

// A machine without a card records silence, and the message says why.
TEST(Runner, ARecordingWithoutACardSaysItIsSilence)
{
    TempDir dir;
    const auto r = host_test::run("cd '" + dir.path() + "' && { '" + host_test::binary("intro") +
                                  "' --headless --no-adlib --until 1 --record run.wav > /dev/null; }");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("recorded run.wav (1.0 s; the machine has no sound card: the sound is silence)"),
              std::string::npos)
        << r.output;
}

// With no display the run renders itself headless to PROGRAM.mp4 in the
// current folder; where that cannot be made, it says so before emulating
// anything (a full run first would end with the intro's status, not 74).
TEST(Runner, TheNoDisplayRenderFailsAtOnceWhereItCannotWrite)
{
    const auto r = host_test::run("cd /proc && { env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER= '" +
                                  host_test::binary("intro") + "' < /dev/null > /dev/null; }");
    EXPECT_EQ(r.status, host::EXIT_OUTPUT_FAILED) << r.output;
    EXPECT_NE(r.output.find("rendering headless to intro.mp4"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("intro: --record: "), std::string::npos) << r.output;
}

// A standard output with nobody reading (intro | true) is an output error,
// not the end of the run: the recording and the report are still written,
// and the status is 74.
TEST(Runner, AClosedStandardOutputIsAnOutputFailure)
{
    TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]); // the reader is gone before the first write
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        const std::string exe = host_test::binary("intro");
        const std::string wav = dir / "run.wav", report = dir / "report.json";
        // Esc at 4 s: the intro prints its exit panel a few seconds later.
        execl(exe.c_str(), exe.c_str(), "--headless", "--keys", "esc@4", "--record", wav.c_str(), "--report",
              report.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), host::EXIT_OUTPUT_FAILED);
    const auto report = read_json(dir / "report.json");
    ASSERT_FALSE(report.is_discarded()) << "no report";
    EXPECT_EQ(report["exit_code"], 0);
    EXPECT_EQ(report["status"], host::EXIT_OUTPUT_FAILED);
    EXPECT_NE(report["output_failure"].get<std::string>().find("Broken pipe"), std::string::npos);
    // The recording was finished: every sample of the run.
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(dir / "run.wav") - 44) / 2,
                report["virtual_seconds"].get<double>() * 48'000, 2);
}

// The report lists each refresh rate the run showed with its frames, and
// refresh_hz is the one it showed most: the gallery's 320 x 240 mode runs
// at 60 Hz between a few text-mode frames at 70 Hz.
TEST(Runner, TheReportGivesEachRefreshWithItsFrames)
{
    TempDir dir;
    const auto r = host_test::run("'" + host_test::binary("gallery") + "' 4 --headless --until 5 -q --report '" +
                                  (dir / "report.json") + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto report = read_json(dir / "report.json");
    ASSERT_FALSE(report.is_discarded());
    ASSERT_TRUE(report["modes"].is_array()) << "no modes in the report";
    uint64_t frames = 0;
    double seconds = 0;
    for (const auto& mode : report["modes"]) {
        frames += mode["frames"].get<uint64_t>();
        seconds += mode["frames"].get<double>() / mode["refresh_hz"].get<double>();
    }
    ASSERT_GE(report["modes"].size(), 2u);
    EXPECT_EQ(frames, report["frames"].get<uint64_t>());
    EXPECT_NEAR(seconds, report["virtual_seconds"].get<double>(), 0.05);
    EXPECT_NEAR(report["refresh_hz"].get<double>(), 59.7, 0.1); // 25.175 MHz / (800 x 527)
}

// The program's own script (the intro's whole run with one scroller pass)
// shows a progress bar on a terminal towards its known length, and ends
// with the intro's 0.
TEST(Runner, ARunByTheProgramsOwnScriptShowsProgress)
{
    TempDir dir;
    // script(1) gives the run a terminal.
    const auto r = host_test::run("cd '" + dir.path() + "' && script -qec \"'" + host_test::binary("intro") +
                                  "' --headless --record run.wav > /dev/null\" /dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("/ 170.7 s"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("recorded run.wav"), std::string::npos) << r.output;
}

// Every program of the project has a script of its own for a run with no
// display, so that such a run (or --headless without keys) shows the
// program and ends by itself in seconds, not at the 600 s limit. (The
// intro's whole pass is the test above.)
TEST(Runner, EveryProgramsOwnScriptEndsTheProgramSoon)
{
    for (const char* program : {"gallery", "demo", "plasma", "starfield", "sinescroll"}) {
        TempDir dir;
        const auto r = host_test::run("'" + host_test::binary(program) + "' --headless -q --report '" +
                                      (dir / "report.json") + "' > /dev/null");
        EXPECT_EQ(r.status, 0) << program << ": " << r.output;
        const auto report = read_json(dir / "report.json");
        ASSERT_FALSE(report.is_discarded()) << program << ": no report";
        EXPECT_EQ(report["ended_by"], "program") << program;
        EXPECT_LT(report["virtual_seconds"].get<double>(), 60) << program;
    }
}

} // namespace

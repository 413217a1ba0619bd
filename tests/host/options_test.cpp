// The command line: what each option takes, what is refused (with its
// message and status), that a refused command line leaves nothing on disk,
// and the start screen (the DOS prompt with the command that started the
// program, --prompt's own text, or a blank screen).
#include "host/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_harness.h"
#include "intro/intro.h"

namespace {

using host_test::TempDir;

const host::ProgramInfo INTRO{"intro", "the intro", intro::main};

struct Parsed {
    std::optional<host::RunOptions> options;
    int status = -1;
};

Parsed parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "intro");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Parsed p;
    p.options = host::parse_options(static_cast<int>(words.size()), argv.data(), INTRO, p.status);
    return p;
}

// Each option takes exactly its one value; the words after it are the DOS
// command tail.
TEST(Options, EachOptionTakesExactlyItsValue)
{
    struct Case {
        std::vector<std::string> args;
        size_t screenshots;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {{"--screenshot", "0.8:g.png", "5"}, 1, {"5"}},
        {{"--screenshot", "1:a.png", "--screenshot", "2:b.PNG", "x", "y"}, 2, {"x", "y"}},
        {{"6", "--keys", "esc@1", "7"}, 0, {"6", "7"}},
        {{"--record", "r.wav", "--until", "3", "tail"}, 0, {"tail"}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.options) << c.args[0] << " ... refused";
        EXPECT_EQ(p.options->screenshots.size(), c.screenshots) << c.args[0];
        EXPECT_EQ(p.options->dos_args, c.tail) << c.args[0];
    }
}

// The latest time a run can be given is accepted, the next second is not:
// the clock would wrap.
TEST(Options, TimesUpToTheClocksRange)
{
    const std::string last = std::to_string(host::MAX_TIME_SECONDS);
    const auto t = host::parse_time(last);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ticks, host::MAX_TIME_SECONDS * pc::MASTER_HZ);
    EXPECT_FALSE(host::parse_time(std::to_string(host::MAX_TIME_SECONDS + 1)));
    EXPECT_FALSE(host::parse_time("99999999999999999999999"));
    EXPECT_TRUE(host::parse_time("f" + std::to_string(host::MAX_TIME_TICKS / host::NOMINAL_FRAME_TICKS)));
    EXPECT_FALSE(host::parse_time("f" + std::to_string(host::MAX_TIME_TICKS / host::NOMINAL_FRAME_TICKS + 1)));
}

// Refused command lines: the message says why, the status is 2, and no
// file is left behind (names are relative to an empty folder).
TEST(Options, RefusedCommandLinesSayWhyAndLeaveNoFile)
{
    struct Case {
        const char* program;
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"intro", "--screenshot 1:shot.jpg", "screenshots are PNG files"},
        {"intro", "--screenshot 1:", "expected TIME:FILE.png"},
        {"intro", "--keys ''", "--keys: an empty value"},
        {"intro", "--keys ,,,", "--keys: an empty item in ',,,'"},
        {"intro", "--keys a@1,", "--keys: an empty item in 'a@1,'"},
        {"intro", "--keys a@1,,b@2", "--keys: an empty item"},
        {"intro", "--keys ,a@1", "--keys: an empty item"},
        {"intro", "--prompt ''", "--prompt: an empty value"},
        {"intro", "--report r.json --text-dump r.json", "--text-dump and --report name one file"},
        {"intro", "--report r.json --trace-io ./r.json", "--report and --trace-io name one file"},
        {"intro", "--report sub/../r.json --record r.json/../r.wav --text-dump r.json", "name one file"},
        {"intro", "--screenshot 1:a.png --screenshot 2:./a.png", "--screenshot and --screenshot name one file"},
        {"intro", "--record frames/ --text-dump frames/sound.wav", "--text-dump and --record name one file"},
        {"intro", "--keys esc", "needs a time"},
        {"intro", "--until ''", "--until: an empty value"},
        {"intro", "--until soon", "--until: bad time 'soon'"},
        {"intro", "--until 1293600", "--until: bad time '1293600'"},
        {"intro", "--keys esc@1293600", "--keys: bad time '1293600'"},
        {"intro", "--screenshot 1293600.5:w.png", "--screenshot: bad time '1293600.5'"},
        {"intro", "--record-from f99999999999999 --record r.wav", "--record-from: bad time"},
        {"intro", "--record ''", "--record: an empty value"},
        {"intro", "--report '' --record r.wav", "--report: an empty value"},
        {"intro", "--record r.avi", "unsupported file type"},
        {"intro", "--opl-log x.txt", "use FILE.vgm"},
        {"intro", "--no-adlib --opl-log x.vgm --record y.wav", "no AdLib card"},
        {"intro", "--record-size 10x10 --record r.mkv", "--record-size: a recording's picture is"},
        {"intro", "--record-size 7680x7680 --record r.mp4", "--record-size: a recording's picture is"},
        {"intro", "--record-size big --record r.mp4", "--record-size: expected WxH"},
        {"intro", "--audio-rate 44101 --record r.mp4", "--audio-rate: an .mp4 recording's AAC sound takes"},
        {"intro", "--window-size 8x8", "--window-size"},
        {"intro", "--rom-fonts /nonexistent/fonts.bin", "--rom-fonts: cannot read"},
        {"intro", "--rom-fonts /dev/null", "not the 9728 of the 8x8, 8x14 and 8x16 fonts"},
        {"intro", "--scale 0", "--scale"},
        {"intro", "--bogus", "--bogus"},
        // The gallery's own argument: its usage line, exit code 2.
        {"gallery", "9", "Usage: GALLERY [MODE]"},
        {"gallery", "abc", "Usage: GALLERY [MODE]"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto r = host_test::run("cd '" + dir.path() + "' && '" + host_test::binary(c.program) +
                                      "' --headless " + c.args);
        EXPECT_EQ(r.status, host::EXIT_USAGE) << c.program << " " << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.program << " " << c.args << ": " << r.output;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.program << " " << c.args << " left a file";
    }
}

// Two names of one existing file (a symbolic or a hard link) are one
// output's file; a device takes any number of outputs.
TEST(Options, EachOutputNeedsAFileOfItsOwn)
{
    TempDir dir;
    std::ofstream(dir / "r.json") << "kept";
    std::filesystem::create_symlink(dir / "r.json", dir / "soft.json");
    std::filesystem::create_hard_link(dir / "r.json", dir / "hard.json");
    const struct {
        std::string other;
        bool refused;
    } cases[] = {
        {dir / "soft.json", true},
        {dir / "hard.json", true},
        {dir / "new.json", false},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const Parsed p = parse({"--report", dir / "r.json", "--text-dump", c.other});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!p.options, c.refused) << c.other << ": " << said;
        if (c.refused) {
            EXPECT_EQ(p.status, host::EXIT_USAGE) << c.other;
        }
    }
    EXPECT_TRUE(parse({"--report", "/dev/null", "--text-dump", "/dev/null", "--trace-io", "/dev/null"}).options);
}

TEST(StartScreen, IsThePromptAndTheCommandLineUnlessAskedOtherwise)
{
    const host::ProgramInfo info{"intro", "test", [](int, char**) { return 0; }};
    struct Case {
        std::vector<std::string> args;
        std::string screen;
    } cases[] = {
        {{}, "C:\\>INTRO\n"},
        {{"--headless", "--", "/s", "5"}, "C:\\>INTRO /s 5\n"},
        {{"--no-prompt"}, ""},
        {{"--prompt", "D:\\BBS>intro"}, "D:\\BBS>intro"},
        {{"--prompt", "C:\\>dir\nC:\\>intro\n"}, "C:\\>dir\nC:\\>intro\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"intro"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        int status = -1;
        const auto options = host::parse_options(static_cast<int>(argv.size()), argv.data(), info, status);
        ASSERT_TRUE(options) << words.back();
        EXPECT_EQ(host::start_screen(*options, info), c.screen) << words.back();
    }
}

TEST(StartScreen, NoPromptAndPromptTogetherAreAUsageError)
{
    const host::ProgramInfo info{"intro", "test", [](int, char**) { return 0; }};
    std::vector<std::string> words{"intro", "--no-prompt", "--prompt", "X"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    int status = -1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host::parse_options(static_cast<int>(argv.size()), argv.data(), info, status));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
}

} // namespace

// The command line's start screen: the DOS prompt with the command that
// started the program, --prompt's own text, or a blank screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"

namespace {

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

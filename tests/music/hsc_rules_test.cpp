// The module rules, held to the table of judged modules
// (broken_modules.txt): for every file the rules, tools/hsc_check and the
// player's start say the same, and the player plays what they take.
#include "music/hsc_rules.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "music/music.h"
#include "pc/machine.h"

namespace {

struct Judged {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message; // hsc_check's words; empty when taken
};

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes column: a base, then OFFSET=HEX or OFFSET=HEX*COUNT edits.
std::vector<uint8_t> make_bytes(const std::string& spec)
{
    std::istringstream words(spec);
    std::string base;
    words >> base;
    std::vector<uint8_t> m;
    if (base == "project") {
        m = read_file(PROJECT_SOURCE_DIR "/music/music.hsc");
    } else if (base.rfind("zeros:", 0) == 0) {
        m.assign(std::stoul(base.substr(6)), 0);
    } else if (base.rfind("random:", 0) == 0) {
        const size_t colon = base.find(':', 7);
        m.resize(std::stoul(base.substr(7, colon - 7)));
        uint32_t x = static_cast<uint32_t>(std::stoul(base.substr(colon + 1)));
        for (uint8_t& b : m) {
            x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
            b = static_cast<uint8_t>(x >> 16);
        }
    }
    for (std::string edit; words >> edit;) {
        const size_t eq = edit.find('='), star = edit.find('*');
        const size_t at = std::stoul(edit.substr(0, eq));
        const auto value = static_cast<uint8_t>(std::stoul(edit.substr(eq + 1, star - eq - 1), nullptr, 16));
        const size_t count = star == std::string::npos ? 1 : std::stoul(edit.substr(star + 1));
        for (size_t i = 0; i < count; ++i) m.at(at + i) = value;
    }
    return m;
}

std::vector<Judged> judged_modules()
{
    std::vector<Judged> table;
    std::ifstream in(PROJECT_SOURCE_DIR "/tests/music/broken_modules.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        table.push_back({trim(line.substr(0, a)), make_bytes(trim(line.substr(a + 1, b - a - 1))),
                         trim(line.substr(b + 1))});
    }
    return table;
}

// hsc_check on the bytes: its exit status and its stderr's first line.
int run_hsc_check(const std::vector<uint8_t>& bytes, std::string& said)
{
    char path[] = "/tmp/hsc_rules_test_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    const std::string command = std::string(PROJECT_BINARY_DIR "/tools/hsc_check ") + path + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    char text[512] = {};
    said = fgets(text, sizeof text, p) ? text : "";
    if (!said.empty() && said.back() == '\n') said.pop_back();
    const int status = pclose(p);
    unlink(path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HscRules, TheRulesHscCheckAndThePlayerAgreeOnEveryJudgedModule)
{
    const std::vector<Judged> table = judged_modules();
    ASSERT_GE(table.size(), 15u);
    for (const Judged& j : table) {
        SCOPED_TRACE(j.name);
        const bool taken = j.message.empty();
        hsc_fault fault{};
        const int16_t code = hsc_check_bytes(j.bytes.data(), static_cast<uint32_t>(j.bytes.size()), &fault);
        EXPECT_EQ(code == HSC_OK, taken);
        EXPECT_EQ(fault.code, code);

        std::string said;
        EXPECT_EQ(run_hsc_check(j.bytes, said), taken ? 0 : 1);
        EXPECT_EQ(said, j.message);

        // The player on a machine: refuses with the same rule, or plays
        // the module for a few seconds.
        pc::Machine m;
        int16_t played = -1, why = -1;
        m.run([&](int, char**) {
            std::vector<uint8_t> block = j.bytes;
            block.resize(std::max<size_t>(block.size(), 1));
            music_detect();
            played = music_play(far_static(block.data(), block.size()), static_cast<uint32_t>(j.bytes.size()));
            why = music_fault;
            for (int i = 0; i < 400 && played; ++i) {
                pc::Machine::current().scheduler().wait_next_event();
                music_poll();
            }
            music_stop();
            return 0;
        });
        EXPECT_EQ(played, taken ? 1 : 0);
        EXPECT_EQ(why, code);
        const std::string text = hsc_fault_text(why);
        if (!taken) {
            EXPECT_EQ(j.message.substr(j.message.size() - std::min(j.message.size(), text.size())), text);
        }
    }
}

} // namespace

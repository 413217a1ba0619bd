// An output's file through its life (open, begin, close, keep, or dropped
// on the way), and work scheduled at a time given in seconds or frames.
#include "host/outputs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("outputs_test." + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(OutputFileTest, APlainFileIsLeftAsItWasOrCompleteNeverCut)
{
    const std::string OLD = "the contents it had before the run";
    enum class End { dropped, closed, kept };
    struct Case {
        const char* name;
        bool existed;
        bool begun;
        End end;
        std::optional<std::string> after; // nullopt: no file
    };
    const Case cases[] = {
        {"new, dropped before writing", false, false, End::dropped, std::nullopt},
        {"old, dropped before writing", true, false, End::dropped, OLD},
        {"new, dropped while writing", false, true, End::dropped, std::nullopt},
        {"old, dropped while writing", true, true, End::dropped, std::nullopt},
        {"new, closed", false, true, End::closed, "new"},
        {"old, closed: only the new bytes", true, true, End::closed, "new"},
        {"new, completed by another writer", false, true, End::kept, "new"},
    };
    for (const Case& c : cases) {
        const fs::path p = dir_ / "out";
        fs::remove(p);
        if (c.existed) std::ofstream(p) << OLD;
        {
            host::OutputFile f;
            std::string error;
            ASSERT_TRUE(f.open(p.string(), error)) << c.name << ": " << error;
            // Opening alone changes nothing yet.
            EXPECT_EQ(contents(p).value_or("(none)"), c.existed ? OLD : "") << c.name;
            if (c.begun) std::fputs("new", f.begin());
            if (c.end == End::closed) {
                EXPECT_TRUE(f.close(error)) << c.name << ": " << error;
            }
            if (c.end == End::kept) {
                std::fflush(f.get());
                f.keep();
            }
        }
        EXPECT_EQ(contents(p), c.after) << c.name;
    }
}

TEST_F(OutputFileTest, AWriteThatFailsIsReportedAndADeviceIsLeftAlone)
{
    {
        host::OutputFile f;
        std::string error;
        ASSERT_TRUE(f.open("/dev/full", error)) << error;
        std::fputs("more than fits", f.begin());
        EXPECT_FALSE(f.close(error));
        EXPECT_NE(error.find("cannot write /dev/full"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::exists("/dev/full"));

    host::OutputFile f;
    std::string error;
    const fs::path p = dir_ / "no such folder" / "out";
    EXPECT_FALSE(f.open(p.string(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(p.parent_path()));
}

TEST(ScheduleAt, WorkRunsAtItsTickOrWhenItsFrameHasEnded)
{
    pc::Machine m;
    constexpr uint64_t FRAME = 5;
    const pc::ticks_t tick = pc::seconds_to_ticks(0.03);
    uint64_t frames_then = 0;
    pc::ticks_t tick_then = 0;
    int done = 0;
    host::schedule_at(m, host::TimeSpec{true, 0, FRAME}, [&] {
        frames_then = m.frames();
        ++done;
    });
    host::schedule_at(m, host::TimeSpec{false, tick, 0}, [&] {
        tick_then = m.now();
        ++done;
    });
    m.run([&](int, char**) {
        while (done < 2) m.scheduler().wait_next_event();
        return 0;
    });
    EXPECT_EQ(frames_then, FRAME);
    EXPECT_EQ(tick_then, tick);
}

} // namespace

// The host pause: a held machine's clock stands still, a step goes on by
// exactly one retrace, a line step to the next scan line's start; and a key
// script pauses and steps a headless run, as its report shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "dos.h"
#include "host/host_pause.h"
#include "host_harness.h"
#include "pc/machine.h"
#include "pc/vga/adapter.h"

namespace {

nlohmann::json read_json(const std::string& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

struct Frames : pc::FrameSink {
    std::atomic<uint64_t> count{0};
    void on_frame(const pc::Frame&) override { ++count; }
};

TEST(HostPause, HoldsTheClockAndStepsOneRetraceOrOneLine)
{
    pc::Machine m;
    Frames frames;
    host::HostPause pause;
    m.add_frame_sink(&frames);
    m.add_frame_sink(&pause);
    pause.attach(&m);

    std::mutex mutex;
    std::condition_variable changed;
    size_t holds_seen = 0;
    pause.on_change([&] {
        std::lock_guard lock(mutex);
        holds_seen = pause.holds().size();
        changed.notify_all();
    });
    const auto wait_for_hold = [&](size_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holds_seen >= n; });
    };

    std::atomic<bool> stop{false};
    std::thread machine([&] {
        m.run([&](int, char**) {
            while (!stop.load()) m.scheduler().wait_until(m.now() + pc::MASTER_HZ / 1000);
            return 0;
        });
    });
    pause.pause();
    wait_for_hold(1);
    const uint64_t frames_held = frames.count.load();
    // Host time passes; the machine's does not.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.count.load(), frames_held);
    pause.step_frame();
    wait_for_hold(2);
    pause.step_frame();
    wait_for_hold(3);
    pause.step_line();
    wait_for_hold(4);
    pause.step_line();
    wait_for_hold(5);
    const auto holds = pause.holds();
    const pc::ticks_t frame = m.vga().frame_ticks(), line = m.vga().line_ticks();
    stop.store(true);
    pause.resume();
    machine.join();

    ASSERT_EQ(holds.size(), 5u);
    for (size_t i = 1; i < 3; ++i) { // each step: the next retrace, one frame's time on
        EXPECT_EQ(holds[i].frame, holds[i - 1].frame + 1) << i;
        EXPECT_EQ(holds[i].ticks, holds[i - 1].ticks + frame) << i;
    }
    EXPECT_EQ(frames.count.load() >= frames_held + 2, true);
    for (size_t i = 3; i < 5; ++i) { // each line step: the next line's start
        EXPECT_EQ(holds[i].frame, holds[2].frame) << i;
        EXPECT_EQ(holds[i].line, (holds[i - 1].line + 1) % m.vga().timing().v_total_lines()) << i;
        EXPECT_LE(holds[i].ticks - holds[i - 1].ticks, line) << i;
    }
}

// --keys pauses a headless run and steps it; the report lists each hold.
TEST(HostPause, AKeyScriptPausesAndSteps)
{
    host_test::TempDir dir;
    const auto r = host_test::run("'" + host_test::binary("intro") +
                                  "' --headless -q --keys hostpause@f40,hoststep,hoststep,hostline,hostresume,esc@3 "
                                  "--report '" + (dir / "report.json") + "'");
    ASSERT_LE(r.status, 1) << r.output;
    const auto report = read_json(dir / "report.json");
    const auto& holds = report["host_pause_holds"];
    ASSERT_EQ(holds.size(), 4u) << report.dump();
    EXPECT_EQ(holds[0]["frame"], 40);
    EXPECT_EQ(holds[1]["frame"], 41);
    EXPECT_EQ(holds[2]["frame"], 42);
    const pc::ticks_t frame = holds[2]["ticks"].get<pc::ticks_t>() - holds[1]["ticks"].get<pc::ticks_t>();
    EXPECT_NEAR(static_cast<double>(pc::MASTER_HZ) / static_cast<double>(frame), 70.086, 0.01);
    EXPECT_EQ(holds[3]["frame"], 42);
    EXPECT_GT(holds[3]["ticks"].get<pc::ticks_t>(), holds[2]["ticks"].get<pc::ticks_t>());

    const auto refused = host_test::run("'" + host_test::binary("intro") + "' --headless --keys hoststep,esc@1");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("follows no hostpause"), std::string::npos) << refused.output;
}

} // namespace

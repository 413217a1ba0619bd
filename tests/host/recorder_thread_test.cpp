// A render with its work on threads (the OPL core beside the emulation,
// the recorder behind a queue) writes the same files as one made on the
// program's thread alone: the lossless kinds byte for byte (WAV, PNG
// frames; MKV packet for packet, its container having a random segment
// id), for a few seconds of the intro (the fade, the mode change, the
// backdrop's fade-in, music).
#include "host/recorder_thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "host/recorder.h"
#include "intro/intro.h"
#include "pc/machine.h"
#include "tests/host/host_harness.h"

namespace {

constexpr double RUN_SECONDS = 5.0;

void render(const std::string& path, bool threads)
{
    pc::MachineConfig cfg;
    cfg.stdout_is_console = false;
    cfg.synthesis_thread = threads;
    pc::Machine m(cfg);
    host::RecordSettings rs;
    rs.path = path;
    rs.kind = *host::record_kind(path);
    rs.size = {320, 240};
    std::string error;
    std::unique_ptr<host::Recorder> recorder = host::make_recorder(rs, error);
    ASSERT_TRUE(recorder) << error;
    if (threads) recorder = host::run_on_thread(std::move(recorder));
    m.add_frame_sink(recorder.get());
    m.add_audio_sink(recorder.get());
    m.schedule(pc::seconds_to_ticks(RUN_SECONDS), [&m] { m.request_break(); });
    m.run(intro::main);
    m.remove_frame_sink(recorder.get());
    m.remove_audio_sink(recorder.get());
    ASSERT_TRUE(recorder->finish(m.now(), error)) << error;
}

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder's files, name and bytes, in name order (or one file's bytes).
std::string contents_of(const std::string& path)
{
    if (!std::filesystem::is_directory(path)) return bytes_of(path);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n.substr(n.rfind('/')) + "\n" + bytes_of(n);
    return all;
}

TEST(RenderThreads, LosslessFilesAreTheSameAsFromOneThread)
{
    host_test::TempDir dir;
    for (const std::string kind : {"wav", "frames", "mkv"}) {
        const std::string one = dir / ("one." + kind), many = dir / ("many." + kind);
        const std::string a = kind == "frames" ? one + "/" : one, b = kind == "frames" ? many + "/" : many;
        render(a, false);
        render(b, true);
        if (kind != "mkv") {
            const std::string expected = contents_of(one);
            ASSERT_GT(expected.size(), 100'000u) << kind;
            EXPECT_TRUE(contents_of(many) == expected) << kind << ": the files differ";
            continue;
        }
        if (!host_test::have("ffmpeg")) GTEST_SKIP() << "ffmpeg (Debian package ffmpeg) is not installed";
        const auto packets = [](const std::string& p) {
            return host_test::run("ffmpeg -v error -i '" + p + "' -map 0 -c copy -f framemd5 -");
        };
        const host_test::CommandResult expected = packets(one);
        ASSERT_EQ(expected.status, 0) << expected.output;
        EXPECT_GT(expected.output.size(), 10'000u);
        EXPECT_EQ(packets(many).output, expected.output);
    }
}

// Frames made up to show the queue's pictures: a band of rows changes
// each frame, anywhere, or none does; the size changes and comes back; a
// 200-line mode's doubled lines under the CRT look (which draws a beam a
// mode line). The machine's side brings an old picture up to the newest by
// the rows changed since, so any row it misses, or a frame's description
// lost on the way, shows in the PNG frames.
void render_made_up(const std::string& path, bool thread)
{
    host::RecordSettings rs;
    rs.path = path;
    rs.kind = host::RecordKind::png_frames;
    rs.size = {128, 96};
    rs.look = host::Look::crt;
    std::string error;
    std::unique_ptr<host::Recorder> recorder = host::make_recorder(rs, error);
    ASSERT_TRUE(recorder) << error;
    if (thread) recorder = host::run_on_thread(std::move(recorder));
    std::mt19937 random(23);
    pc::Frame frame;
    frame.refresh_hz = 70;
    frame.line_repeat = 2;
    const pc::ticks_t step = pc::MASTER_HZ / 70;
    for (int n = 0; n < 240; ++n) {
        const int width = n >= 100 && n < 110 ? 80 : 64, height = width == 80 ? 50 : 40;
        if (width != frame.width) {
            frame.width = width;
            frame.height = height;
            frame.pixels.assign(static_cast<size_t>(width * height), 0x102030u * static_cast<uint32_t>(n));
        }
        frame.number = static_cast<uint64_t>(n);
        frame.time = step * (n + 1);
        if (random() % 4 == 0) {
            frame.changed_first = 1; // none
            frame.changed_last = 0;
        } else {
            frame.changed_first = static_cast<int>(random() % static_cast<unsigned>(height));
            frame.changed_last = std::min(height - 1, frame.changed_first + static_cast<int>(random() % 6));
            for (int y = frame.changed_first; y <= frame.changed_last; ++y)
                for (int x = 0; x < width; ++x)
                    frame.pixels[static_cast<size_t>(y * width + x)] = static_cast<uint32_t>(random()) & 0xffffffu;
        }
        recorder->on_frame(frame);
    }
    ASSERT_TRUE(recorder->finish(step * 241, error)) << error;
}

TEST(RenderThreads, EveryChangedRowAndTheFramesDescriptionReachTheRecorder)
{
    host_test::TempDir dir;
    render_made_up(dir / "one/", false);
    render_made_up(dir / "many/", true);
    const std::string expected = contents_of(dir / "one");
    ASSERT_GT(expected.size(), 100'000u);
    EXPECT_TRUE(contents_of(dir / "many") == expected) << "the frames differ";
}

} // namespace

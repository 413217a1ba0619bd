#include "host/recorder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "host/frame_grid.h"
#include "host/runner.h"
#include "host_harness.h"
#include "intro/intro.h"
#include "pc/clock.h"

namespace {

using host_test::TempDir;

const host::ProgramInfo INTRO{"intro", "the intro", intro::main};

// The intro shows text for its first fade (about 1.9 s) and the backdrop
// from about 2 s; the music starts just before the backdrop fades in.
constexpr double RUN_SECONDS = 4.0;

host::RunOptions recording(const std::string& path, double seconds = RUN_SECONDS)
{
    host::RunOptions o;
    o.headless = true;
    o.quiet = true;
    o.record = path;
    o.until = host::TimeSpec{false, pc::seconds_to_ticks(seconds), 0};
    return o;
}

TEST(FrameRate, IsTheModesRefreshAsAReducedFraction)
{
    // 25.175 MHz dots, 800 a line, 449 lines: 125,875 / 1,796 Hz.
    const host::FrameRate r = host::frame_rate(pc::TICKS_PER_DOT_25 * 800 * 449);
    EXPECT_EQ(r.num, 125'875u);
    EXPECT_EQ(r.den, 1'796u);
    // 28.322 MHz, 900 dots (80 nine-dot characters and the blanking), 449 lines.
    const host::FrameRate text = host::frame_rate(pc::TICKS_PER_DOT_28 * 900 * 449);
    EXPECT_EQ(text.num, 283'220u);
    EXPECT_EQ(text.den, 4'041u);
}

TEST(RecordKind, ComesFromTheName)
{
    TempDir dir;
    EXPECT_EQ(host::record_kind("a.mp4"), host::RecordKind::mp4);
    EXPECT_EQ(host::record_kind("A.MKV"), host::RecordKind::mkv);
    EXPECT_EQ(host::record_kind("x/a.wav"), host::RecordKind::wav);
    EXPECT_EQ(host::record_kind("a.gif"), host::RecordKind::gif);
    EXPECT_EQ(host::record_kind("frames/"), host::RecordKind::png_frames);
    EXPECT_EQ(host::record_kind(dir.path()), host::RecordKind::png_frames);
    EXPECT_FALSE(host::record_kind("a.avi"));
    EXPECT_FALSE(host::record_kind("dir.mp4/noext"));
}

class VideoRecording : public ::testing::TestWithParam<const char*> {};

// A few seconds of the intro to MP4 and to MKV: a valid file of the run's
// length, at the 320 x 200 mode's exact refresh, with sound that is not
// silent and as long as the picture.
TEST_P(VideoRecording, ProbesValidAtTheMachinesRefreshWithSound)
{
    if (!host_test::have("ffprobe")) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    TempDir dir;
    const std::string path = dir / (std::string("run.") + GetParam());
    ASSERT_EQ(host::run_headless(recording(path), INTRO), 1); // ended by the break at --until
    const auto info = host_test::probe(path);
    ASSERT_FALSE(info.is_null()) << "ffprobe cannot read " << path;
    const auto& streams = info["streams"];
    ASSERT_EQ(streams.size(), 2u);
    const auto& video = streams[0]["codec_type"] == "video" ? streams[0] : streams[1];
    const auto& audio = streams[0]["codec_type"] == "video" ? streams[1] : streams[0];
    EXPECT_EQ(video["width"], 640);
    EXPECT_EQ(video["height"], 480);
    EXPECT_EQ(video["codec_name"], std::string(GetParam()) == "mp4" ? "h264" : "ffv1");
    EXPECT_EQ(audio["codec_name"], std::string(GetParam()) == "mp4" ? "aac" : "flac");
    EXPECT_EQ(audio["sample_rate"], "48000");
    // MP4 keeps the exact fraction; Matroska stores a frame length in
    // nanoseconds, which rounds it in the ninth digit.
    const std::string rate = video["avg_frame_rate"];
    if (std::string(GetParam()) == "mp4") {
        EXPECT_EQ(rate, "125875/1796");
    }
    const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_NEAR(fps, 125'875.0 / 1'796, 1e-4);
    const double duration = std::stod(info["format"]["duration"].get<std::string>());
    EXPECT_NEAR(duration, RUN_SECONDS, 0.05);
    // One video frame per refresh over the whole run.
    const int frames = std::stoi(video["nb_read_frames"].get<std::string>());
    EXPECT_NEAR(frames, RUN_SECONDS * 125'875 / 1'796, 2);
    EXPECT_GT(host_test::max_volume_db(path), -30.0) << "the music is missing";
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoRecording, ::testing::Values("mp4", "mkv"));

TEST(Recording, GifAndPngFramesAndWav)
{
    TempDir dir;
    ASSERT_EQ(host::run_headless(recording(dir / "run.gif", 3.0), INTRO), 1);
    std::ifstream gif(dir / "run.gif", std::ios::binary);
    char header[6] = {};
    gif.read(header, 6);
    EXPECT_EQ(std::string(header, 6), "GIF89a");
    if (host_test::have("ffprobe")) {
        const auto info = host_test::probe(dir / "run.gif");
        ASSERT_FALSE(info.is_null());
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 3.0, 0.1);
    }

    ASSERT_EQ(host::run_headless(recording(dir / "frames/", 0.5), INTRO), 1);
    int pngs = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "frames"))
        if (e.path().extension() == ".png") ++pngs;
    EXPECT_NEAR(pngs, 0.5 * 125'875 / 1'796, 1.5);
    EXPECT_TRUE(std::filesystem::exists(dir / "frames/sound.wav"));

    host::RunOptions wav_run = recording(dir / "run.wav", 3.0);
    wav_run.report = dir / "report.json";
    ASSERT_EQ(host::run_headless(wav_run, INTRO), 1);
    std::ifstream report_file(dir / "report.json");
    const auto report = nlohmann::json::parse(report_file);
    const double seconds = report["virtual_seconds"]; // the break at 3 s, then the handler's last steps
    // Every sample of the run, mono at 48 kHz.
    SF_INFO wav{};
    SNDFILE* f = sf_open((dir / "run.wav").c_str(), SFM_READ, &wav);
    ASSERT_TRUE(f);
    sf_close(f);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samplerate, 48'000);
    EXPECT_NEAR(static_cast<double>(wav.frames), seconds * 48'000, 1);
}

// A full disk: the recording stops with a message naming the file and the
// time reached, and the run's status says it failed.
TEST(Recording, AFullDiskIsAClearError)
{
    host::RecordSettings s;
    s.path = "/dev/full";
    s.kind = host::RecordKind::mp4;
    std::string error;
    auto recorder = host::make_recorder(s, error);
    ASSERT_TRUE(recorder);
    pc::Machine m;
    m.add_frame_sink(recorder.get());
    m.add_audio_sink(recorder.get());
    m.schedule(pc::seconds_to_ticks(3.0), [&m] { m.request_break(); });
    m.run(intro::main);
    EXPECT_FALSE(recorder->finish(m.now(), error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

// SIGINT in the middle of a headless recording: the program ends by its
// break handler and the file is finalised and plays up to that point.
TEST(Recording, AnInterruptedRecordingIsStillValid)
{
    if (!host_test::have("ffprobe")) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    TempDir dir;
    const std::string path = dir / "cut.mp4";
    const auto r = host_test::run("cd '" + dir.path() + "' && { '" + host_test::binary("intro") +
                                  "' --headless --quiet --record cut.mp4 & pid=$!; sleep 2; kill -INT $pid; wait $pid; }");
    EXPECT_EQ(r.status, 1) << r.output; // the intro's status after a Ctrl-Break
    const auto info = host_test::probe(path);
    ASSERT_FALSE(info.is_null()) << "not a valid file after SIGINT";
    // How much was recorded in those two seconds depends on the host's
    // speed; what matters is a playable file with something in it.
    EXPECT_GT(std::stod(info["format"]["duration"].get<std::string>()), 0.1);
}

} // namespace

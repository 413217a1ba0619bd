#include "host/recorder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/frame_grid.h"
#include "host/png_writer.h"
#include "host/runner.h"
#include "host/vgm_writer.h"
#include "host_harness.h"
#include "intro/intro.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "vga/vga.h"
#include "tests/correlation.h"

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

// A recording of program on a machine of its own, ended by a break at
// until_seconds: whether make_recorder and finish succeeded, and why not.
struct Made {
    bool created = false;
    bool finished = false;
    bool silent = false;
    std::string error;
    double lowest_refresh_hz = 1e9; // of the frames the machine made
};

struct RefreshSeen : pc::FrameSink {
    double lowest_hz = 1e9;
    void on_frame(const pc::Frame& frame) override { lowest_hz = std::min(lowest_hz, frame.refresh_hz); }
};

Made record(const host::RecordSettings& settings, const pc::ProgramMain& program, double until_seconds,
            bool adlib = true)
{
    Made made;
    host::RecordSettings s = settings;
    s.audio = adlib;
    auto recorder = host::make_recorder(s, made.error);
    made.created = recorder != nullptr;
    if (!recorder) return made;
    pc::MachineConfig config;
    config.adlib = adlib;
    config.audio_rate_hz = settings.audio_rate_hz;
    pc::Machine m(config);
    m.add_frame_sink(recorder.get());
    m.add_audio_sink(recorder.get());
    RefreshSeen seen;
    m.add_frame_sink(&seen);
    m.schedule(pc::seconds_to_ticks(until_seconds), [&m] { m.request_break(); });
    m.run(program);
    m.remove_frame_sink(&seen);
    made.lowest_refresh_hz = seen.lowest_hz;
    m.remove_frame_sink(recorder.get());
    m.remove_audio_sink(recorder.get());
    made.finished = recorder->finish(m.now(), made.error);
    made.silent = recorder->silent();
    return made;
}

host::RecordSettings settings_for(const std::string& path)
{
    host::RecordSettings s;
    s.path = path;
    s.kind = *host::record_kind(path);
    return s;
}

const char* const KINDS[] = {"run.mp4", "run.mkv", "run.webm", "run.gif", "frames/", "run.wav"};

// The times (seconds) at which a file's video frames start, in order.
std::vector<double> frame_starts(const std::string& path)
{
    const auto r = host_test::run("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                                  path + "'");
    std::vector<double> times;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
    std::sort(times.begin(), times.end());
    return times;
}

// The end of a file's sound, in seconds: its last packet's end.
double sound_end_seconds(const std::string& path)
{
    const auto r = host_test::run("ffprobe -v error -select_streams a -show_entries packet=pts_time,duration_time "
                                  "-of csv=p=0 '" + path + "'");
    double end = 0;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        end = std::max(end, std::atof(line.c_str()) + std::atof(line.c_str() + comma + 1));
    }
    return end;
}

// A program that shows a 70 Hz mode for a second, then a 60 Hz one for two,
// drawing a dot a frame so that every frame differs.
int two_refreshes(int, char**)
{
    vga_set_mode(0); // 320 x 200, 70 Hz
    for (uint16_t i = 0; i < 70; ++i) {
        vga_put_pixel(i, 10, 15);
        vga_wait_retrace();
    }
    vga_set_mode(4); // 320 x 240, 60 Hz
    for (uint16_t i = 0; i < 120; ++i) {
        vga_put_pixel(i, 10, 15);
        vga_wait_retrace();
    }
    return 0;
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
    EXPECT_EQ(host::record_kind("a.webm"), host::RecordKind::webm);
    EXPECT_EQ(host::record_kind("x/a.wav"), host::RecordKind::wav);
    EXPECT_EQ(host::record_kind("a.gif"), host::RecordKind::gif);
    EXPECT_EQ(host::record_kind("frames/"), host::RecordKind::png_frames);
    EXPECT_EQ(host::record_kind(dir.path()), host::RecordKind::png_frames);
    EXPECT_FALSE(host::record_kind("a.avi"));
    EXPECT_FALSE(host::record_kind("dir.mp4/noext"));
}

// Refused when the recorder is made, before any program runs: a target
// that cannot be written, for every kind, a picture size out of range and
// a rate the sound encoder cannot take; no file is left.
TEST(MakeRecorder, RefusesAtOnce)
{
    TempDir dir;
    for (const char* kind : KINDS) {
        SCOPED_TRACE(kind);
        const std::string path = dir / (std::string("no/such/folder/") + kind);
        std::string error;
        EXPECT_FALSE(host::make_recorder(settings_for(path), error));
        EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
    }
    struct Case {
        const char* name;
        host::Size size;
        uint32_t rate_hz;
        const char* said;
    };
    const Case cases[] = {
        {"run.mp4", {7680, 7680}, 48'000, "2880"},
        {"run.mkv", {7680, 4320}, 48'000, "2160"},
        {"run.gif", {8, 8}, 48'000, "16"},
        {"run.mp4", {}, 44'101, "44100"},
        {"run.mp4", {}, 100'000, "96000"},
        {"run.mp4", {}, 192'000, "8000"},
        {"run.webm", {}, 44'100, "48000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rate_hz));
        host::RecordSettings s = settings_for(dir / c.name);
        s.size = c.size;
        s.audio_rate_hz = c.rate_hz;
        std::string error;
        EXPECT_FALSE(host::make_recorder(s, error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(s.path));
    }
    // What the command line can check while it parses.
    std::string error;
    EXPECT_TRUE(host::check_record_size({host::RECORD_MAX_WIDTH, host::RECORD_MAX_HEIGHT}, error));
    EXPECT_TRUE(host::check_record_size({16, 16}, error));
    EXPECT_FALSE(host::check_record_size({host::RECORD_MAX_WIDTH + 2, 480}, error));
    EXPECT_TRUE(host::check_record_audio_rate(host::RecordKind::mp4, 44'100, error));
    EXPECT_TRUE(host::check_record_audio_rate(host::RecordKind::mkv, 192'000, error));
    EXPECT_TRUE(host::check_record_audio_rate(host::RecordKind::wav, 44'101, error));
}

// A recording that would hold nothing (it starts after the run has ended)
// fails, says what was not made, and leaves no file behind: no empty WAV,
// no header-only video, no folder made for it.
TEST(MakeRecorder, NothingRecordedLeavesNoFile)
{
    TempDir dir;
    for (const char* kind : KINDS) {
        SCOPED_TRACE(kind);
        host::RecordSettings s = settings_for(dir / kind);
        s.start = pc::seconds_to_ticks(99.0);
        const Made made = record(s, intro::main, 1.0);
        ASSERT_TRUE(made.created) << made.error;
        EXPECT_FALSE(made.finished);
        EXPECT_NE(made.error.find("was not made"), std::string::npos) << made.error;
        EXPECT_NE(made.error.find(s.path), std::string::npos) << made.error;
        EXPECT_FALSE(std::filesystem::exists(s.path)) << s.path << " was left behind";
    }
}

// A recorder made and then dropped without a run (the command line was
// refused after all) leaves nothing behind.
TEST(MakeRecorder, DroppedUnfinishedLeavesNoFile)
{
    TempDir dir;
    for (const char* kind : KINDS) {
        SCOPED_TRACE(kind);
        const host::RecordSettings s = settings_for(dir / kind);
        std::string error;
        auto recorder = host::make_recorder(s, error);
        ASSERT_TRUE(recorder) << error;
        EXPECT_TRUE(std::filesystem::exists(s.path)) << "not created at once";
        recorder.reset();
        EXPECT_FALSE(std::filesystem::exists(s.path)) << s.path << " was left behind";
    }
}

// A machine without a sound card records silence as long as the run, where
// the kind has sound, and the recorder says it is silent.
TEST(Recording, NoCardRecordsSilenceOfTheRunsLength)
{
    if (!host_test::have("ffprobe")) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    TempDir dir;
    const struct {
        const char* name;
        const char* sound; // the file with the sound, in dir
    } cases[] = {{"run.wav", "run.wav"},   {"run.mp4", "run.mp4"},          {"run.mkv", "run.mkv"},
                 {"run.webm", "run.webm"}, {"frames/", "frames/sound.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = record(settings_for(dir / c.name), intro::main, 2.0, false);
        ASSERT_TRUE(made.finished) << made.error;
        EXPECT_TRUE(made.silent);
        EXPECT_NEAR(sound_end_seconds(dir / c.sound), 2.0, 0.06) << "no sound track of the run's length";
        EXPECT_LT(host_test::max_volume_db(dir / c.sound), -90.0);
    }
}

// Every frame at its own time: a run that changes from 70 to 60 Hz has
// frames 1/70.086 s apart, then 1/59.94 s apart, one per machine frame,
// in every kind that keeps times; a run of one refresh (the intro) stays on
// the exact constant grid.
TEST(Recording, FramesKeepTheirOwnRefresh)
{
    if (!host_test::have("ffprobe")) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    TempDir dir;
    const double step70 = 1796.0 / 125'875;
    double step60 = 0;
    for (const char* name : {"run.mkv", "run.mp4", "run.webm"}) {
        SCOPED_TRACE(name);
        const Made made = record(settings_for(dir / name), two_refreshes, 10.0);
        ASSERT_TRUE(made.finished) << made.error;
        // The 60 Hz mode's refresh as the machine made it.
        ASSERT_LT(made.lowest_refresh_hz, 61);
        step60 = 1 / made.lowest_refresh_hz;
        const std::vector<double> t = frame_starts(dir / name);
        ASSERT_GT(t.size(), 150u);
        // About 70 frames of 70 Hz (and the prompt's few), then 120 of 60 Hz.
        EXPECT_NEAR(static_cast<double>(t.size()), 193, 4);
        int at60 = 0, at70 = 0;
        for (size_t i = 1; i < t.size(); ++i) {
            const double d = t[i] - t[i - 1];
            if (std::abs(d - step60) < 0.0012) ++at60;
            if (std::abs(d - step70) < 0.0012) ++at70;
        }
        EXPECT_GE(at60, 115);
        EXPECT_GE(at70, 65);
    }
    // The PNG folder lists each frame's duration.
    ASSERT_TRUE(record(settings_for(dir / "frames/"), two_refreshes, 10.0).finished);
    std::ifstream list(dir / "frames/frames.ffconcat");
    int pngs = 0, at60 = 0;
    std::string listed;
    for (std::string line; std::getline(list, line);) {
        listed += line + "\n";
        if (line.rfind("file ", 0) == 0) {
            ++pngs;
            EXPECT_TRUE(std::filesystem::exists(dir / ("frames/" + line.substr(5))));
        }
        if (line.rfind("duration ", 0) == 0 && std::abs(std::stod(line.substr(9)) - step60) < 2e-6) ++at60;
    }
    EXPECT_NEAR(pngs, 193, 4);
    EXPECT_GE(at60, 115) << listed;
    // The GIF: a picture every second frame, 30 a second at 60 Hz.
    ASSERT_TRUE(record(settings_for(dir / "run.gif"), two_refreshes, 10.0).finished);
    const std::vector<double> g = frame_starts(dir / "run.gif");
    EXPECT_NEAR(static_cast<double>(g.size()), 35 + 60, 4);
    ASSERT_FALSE(g.empty());
    EXPECT_NEAR(g.back(), 3.0, 0.1);

    // One refresh all along: frame n starts at exactly n x 1796 / 125,875 s.
    ASSERT_TRUE(record(settings_for(dir / "intro.mkv"), intro::main, 3.0).finished);
    const std::vector<double> intro_t = frame_starts(dir / "intro.mkv");
    ASSERT_NEAR(static_cast<double>(intro_t.size()), 3.0 / step70, 2);
    for (size_t n = 0; n < intro_t.size(); ++n)
        ASSERT_NEAR(intro_t[n], std::round(static_cast<double>(n) * step70 * 1000) / 1000, 1e-9) << "frame " << n;
}

// A kind of video file and the codecs its streams name.
struct VideoKind {
    const char* extension;
    const char* video;
    const char* audio;
};

void PrintTo(const VideoKind& kind, std::ostream* out) { *out << kind.extension; }

class VideoRecording : public ::testing::TestWithParam<VideoKind> {};

// A few seconds of the intro to each kind of video file: a valid file of the run's
// length, at the 320 x 200 mode's exact refresh, with sound that is not
// silent and as long as the picture.
TEST_P(VideoRecording, ProbesValidAtTheMachinesRefreshWithSound)
{
    if (!host_test::have("ffprobe")) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    TempDir dir;
    const std::string path = dir / (std::string("run.") + GetParam().extension);
    ASSERT_EQ(host::run_headless(recording(path), INTRO), 1); // ended by the break at --until
    const auto info = host_test::probe(path);
    ASSERT_FALSE(info.is_null()) << "ffprobe cannot read " << path;
    const auto& streams = info["streams"];
    ASSERT_EQ(streams.size(), 2u);
    const auto& video = streams[0]["codec_type"] == "video" ? streams[0] : streams[1];
    const auto& audio = streams[0]["codec_type"] == "video" ? streams[1] : streams[0];
    EXPECT_EQ(video["width"], 640);
    EXPECT_EQ(video["height"], 480);
    EXPECT_EQ(video["codec_name"], GetParam().video);
    EXPECT_EQ(audio["codec_name"], GetParam().audio);
    EXPECT_EQ(audio["sample_rate"], "48000");
    // MP4 keeps the exact fraction; Matroska stores a frame length in
    // nanoseconds, which rounds it in the ninth digit.
    const std::string rate = video["avg_frame_rate"];
    if (std::string(GetParam().extension) == "mp4") {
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

INSTANTIATE_TEST_SUITE_P(Formats, VideoRecording,
                         ::testing::Values(VideoKind{"mp4", "h264", "aac"}, VideoKind{"mkv", "ffv1", "flac"},
                                           VideoKind{"webm", "vp9", "opus"}),
                         [](const auto& p) { return std::string(p.param.extension); });

// --record-quality reaches the encoder: x264 writes its settings into the
// stream, and the two qualities' presets differ in their motion search.
TEST(Recording, QualityChoosesTheEncodersSettings)
{
    TempDir dir;
    struct Case {
        const char* option;
        const char* settings;
    };
    for (const Case& c : {Case{"fast", "subme=0 "}, Case{"best", "subme=7 "}}) {
        const std::string path = dir / (std::string(c.option) + ".mp4");
        host::RunOptions o = recording(path, 2.5);
        o.record_quality = std::string(c.option) == "best" ? host::RecordQuality::best : host::RecordQuality::fast;
        ASSERT_EQ(host::run_headless(o, INTRO), 1);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(bytes.find(c.settings), std::string::npos) << c.option;
    }
}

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

// The first picture of a GIF (which shows the whole picture), 0x00RRGGBB.
std::vector<uint32_t> first_gif_picture(const std::string& path, int& width, int& height)
{
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    std::vector<uint32_t> pixels;
    width = height = 0;
    if (!gif) return pixels;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        width = image.ImageDesc.Width;
        height = image.ImageDesc.Height;
        for (int i = 0; map && i < width * height; ++i) {
            const GifColorType c = map->Colors[image.RasterBits[i]];
            pixels.push_back(static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue);
        }
    }
    DGifCloseFile(gif, &code);
    return pixels;
}

// The mean over the pixels of their largest channel difference.
double mean_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int worst = 0;
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF)));
        total += worst;
    }
    return a.empty() ? 0 : total / static_cast<double>(a.size());
}

// A GIF in the CRT look shows the picture every other recording shows (the
// backdrop, far more colours in that look than a GIF holds, through a
// palette made for it: within a few levels), not the sharp picture.
TEST(Recording, AGifInTheCrtLookShowsTheCrtPicture)
{
    TempDir dir;
    const auto record_from_backdrop = [&](const std::string& path, host::Look look) {
        host::RunOptions o = recording(path, 6.3);
        o.record_from = host::TimeSpec{false, pc::seconds_to_ticks(6.0), 0};
        o.look = look;
        return host::run_headless(o, INTRO);
    };
    ASSERT_EQ(record_from_backdrop(dir / "crt.gif", host::Look::crt), 1);
    ASSERT_EQ(record_from_backdrop(dir / "crt/", host::Look::crt), 1);
    ASSERT_EQ(record_from_backdrop(dir / "sharp/", host::Look::sharp), 1);
    int w = 0, h = 0, crt_w = 0, crt_h = 0, sharp_w = 0, sharp_h = 0;
    const std::vector<uint32_t> gif = first_gif_picture(dir / "crt.gif", w, h);
    const std::vector<uint32_t> crt = host_test::read_png(dir / "crt/frame_000000.png", crt_w, crt_h);
    const std::vector<uint32_t> sharp = host_test::read_png(dir / "sharp/frame_000000.png", sharp_w, sharp_h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    ASSERT_EQ(crt.size(), gif.size());
    ASSERT_EQ(sharp.size(), gif.size());
    EXPECT_LT(mean_difference(gif, crt), 6.0);
    EXPECT_GT(mean_difference(gif, sharp), 3 * mean_difference(gif, crt));
}

// A CRT recording made as --record makes one (the recorder on its own
// thread) draws its scan lines at the mode's own lines: 200 beams for the
// backdrop's doubled 400 scanned lines, 400 for the exit panel's text. Each
// row's light over the same row of the sharp recording is the row's beam
// level, which follows the mode's lines and not the other count (at 480
// rows, 400 beams a frame beat into broad bands six rows apart that can
// pass for fewer, wider lines).
TEST(Recording, CrtScanLinesFollowTheModesOwnLines)
{
    struct Case {
        const char* what;
        const char* keys;
        double seconds;
        int mode_lines, other_lines;
    };
    const Case cases[] = {
        {"the backdrop, a 200-line doubled mode", nullptr, 6.0, 200, 400},
        {"the exit panel, 400-line text", "esc@3", 7.0, 400, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto record = [&](const std::string& path, host::Look look) {
            host::RunOptions o = recording(path, c.seconds + 0.2);
            o.record_from = host::TimeSpec{false, pc::seconds_to_ticks(c.seconds), 0};
            o.look = look;
            std::string error;
            if (c.keys) o.keys = host::parse_keys(c.keys, error).value();
            return host::run_headless(o, INTRO);
        };
        ASSERT_EQ(record(dir / "crt/", host::Look::crt), 1);
        ASSERT_EQ(record(dir / "sharp/", host::Look::sharp), 1);
        int w = 0, h = 0, sharp_w = 0, sharp_h = 0;
        const std::vector<uint32_t> crt = host_test::read_png(dir / "crt/frame_000000.png", w, h);
        const std::vector<uint32_t> sharp = host_test::read_png(dir / "sharp/frame_000000.png", sharp_w, sharp_h);
        ASSERT_EQ(crt.size(), sharp.size());
        ASSERT_EQ(crt.size(), static_cast<size_t>(w) * h);
        std::vector<double> light, expected, other;
        for (int y = 0; y < h; ++y) {
            double crt_sum = 0, sharp_sum = 0;
            for (int x = 0; x < w; ++x)
                for (int shift : {0, 8, 16}) {
                    crt_sum += crt[static_cast<size_t>(y * w + x)] >> shift & 0xFF;
                    sharp_sum += sharp[static_cast<size_t>(y * w + x)] >> shift & 0xFF;
                }
            if (sharp_sum < 2.0 * w) continue; // too dark to weigh
            light.push_back(crt_sum / sharp_sum);
            expected.push_back(host::crt_row_level(y, h, c.mode_lines));
            other.push_back(host::crt_row_level(y, h, c.other_lines));
        }
        ASSERT_GT(light.size(), 40u);
        EXPECT_GT(correlation(light, expected), 0.9) << light.size() << " rows";
        EXPECT_LT(correlation(light, other), 0.3);
    }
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

// Runs work in a child process whose files may grow to limit_bytes: a
// write past it fails (EFBIG, SIGXFSZ ignored) as on a full disk. Returns
// what work said, with its result, and what the child printed on standard
// error.
struct Limited {
    bool ok = true;
    std::string error;
    std::string printed;
};

Limited with_file_limit(const TempDir& dir, rlim_t limit_bytes, const std::function<bool(std::string&)>& work)
{
    const std::string said = dir / "said.txt", printed = dir / "printed.txt";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* err = std::freopen(printed.c_str(), "w", stderr);
        if (!err) _exit(3);
        std::string error;
        const rlimit limit{limit_bytes, limit_bytes};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        const bool ok = work(error);
        std::fflush(stderr);
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
        std::ofstream(said) << error;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Limited r;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 3) << "the child failed to run";
    std::ifstream a(said), b(printed);
    std::getline(a, r.error, '\0');
    std::getline(b, r.printed, '\0');
    return r;
}

// Every writer reports a write that fails and never success; a picture
// leaves no cut file under its name; the libraries print nothing of their
// own.
TEST(Writers, ReportAFullDisk)
{
    TempDir dir;
    std::vector<uint32_t> noise(256 * 256);
    uint32_t x = 12345;
    for (uint32_t& p : noise) p = (x = x * 1103515245u + 12345u) >> 8;
    const struct {
        const char* name;
        rlim_t limit_bytes;
        std::function<bool(const std::string&, std::string&)> write;
    } cases[] = {
        {"shot.png", 16 * 1024,
         [&](const std::string& path, std::string& error) { return host::write_png(path, noise.data(), 256, 256, error); }},
        {"log.vgm", 4 * 1024,
         [](const std::string& path, std::string& error) {
             host::VgmWriter vgm;
             if (!vgm.open(path, "test", error)) return false;
             for (uint32_t i = 0; i < 20'000; ++i) vgm.write(pc::seconds_to_ticks(i * 0.001), 0xA0, static_cast<uint8_t>(i));
             return vgm.finish(pc::seconds_to_ticks(20.0), error);
         }},
        {"sound.wav", 64 * 1024,
         [](const std::string& path, std::string& error) {
             const Made made = record(settings_for(path), intro::main, 3.0);
             error = made.error;
             return made.finished;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        const Limited r = with_file_limit(dir, c.limit_bytes, [&](std::string& error) { return c.write(path, error); });
        EXPECT_FALSE(r.ok) << "a failed write was reported as success";
        EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(std::strerror(EFBIG)), std::string::npos) << r.error;
        EXPECT_EQ(r.printed, "") << "printed by a library";
        if (std::string(c.name).find(".png") != std::string::npos) {
            EXPECT_FALSE(std::filesystem::exists(path)) << "a cut picture was left";
            EXPECT_FALSE(std::filesystem::exists(path + ".part"));
        }
    }
}

// A recording cut short by a full disk plays up to the cut: the run says
// so (and nothing from the libraries), the file is cut back to its last
// whole fragment or cluster so that it decodes without an error, and the
// time it plays is in the message, in the report and (MKV too) in the
// file. A file with no whole fragment is removed.
TEST(Recording, CutShortByAFullDiskPlaysToTheCut)
{
    if (!host_test::have("ffprobe")) GTEST_SKIP() << "ffprobe (Debian package ffmpeg) is not installed";
    TempDir dir;
    const struct {
        const char* name;
        int limit_kb;
        bool kept;
    } cases[] = {{"cut.mp4", 160, true}, {"cut.mkv", 4000, true}, {"cut.webm", 200, true}, {"none.mp4", 8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = dir / (std::string(c.name) + ".json");
        const auto r = host_test::run("cd '" + dir.path() + "' && bash -c \"trap '' XFSZ; ulimit -f " +
                                      std::to_string(c.limit_kb) + "; exec '" + host_test::binary("intro") +
                                      "' --headless --until 8 --record " + c.name + " --report " + report + "\"");
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(std::strerror(EFBIG)), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(" @ 0x"), std::string::npos) << "a library's own line: " << r.output;
        std::ifstream report_file(report);
        const auto j = nlohmann::json::parse(report_file, nullptr, false);
        if (!c.kept) {
            EXPECT_FALSE(std::filesystem::exists(dir / c.name));
            EXPECT_NE(r.output.find("nothing of it plays"), std::string::npos) << r.output;
            EXPECT_FALSE(j.contains("recording_seconds"));
            continue;
        }
        const auto plays_at = r.output.find("the file plays ");
        ASSERT_NE(plays_at, std::string::npos) << r.output;
        const double said = std::atof(r.output.c_str() + plays_at + 15);
        ASSERT_TRUE(j.contains("recording_seconds")) << j.dump();
        EXPECT_NEAR(j["recording_seconds"].get<double>(), said, 0.05);
        // Every packet decodes.
        const auto decoded = host_test::run("ffmpeg -nostdin -v error -i '" + (dir / c.name) + "' -f null -");
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.output, "") << c.name << " decodes with errors";
        const auto info = host_test::probe(dir / c.name);
        ASSERT_FALSE(info.is_null()) << c.name << " does not play";
        const auto& streams = info["streams"];
        const auto video = std::find_if(streams.begin(), streams.end(),
                                        [](const auto& st) { return st["codec_type"] == "video"; });
        ASSERT_NE(video, streams.end());
        const int frames = std::stoi((*video)["nb_read_frames"].get<std::string>());
        EXPECT_GT(frames, 35) << "less than half a second plays";
        EXPECT_LT(frames, 8 * 70) << "the cut did not happen";
        EXPECT_NEAR(frames / 70.086, said, 0.05) << "the time said is not the time that plays";
        ASSERT_TRUE(info["format"].contains("duration")) << "no duration in " << c.name;
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), said, 0.1);
    }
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

#include "host/recorder.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/av_recorder.h"
#include "host/frame_grid.h"
#include "host/gif_recorder.h"
#include "host/png_writer.h"

namespace host {

namespace {

bool is_directory(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string lower_extension(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// 16-bit mono PCM through libsndfile, written as the samples come (the
// header is kept up to date, so a cut-off file still plays).
class WavWriter {
public:
    ~WavWriter()
    {
        if (file_) sf_close(file_);
    }
    bool open(const std::string& path, uint32_t rate_hz, std::string& error)
    {
        path_ = path;
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate_hz);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file_) {
            error = path + ": " + sf_strerror(nullptr);
            return false;
        }
        sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
        return true;
    }
    bool write(const int16_t* samples, size_t count)
    {
        if (!file_ || failed_) return false;
        if (sf_write_short(file_, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count) ||
            sf_error(file_) != SF_ERR_NO_ERROR) {
            failed_ = true;
            error_ = path_ + ": " + sf_strerror(file_);
        }
        return !failed_;
    }
    bool close(std::string& error)
    {
        if (file_) {
            const int closed = sf_close(file_);
            if (closed != 0 && !failed_) {
                failed_ = true;
                error_ = path_ + ": closing failed: " + sf_error_number(closed);
            }
        }
        file_ = nullptr;
        if (failed_) error = error_;
        return !failed_;
    }
    // Closes and removes the file.
    void discard()
    {
        if (file_) sf_close(file_);
        file_ = nullptr;
        if (!path_.empty()) remove_made_file(path_);
    }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    SNDFILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    bool failed_ = false;
};

// A folder of PNG pictures, frame_000000.png on, one per video frame, the
// sound beside them as sound.wav, and frames.ffconcat: each frame with its
// duration, for the frames' own times where the refresh changes (a concat
// script, which ffmpeg -f concat reads).
class PngFrames : public FrameGrid {
public:
    explicit PngFrames(const RecordSettings& settings) : FrameGrid(settings) {}
    ~PngFrames() override
    {
        if (unfinished()) discard_file();
        else if (times_) std::fclose(times_);
    }

protected:
    bool create_file() override
    {
        if (!is_directory(path())) {
            if (mkdir(path().c_str(), 0777) != 0) {
                fail(path() + ": " + std::strerror(errno));
                return false;
            }
            made_folder_ = true;
        }
        std::string error;
        wav_ = std::make_unique<WavWriter>();
        if (!wav_->open(folder() + "sound.wav", settings().audio_rate_hz, error)) {
            fail(error);
            return false;
        }
        times_ = std::fopen((folder() + TIMES_NAME).c_str(), "w");
        if (!times_ || std::fputs("ffconcat version 1.0\n", times_) < 0) {
            fail(folder() + TIMES_NAME + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }
    bool open_file(Size size, FrameRate, pc::ticks_t) override
    {
        size_ = size;
        return true;
    }
    bool write_picture(const VideoFrame& frame, const uint32_t* pixels) override
    {
        std::string error;
        if (!write_png(folder() + frame_name(frame.number), pixels, size_.width, size_.height, error)) {
            fail(error);
            return false;
        }
        if (frame.number > 0 && !list_frame(frame.number - 1, frame.start)) return false;
        last_start_ = frame.start;
        return true;
    }
    bool write_sound(const int16_t* samples, size_t count) override
    {
        if (!wav_->write(samples, count)) {
            fail(wav_->error());
            return false;
        }
        return true;
    }
    bool close_file(pc::ticks_t end) override
    {
        bool ok = !failed() && list_frame(frames_written() - 1, end);
        const bool closed = std::fclose(times_) == 0;
        times_ = nullptr;
        if (ok && !closed) {
            fail(folder() + TIMES_NAME + ": " + std::strerror(errno));
            ok = false;
        }
        std::string error;
        if (!wav_->close(error)) {
            fail(error);
            ok = false;
        }
        return ok;
    }
    void discard_file() override
    {
        if (times_) std::fclose(times_);
        times_ = nullptr;
        remove_made_file(folder() + TIMES_NAME);
        if (wav_) wav_->discard();
        for (uint64_t n = 0; n < frames_written(); ++n) remove_made_file(folder() + frame_name(n));
        if (made_folder_) rmdir(path().c_str());
    }

private:
    static constexpr const char* TIMES_NAME = "frames.ffconcat";
    static std::string frame_name(uint64_t n)
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(n));
        return name;
    }
    // Microseconds from the recording's start, so that the durations
    // listed add up to the exact times.
    static uint64_t microseconds(pc::ticks_t t) { return (t + pc::TICKS_PER_MICROSECOND / 2) / pc::TICKS_PER_MICROSECOND; }
    // Frame n, shown until tick end.
    bool list_frame(uint64_t n, pc::ticks_t end)
    {
        const uint64_t us = microseconds(end) - microseconds(last_start_);
        if (std::fprintf(times_, "file %s\nduration %llu.%06llu\n", frame_name(n).c_str(),
                         static_cast<unsigned long long>(us / 1'000'000),
                         static_cast<unsigned long long>(us % 1'000'000)) < 0) {
            fail(folder() + TIMES_NAME + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }
    std::string folder() const { return path().back() == '/' ? path() : path() + "/"; }
    Size size_;
    std::unique_ptr<WavWriter> wav_;
    FILE* times_ = nullptr;
    pc::ticks_t last_start_ = 0;
    bool made_folder_ = false;
};

// Sound alone.
class WavRecorder : public Recorder {
public:
    explicit WavRecorder(const RecordSettings& settings) : settings_(settings), span_(settings)
    {
        path_ = settings.path;
        silent_ = !settings.audio;
    }
    ~WavRecorder() override
    {
        if (!finished_) wav_.discard();
    }
    bool open(std::string& error) { return wav_.open(path_, settings_.audio_rate_hz, error); }
    void on_frame(const pc::Frame&) override {}
    bool wants_frames() const override { return false; }
    void on_audio(const int16_t* samples, size_t count, uint32_t) override
    {
        if (!settings_.audio) return;
        span_.take(samples, count, [this](const int16_t* part, size_t n) { wav_.write(part, n); });
    }
    bool finish(pc::ticks_t end_time, std::string& error) override
    {
        finished_ = true;
        span_.silence_until(end_time, [this](const int16_t* part, size_t n) { wav_.write(part, n); });
        if (span_.written() == 0 && !wav_.failed()) {
            wav_.discard();
            error = ended_before_start(path_, end_time, settings_.start);
            return false;
        }
        if (!wav_.close(error)) return false;
        kept_seconds_ = static_cast<double>(span_.written()) / settings_.audio_rate_hz;
        return true;
    }
    bool failed() const override { return wav_.failed(); }

private:
    RecordSettings settings_;
    SoundSpan span_;
    WavWriter wav_;
    bool finished_ = false;
};

constexpr int LOWEST_RATE_HZ = 8'000;

} // namespace

std::optional<RecordKind> record_kind(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    if (path.back() == '/' || is_directory(path)) return RecordKind::png_frames;
    const std::string ext = lower_extension(path);
    for (const RecordKindName& k : RECORD_KINDS)
        if (*k.extension && ext == k.extension) return k.kind;
    return std::nullopt;
}

const char* record_kind_name(RecordKind kind)
{
    for (const RecordKindName& k : RECORD_KINDS)
        if (k.kind == kind) return k.name;
    return "";
}

bool check_record_size(Size size, std::string& error)
{
    if (size.width >= RECORD_MIN_SIDE && size.height >= RECORD_MIN_SIDE && size.width <= RECORD_MAX_WIDTH &&
        size.height <= RECORD_MAX_HEIGHT)
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "a recording's picture is %d to %d pixels wide and %d to %d high, not %dx%d",
                  RECORD_MIN_SIDE, RECORD_MAX_WIDTH, RECORD_MIN_SIDE, RECORD_MAX_HEIGHT, size.width, size.height);
    error = text;
    return false;
}

bool check_record_audio_rate(RecordKind kind, uint32_t rate_hz, std::string& error)
{
    std::string sound;
    const int* rates = av_sound_rates(kind, sound);
    if (!rates) return true;
    std::string list;
    for (const int* r = rates; *r; ++r) {
        if (static_cast<uint32_t>(*r) == rate_hz) return true;
        if (*r < LOWEST_RATE_HZ) continue; // below what the machine makes
        if (!list.empty()) list += ", ";
        list += std::to_string(*r);
    }
    error = sound + " takes " + list + " Hz, not " + std::to_string(rate_hz) +
            " (.mkv and .wav take any rate)";
    return false;
}

std::unique_ptr<Recorder> make_recorder(const RecordSettings& settings, std::string& error)
{
    if (settings.kind != RecordKind::wav && settings.size.width > 0 && !check_record_size(settings.size, error))
        return nullptr;
    if (!check_record_audio_rate(settings.kind, settings.audio_rate_hz, error)) return nullptr;
    switch (settings.kind) {
    case RecordKind::wav: {
        auto wav = std::make_unique<WavRecorder>(settings);
        if (!wav->open(error)) return nullptr;
        return wav;
    }
    case RecordKind::mp4:
    case RecordKind::mkv:
    case RecordKind::webm: return make_av_recorder(settings, error);
    case RecordKind::gif: return make_gif_recorder(settings, error);
    case RecordKind::png_frames: {
        auto frames = std::make_unique<PngFrames>(settings);
        if (!frames->create(error)) return nullptr;
        return frames;
    }
    }
    error = "unknown kind of recording";
    return nullptr;
}

} // namespace host

#include "host/recorder.h"

#include <sndfile.h>
#include <sys/stat.h>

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
    void on_audio(const int16_t* samples, size_t count, uint32_t)
    {
        if (!file_ || failed_) return;
        if (sf_write_short(file_, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
            failed_ = true;
            error_ = path_ + ": " + sf_strerror(file_);
        }
    }
    bool close(std::string& error)
    {
        if (file_ && sf_close(file_) != 0 && !failed_) {
            failed_ = true;
            error_ = path_ + ": closing failed";
        }
        file_ = nullptr;
        if (failed_) error = error_;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    SNDFILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    bool failed_ = false;
};

// A folder of PNG pictures, frame_000000.png on, one per grid frame, and
// the sound beside them as sound.wav.
class PngFrames : public FrameGrid {
public:
    explicit PngFrames(const RecordSettings& settings) : FrameGrid(settings) {}

protected:
    bool open_file(Size size, FrameRate, pc::ticks_t) override
    {
        size_ = size;
        if (!is_directory(path()) && mkdir(path().c_str(), 0777) != 0) {
            fail(path() + ": " + std::strerror(errno));
            return false;
        }
        if (settings().audio) {
            std::string error;
            wav_ = std::make_unique<WavWriter>();
            if (!wav_->open(folder() + "sound.wav", settings().audio_rate_hz, error)) {
                fail(error);
                return false;
            }
        }
        return true;
    }
    bool write_picture(uint64_t n, const uint32_t* pixels) override
    {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(n));
        std::string error;
        if (!write_png(folder() + name, pixels, size_.width, size_.height, error)) {
            fail(error);
            return false;
        }
        return true;
    }
    bool write_sound(const int16_t* samples, size_t count) override
    {
        if (wav_) wav_->on_audio(samples, count, settings().audio_rate_hz);
        return true;
    }
    bool close_file() override
    {
        if (!wav_) return true;
        std::string error;
        if (!wav_->close(error)) {
            fail(error);
            return false;
        }
        return true;
    }

private:
    std::string folder() const { return path().back() == '/' ? path() : path() + "/"; }
    Size size_;
    std::unique_ptr<WavWriter> wav_;
};

// Sound alone.
class WavRecorder : public Recorder {
public:
    explicit WavRecorder(const RecordSettings& settings) : rate_(settings.audio_rate_hz) { path_ = settings.path; }
    bool open(std::string& error) { return wav_.open(path_, rate_, error); }
    void on_frame(const pc::Frame&) override {}
    bool wants_frames() const override { return false; }
    void on_audio(const int16_t* samples, size_t count, uint32_t rate_hz) override
    {
        wav_.on_audio(samples, count, rate_hz);
    }
    bool finish(pc::ticks_t, std::string& error) override { return wav_.close(error); }
    bool failed() const override { return wav_.failed(); }

private:
    uint32_t rate_;
    WavWriter wav_;
};

} // namespace

std::optional<RecordKind> record_kind(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    if (path.back() == '/' || is_directory(path)) return RecordKind::png_frames;
    const std::string ext = lower_extension(path);
    if (ext == ".wav") return RecordKind::wav;
    if (ext == ".mp4") return RecordKind::mp4;
    if (ext == ".mkv") return RecordKind::mkv;
    if (ext == ".gif") return RecordKind::gif;
    return std::nullopt;
}

const char* record_kind_name(RecordKind kind)
{
    switch (kind) {
    case RecordKind::wav: return "WAV sound";
    case RecordKind::mp4: return "MP4 video (H.264 + AAC)";
    case RecordKind::mkv: return "MKV video (lossless FFV1 + FLAC)";
    case RecordKind::gif: return "animated GIF";
    case RecordKind::png_frames: return "PNG frames";
    }
    return "";
}

std::unique_ptr<Recorder> make_recorder(const RecordSettings& settings, std::string& error)
{
    switch (settings.kind) {
    case RecordKind::wav: {
        auto wav = std::make_unique<WavRecorder>(settings);
        if (!wav->open(error)) return nullptr;
        return wav;
    }
    case RecordKind::mp4:
    case RecordKind::mkv: return make_av_recorder(settings, error);
    case RecordKind::gif: return make_gif_recorder(settings, error);
    case RecordKind::png_frames: return std::make_unique<PngFrames>(settings);
    }
    error = "unknown kind of recording";
    return nullptr;
}

} // namespace host

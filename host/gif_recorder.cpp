#include "host/gif_recorder.h"

#include "host/gif_palette.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

constexpr uint64_t CENTISECONDS = 100; // the GIF delay unit, per second
constexpr uint64_t MIN_DELAY = 2;       // centiseconds: browsers slow anything shorter
constexpr int GIF_COLOURS = 256;
constexpr uint8_t GCE_DISPOSE_KEEP = 1; // leave the picture for the next one to draw over

class GifRecorder : public FrameGrid {
public:
    // The sharp look by nearest neighbour, keeping the frame's own colours;
    // another look through the picture stage like every recording's.
    explicit GifRecorder(const RecordSettings& settings) : FrameGrid(settings, settings.look == Look::sharp) {}
    ~GifRecorder() override
    {
        if (unfinished()) discard_file();
        else if (gif_) EGifCloseFile(gif_, nullptr);
    }

protected:
    bool create_file() override;
    bool open_file(Size size, FrameRate rate, pc::ticks_t frame_ticks) override;
    bool write_picture(const VideoFrame& frame, const uint32_t* pixels) override;
    bool write_sound(const int16_t*, size_t) override { return true; }
    bool close_file(pc::ticks_t end) override;
    void discard_file() override;

private:
    // Hundredths of a second from the start to tick t, rounded.
    static uint64_t centiseconds(pc::ticks_t t)
    {
        return static_cast<uint64_t>((static_cast<pc::wide_t>(t) * CENTISECONDS + pc::MASTER_HZ / 2) / pc::MASTER_HZ);
    }
    bool write_pending(pc::ticks_t end);
    bool rectangle_colours(int w, int h, std::vector<GifColorType>& colours, std::vector<GifByteType>& entries);
    static GifColorType colour_of(uint32_t c)
    {
        return GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                            static_cast<GifByteType>(c)};
    }
    bool fail_gif(int code);

    GifFileType* gif_ = nullptr;
    GifPalette palette_; // for a picture of more than 256 colours
    Size size_;
    std::vector<uint32_t> shown_;   // the picture the GIF shows so far
    std::vector<uint32_t> pending_; // the picture waiting for its delay
    bool have_pending_ = false;
    pc::ticks_t pending_start_ = 0;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0; // pending's changed rectangle
    bool taken_any_ = false;
    pc::ticks_t taken_start_ = 0; // the last video frame taken as a picture
};

bool GifRecorder::fail_gif(int code)
{
    char at[64];
    std::snprintf(at, sizeof at, " (recording stopped at %.1f s)", seconds_written());
    fail(path() + ": " + GifErrorString(code) + at);
    return false;
}

bool GifRecorder::create_file()
{
    // Opened here rather than by giflib, which would make the file
    // readable by its owner only.
    const int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        fail(path() + ": " + std::strerror(errno));
        return false;
    }
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);
    if (!gif_) {
        ::close(fd);
        return fail_gif(code);
    }
    return true;
}

void GifRecorder::discard_file()
{
    if (gif_) EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    remove_made_file(path());
}

bool GifRecorder::open_file(Size size, FrameRate, pc::ticks_t)
{
    size_ = size;
    EGifSetGifVersion(gif_, true);
    if (EGifPutScreenDesc(gif_, size.width, size.height, 8, 0, nullptr) == GIF_ERROR) return fail_gif(gif_->Error);
    // Loop forever (the application extension browsers read).
    unsigned char loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR)
        return fail_gif(gif_->Error);
    shown_.assign(static_cast<size_t>(size.width) * size.height, 0xFFFFFFFFu); // nothing shown yet
    return true;
}

bool GifRecorder::write_pending(pc::ticks_t end)
{
    if (!have_pending_) return true;
    have_pending_ = false;
    const int w = right_ - left_ + 1, h = bottom_ - top_ + 1;
    std::vector<GifColorType> colours;
    std::vector<GifByteType> entries; // the rectangle's pixels as entries of colours, row by row
    if (!rectangle_colours(w, h, colours, entries)) return false;
    int table = 2;
    while (table < static_cast<int>(colours.size())) table *= 2;
    colours.resize(static_cast<size_t>(table), GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(table, colours.data());

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = GCE_DISPOSE_KEEP;
    gcb.UserInputFlag = false;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    gcb.DelayTime = static_cast<int>(centiseconds(end) - centiseconds(pending_start_));
    GifByteType extension[4];
    EGifGCBToExtension(&gcb, extension);
    bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_ERROR &&
              EGifPutImageDesc(gif_, left_, top_, w, h, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif_, entries.data() + static_cast<size_t>(y) * w, w) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) return fail_gif(gif_->Error);
    return true;
}

// The pending rectangle's colour table and its pixels' entries: its own
// colours, one entry each, when there are at most 256 of them (every
// frame's picture in the sharp look); otherwise a palette made for it.
bool GifRecorder::rectangle_colours(int w, int h, std::vector<GifColorType>& colours,
                                    std::vector<GifByteType>& entries)
{
    const uint32_t* rect = pending_.data() + static_cast<size_t>(top_) * size_.width + left_;
    entries.resize(static_cast<size_t>(w) * h);
    std::unordered_map<uint32_t, uint8_t> index;
    bool few = true;
    for (int y = 0; few && y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = rect[static_cast<size_t>(y) * size_.width + x];
            auto found = index.find(c);
            if (found == index.end()) {
                if (colours.size() == GIF_COLOURS) {
                    few = false;
                    break;
                }
                found = index.emplace(c, static_cast<uint8_t>(colours.size())).first;
                colours.push_back(colour_of(c));
            }
            entries[static_cast<size_t>(y) * w + x] = found->second;
        }
    if (few) return true;
    std::vector<uint32_t> made;
    std::string error;
    if (!palette_.make(rect, size_.width, w, h, made, entries, error)) {
        fail(path() + ": " + error);
        return false;
    }
    colours.clear();
    for (uint32_t c : made) colours.push_back(colour_of(c));
    return true;
}

// A video frame becomes a picture when it starts at least MIN_DELAY after
// the last one taken: every second frame at 70 Hz (35 a second), every
// second at 60 Hz (30 a second).
bool GifRecorder::write_picture(const VideoFrame& frame, const uint32_t* pixels)
{
    if (taken_any_ && (frame.start - taken_start_) * CENTISECONDS < MIN_DELAY * pc::MASTER_HZ) return true;
    taken_any_ = true;
    taken_start_ = frame.start;
    // The rectangle that differs from what the GIF shows after the
    // pending picture.
    const std::vector<uint32_t>& before = have_pending_ ? pending_ : shown_;
    int left = size_.width, top = size_.height, right = -1, bottom = -1;
    for (int y = 0; y < size_.height; ++y) {
        const uint32_t* a = before.data() + static_cast<size_t>(y) * size_.width;
        const uint32_t* b = pixels + static_cast<size_t>(y) * size_.width;
        int x0 = 0;
        while (x0 < size_.width && a[x0] == b[x0]) ++x0;
        if (x0 == size_.width) continue;
        int x1 = size_.width - 1;
        while (a[x1] == b[x1]) --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return true; // no change: the pending picture stays longer
    if (!write_pending(frame.start)) return false;
    if (!pending_.empty()) shown_ = pending_;
    pending_.assign(pixels, pixels + static_cast<size_t>(size_.width) * size_.height);
    have_pending_ = true;
    pending_start_ = frame.start;
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    return true;
}

bool GifRecorder::close_file(pc::ticks_t end)
{
    // The last picture shows for at least the shortest delay.
    const pc::ticks_t shortest = pending_start_ + pc::MASTER_HZ * MIN_DELAY / CENTISECONDS;
    bool ok = !failed() && write_pending(std::max(end, shortest));
    int code = 0;
    if (EGifCloseFile(gif_, &code) == GIF_ERROR) ok = fail_gif(code);
    gif_ = nullptr;
    return ok;
}

} // namespace

std::unique_ptr<Recorder> make_gif_recorder(const RecordSettings& settings, std::string& error)
{
    auto recorder = std::make_unique<GifRecorder>(settings);
    if (!recorder->create(error)) return nullptr;
    return recorder;
}

} // namespace host

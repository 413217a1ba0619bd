#include "host/frame_grid.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace host {

namespace {

// Frame lengths that differ by at most this part of themselves are one
// refresh: the same timing on the 25 and the 28 MHz clock differs by a few
// millionths, a 60 Hz mode from a 70 Hz one by a sixth.
constexpr pc::ticks_t SAME_REFRESH_PARTS = 10'000;

// The frame's length in ticks, from its refresh rate (MASTER_HZ /
// frame_ticks as a double: rounding gives the integer back exactly).
pc::ticks_t ticks_of(const pc::Frame& frame)
{
    if (frame.refresh_hz <= 0) return pc::MASTER_HZ / 70;
    return static_cast<pc::ticks_t>(std::llround(static_cast<double>(pc::MASTER_HZ) / frame.refresh_hz));
}

} // namespace

FrameRate frame_rate(pc::ticks_t frame_ticks)
{
    if (frame_ticks == 0) return {};
    const uint64_t g = std::gcd(static_cast<uint64_t>(pc::MASTER_HZ), static_cast<uint64_t>(frame_ticks));
    return {pc::MASTER_HZ / g, frame_ticks / g};
}

bool same_refresh(pc::ticks_t a_ticks, pc::ticks_t b_ticks)
{
    const pc::ticks_t diff = a_ticks > b_ticks ? a_ticks - b_ticks : b_ticks - a_ticks;
    return diff * SAME_REFRESH_PARTS <= b_ticks;
}

void remove_made_file(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

std::string ended_before_start(const std::string& path, pc::ticks_t end_time, pc::ticks_t start)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s was not made: the run ended at %.1f s, before the recording's start at %.1f s",
                  path.c_str(), pc::ticks_to_seconds(end_time), pc::ticks_to_seconds(start));
    return text;
}

SoundSpan::SoundSpan(const RecordSettings& settings)
    : rate_hz_(settings.audio_rate_hz), card_(settings.audio),
      first_(settings.start > 0 ? pc::events_by(settings.start - 1, settings.audio_rate_hz) : 0)
{
}

FrameGrid::FrameGrid(const RecordSettings& settings, bool nearest)
    : settings_(settings), nearest_(nearest), sound_(settings),
      // An animated GIF (nearest) keeps to the frame's own colours: sharp.
      stage_(nearest ? Look::sharp : settings.look)
{
    path_ = settings.path;
    silent_ = !settings.audio;
}

bool FrameGrid::create(std::string& error)
{
    created_ = create_file();
    if (!created_) {
        error = error_.empty() ? path_ + ": cannot create the recording" : error_;
        discard_file();
    }
    return created_;
}

void FrameGrid::fail(const std::string& reason)
{
    if (error_.empty()) error_ = reason;
}

double FrameGrid::seconds_written() const
{
    return open_ ? pc::ticks_to_seconds(slot_time(segment_next_) - first_tick_) : 0.0;
}

void FrameGrid::hold(const pc::Frame& frame)
{
    Held h;
    h.width = frame.width;
    h.height = frame.height;
    h.time = frame.time;
    h.frame_ticks = ticks_of(frame);
    h.line_repeat = frame.line_repeat;
    h.given = given_;
    // Only the rows that differ from the frame held before are kept (all
    // of them for the first and after a change of size): a prompt with a
    // blinking cursor holds a row or two a frame.
    const size_t width = static_cast<size_t>(frame.width);
    const size_t count = width * static_cast<size_t>(frame.height);
    int first = 0, last = frame.height - 1;
    if (!held_.empty() && held_.back().width == frame.width && held_.back().height == frame.height) {
        first = frame.height;
        last = -1;
        for (int y = std::max(frame.changed_first, 0); y <= std::min(frame.changed_last, frame.height - 1); ++y) {
            const size_t at = static_cast<size_t>(y) * width;
            if (std::memcmp(frame.pixels.data() + at, held_last_.data() + at, width * sizeof(uint32_t)) == 0)
                continue;
            first = std::min(first, y);
            last = y;
        }
    }
    held_last_.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(count));
    h.first = first;
    h.rows = std::max(last - first + 1, 0);
    if (h.rows > 0) {
        const uLong raw = static_cast<uLong>(static_cast<size_t>(h.rows) * width * sizeof(uint32_t));
        uLongf packed = compressBound(raw);
        h.packed.resize(packed);
        const auto* rows = reinterpret_cast<const Bytef*>(frame.pixels.data() + static_cast<size_t>(first) * width);
        if (compress2(h.packed.data(), &packed, rows, raw, 1) != Z_OK) {
            fail("cannot hold a frame in memory");
            return;
        }
        h.packed.resize(packed);
        // Only what the compressed picture needs: the room compress2 asked
        // for is the rows' whole size, which would keep every held frame
        // at its full size in memory.
        h.packed.shrink_to_fit();
    }
    held_.push_back(std::move(h));
}

// Lays a held frame's rows onto pixels, the held frame before it.
bool FrameGrid::unpack(const Held& h, std::vector<uint32_t>& pixels)
{
    const size_t width = static_cast<size_t>(h.width);
    pixels.resize(width * static_cast<size_t>(h.height));
    if (h.rows == 0) return true;
    uLongf raw = static_cast<uLongf>(static_cast<size_t>(h.rows) * width * sizeof(uint32_t));
    if (uncompress(reinterpret_cast<Bytef*>(pixels.data() + static_cast<size_t>(h.first) * width), &raw,
                   h.packed.data(), static_cast<uLong>(h.packed.size())) != Z_OK) {
        fail("a held frame was lost");
        return false;
    }
    return true;
}

bool FrameGrid::start(Size first_frame, pc::ticks_t frame_ticks)
{
    segment_origin_ = 0;
    segment_ticks_ = frame_ticks;
    segment_next_ = (settings_.start + frame_ticks - 1) / frame_ticks;
    first_tick_ = slot_time(segment_next_);
    picture_size_ = settings_.size.width > 0 ? settings_.size : aspect_size(first_frame);
    // Video codecs want even sizes.
    picture_size_.width += picture_size_.width & 1;
    picture_size_.height += picture_size_.height & 1;
    picture_.assign(static_cast<size_t>(picture_size_.width) * picture_size_.height, 0);
    dirty_first_ = 0;
    dirty_last_ = picture_size_.height - 1;
    if (!open_file(picture_size_, frame_rate(frame_ticks), frame_ticks)) {
        fail(path_ + ": cannot start the recording");
        return false;
    }
    open_ = true;
    if (!held_sound_.empty() && !write_sound(held_sound_.data(), held_sound_.size())) {
        fail(path_ + ": writing the sound failed");
        return false;
    }
    held_sound_.clear();
    held_sound_.shrink_to_fit();
    held_last_.clear();
    held_last_.shrink_to_fit();
    std::vector<Held> held = std::move(held_);
    held_.clear();
    std::vector<uint32_t> pixels;
    for (const Held& h : held) {
        if (!unpack(h, pixels)) return false;
        place(pixels.data(), {h.width, h.height}, h.time, h.frame_ticks, h.first, h.first + h.rows - 1, h.line_repeat);
        source_given_ = h.given;
        if (failed()) return false;
    }
    return true;
}

void FrameGrid::place(const uint32_t* pixels, Size size, pc::ticks_t time, pc::ticks_t frame_ticks, int rows_first,
                      int rows_last, int line_repeat, std::vector<uint32_t>* take)
{
    if (stage_.prepare(size, line_repeat, Shape{picture_size_, nearest_, nearest_}))
        have_picture_ = false; // every row again
    const size_t count = static_cast<size_t>(size.width) * size.height;
    int first = 0, last = size.height - 1;
    if (size == source_size_ && have_picture_) {
        // Of the rows that may have changed, those that did: each is
        // compared and taken over; the rest of the picture stays as it is.
        const size_t width = static_cast<size_t>(size.width);
        first = size.height;
        last = -1;
        for (int y = std::max(rows_first, 0); y <= std::min(rows_last, size.height - 1); ++y) {
            const uint32_t* row = pixels + static_cast<size_t>(y) * width;
            uint32_t* kept = source_.data() + static_cast<size_t>(y) * width;
            if (std::memcmp(row, kept, width * sizeof(uint32_t)) == 0) continue;
            if (!take) std::memcpy(kept, row, width * sizeof(uint32_t));
            first = std::min(first, y);
            last = y;
        }
    } else if (!take) {
        source_.assign(pixels, pixels + count);
        source_size_ = size;
    }
    if (take) {
        source_.swap(*take);
        source_size_ = size;
    }
    if (first <= last) {
        int out_first = 0, out_last = 0;
        stage_.draw(source_.data(), first, last, picture_.data(), picture_size_.width, out_first, out_last);
        if (out_first <= out_last) {
            dirty_first_ = std::min(dirty_first_, out_first);
            dirty_last_ = std::max(dirty_last_, out_last);
        }
    }
    have_picture_ = true;
    advance(time, frame_ticks);
}

// The frame placed last was on the monitor from the retrace before it to
// time. It keeps the grid when it has the grid's refresh and exactly one
// of the grid's slots starts while it is shown; otherwise (a new refresh,
// or a frame cut short or drawn out by a mode setting) a new grid starts
// with it, at its own start.
void FrameGrid::advance(pc::ticks_t time, pc::ticks_t frame_ticks)
{
    const pc::ticks_t begun = last_frame_end_;
    last_frame_end_ = time;
    if (time > begun && begun >= first_tick_) {
        int covered = 0;
        for (uint64_t k = segment_next_; covered < 2 && slot_time(k) < time; ++k) ++covered;
        if (covered != 1 || !same_refresh(frame_ticks, segment_ticks_)) {
            segment_origin_ = begun;
            segment_ticks_ = frame_ticks;
            segment_next_ = 0;
        }
    }
    pass_silence(time);
    emit_until(time);
}

void FrameGrid::emit_until(pc::ticks_t time)
{
    while (!failed() && slot_time(segment_next_) < time) {
        const VideoFrame f{frames_, slot_time(segment_next_) - first_tick_, segment_ticks_, dirty_first_, dirty_last_};
        dirty_first_ = picture_size_.height;
        dirty_last_ = -1;
        if (!write_picture(f, picture_.data())) {
            fail(path_ + ": writing failed");
            return;
        }
        ++segment_next_;
        ++frames_;
    }
}

void FrameGrid::pass_silence(pc::ticks_t time)
{
    sound_.silence_until(time, [this](const int16_t* samples, size_t count) {
        if (!open_) held_sound_.insert(held_sound_.end(), samples, samples + count);
        else if (!failed() && !write_sound(samples, count)) fail(path_ + ": writing the sound failed");
    });
}

bool FrameGrid::take_frame(pc::Frame& frame)
{
    const bool whole = frame.width > 0 && frame.height > 0 &&
                       frame.pixels.size() == static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    return take(frame, whole ? &frame.pixels : nullptr);
}

// The picture kept (source_) goes back in a swap only when it is that of
// the frame given just before this one: what take_frame promises.
bool FrameGrid::take(const pc::Frame& frame, std::vector<uint32_t>* pixels)
{
    const uint64_t before = given_++;
    if (failed() || !created_ || frame.width <= 0 || frame.height <= 0) return false;
    if (!open_) {
        const bool decide = !frame.text_mode || (!held_.empty() && frame.time >= held_.front().time + HOLD_LIMIT_TICKS);
        if (!decide) {
            hold(frame);
            return false;
        }
        if (!start({frame.width, frame.height}, ticks_of(frame))) return false;
    }
    const bool swap = pixels && before > 0 && source_given_ == before;
    place(frame.pixels.data(), {frame.width, frame.height}, frame.time, ticks_of(frame), frame.changed_first,
          frame.changed_last, frame.line_repeat, swap ? pixels : nullptr);
    source_given_ = given_;
    return swap;
}

void FrameGrid::on_audio(const int16_t* samples, size_t count, uint32_t)
{
    if (failed() || !created_ || !settings_.audio) return;
    sound_.take(samples, count, [this](const int16_t* part, size_t n) {
        if (!open_) held_sound_.insert(held_sound_.end(), part, part + n);
        else if (!write_sound(part, n)) fail(path_ + ": writing the sound failed");
    });
}

std::string FrameGrid::not_made(pc::ticks_t end_time) const
{
    if (open_ || !held_.empty()) return ended_before_start(path_, end_time, settings_.start);
    char text[160];
    std::snprintf(text, sizeof text, "%s was not made: the run showed no picture to record", path_.c_str());
    return text;
}

bool FrameGrid::finish(pc::ticks_t end_time, std::string& error)
{
    if (!created_) {
        error = error_.empty() ? path_ + ": the recording was never created" : error_;
        return false;
    }
    if (!open_ && !failed() && !held_.empty()) {
        // Text mode all along: its own rate.
        const Held last = held_.back();
        start({last.width, last.height}, last.frame_ticks);
    }
    if (open_ && !failed()) {
        pass_silence(end_time);
        emit_until(end_time);
    }
    if (frames_ == 0) {
        if (!failed()) fail(not_made(end_time));
        discard_file();
    } else {
        const pc::ticks_t length = slot_time(segment_next_) - first_tick_;
        if (!close_file(length)) fail(path_ + ": finishing the file failed");
        if (!failed()) kept_seconds_ = pc::ticks_to_seconds(length);
    }
    open_ = false;
    created_ = false;
    if (failed()) {
        error = error_;
        return false;
    }
    return true;
}

} // namespace host

#include "host/frame_grid.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace host {

namespace {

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

FrameGrid::FrameGrid(const RecordSettings& settings, bool nearest) : settings_(settings), nearest_(nearest)
{
    path_ = settings.path;
}

void FrameGrid::fail(const std::string& reason)
{
    if (error_.empty()) error_ = reason;
}

double FrameGrid::seconds_written() const
{
    return pc::ticks_to_seconds((next_slot_ - first_slot_) * frame_ticks_);
}

void FrameGrid::hold(const pc::Frame& frame)
{
    Held h;
    h.width = frame.width;
    h.height = frame.height;
    h.time = frame.time;
    h.frame_ticks = ticks_of(frame);
    const uLong raw = static_cast<uLong>(frame.pixels.size() * sizeof(uint32_t));
    uLongf packed = compressBound(raw);
    h.packed.resize(packed);
    if (compress2(h.packed.data(), &packed, reinterpret_cast<const Bytef*>(frame.pixels.data()), raw, 1) != Z_OK) {
        fail("cannot hold a frame in memory");
        return;
    }
    h.packed.resize(packed);
    held_.push_back(std::move(h));
}

bool FrameGrid::start(Size first_frame, pc::ticks_t frame_ticks)
{
    frame_ticks_ = frame_ticks;
    first_slot_ = (settings_.start + frame_ticks - 1) / frame_ticks;
    next_slot_ = first_slot_;
    picture_size_ = settings_.size.width > 0 ? settings_.size : aspect_size(first_frame);
    // Video codecs want even sizes.
    picture_size_.width += picture_size_.width & 1;
    picture_size_.height += picture_size_.height & 1;
    picture_.assign(static_cast<size_t>(picture_size_.width) * picture_size_.height, 0);
    if (!open_file(picture_size_, frame_rate(frame_ticks), frame_ticks)) {
        fail(path_ + ": cannot start the recording");
        return false;
    }
    open_ = true;
    if (!held_sound_.empty() && !write_sound(held_sound_.data(), held_sound_.size())) return false;
    held_sound_.clear();
    held_sound_.shrink_to_fit();
    std::vector<Held> held = std::move(held_);
    held_.clear();
    std::vector<uint32_t> pixels;
    for (const Held& h : held) {
        pixels.resize(static_cast<size_t>(h.width) * h.height);
        uLongf raw = static_cast<uLongf>(pixels.size() * sizeof(uint32_t));
        if (uncompress(reinterpret_cast<Bytef*>(pixels.data()), &raw, h.packed.data(),
                       static_cast<uLong>(h.packed.size())) != Z_OK) {
            fail("a held frame was lost");
            return false;
        }
        place(pixels.data(), {h.width, h.height}, h.time);
        if (failed()) return false;
    }
    return true;
}

void FrameGrid::place(const uint32_t* pixels, Size size, pc::ticks_t time)
{
    const size_t count = static_cast<size_t>(size.width) * size.height;
    int first = 0, last = size.height - 1;
    if (size == source_size_ && have_picture_) {
        scratch_.assign(pixels, pixels + count);
        changed_rows(source_, scratch_, size, first, last);
        source_.swap(scratch_);
    } else {
        source_.assign(pixels, pixels + count);
        source_size_ = size;
    }
    if (first <= last) {
        scaler_.configure(size, picture_size_, nearest_);
        int out_first = 0, out_last = 0;
        scaler_.scale_rows(source_.data(), picture_.data(), picture_size_.width, first, last, out_first, out_last);
    }
    have_picture_ = true;
    emit_until(time);
}

void FrameGrid::emit_until(pc::ticks_t time)
{
    while (!failed() && next_slot_ * frame_ticks_ < time) {
        if (!write_picture(next_slot_ - first_slot_, picture_.data())) {
            fail(path_ + ": writing failed");
            return;
        }
        ++next_slot_;
    }
}

void FrameGrid::on_frame(const pc::Frame& frame)
{
    if (failed() || frame.width <= 0 || frame.height <= 0) return;
    if (!open_) {
        const bool decide = !frame.text_mode || (!held_.empty() && frame.time >= held_.front().time + HOLD_LIMIT_TICKS);
        if (!decide) {
            hold(frame);
            return;
        }
        if (!start({frame.width, frame.height}, ticks_of(frame))) return;
    }
    place(frame.pixels.data(), {frame.width, frame.height}, frame.time);
}

void FrameGrid::on_audio(const int16_t* samples, size_t count, uint32_t rate_hz)
{
    if (failed() || !settings_.audio) return;
    // Sound before the start is left out, to the sample.
    if (samples_seen_ == 0 && settings_.start > 0)
        first_sample_ = pc::events_by(settings_.start - 1, rate_hz);
    const uint64_t seen = samples_seen_;
    samples_seen_ += count;
    if (samples_seen_ <= first_sample_) return;
    if (seen < first_sample_) {
        samples += first_sample_ - seen;
        count -= static_cast<size_t>(first_sample_ - seen);
    }
    if (!open_) {
        held_sound_.insert(held_sound_.end(), samples, samples + count);
        return;
    }
    if (!write_sound(samples, count)) fail(path_ + ": writing the sound failed");
}

bool FrameGrid::finish(pc::ticks_t end_time, std::string& error)
{
    if (!open_ && !failed()) {
        if (held_.empty()) {
            fail(path_ + ": the run showed no picture to record");
        } else {
            // Text mode all along: its own rate.
            const Held last = held_.back();
            std::vector<uint32_t> pixels(static_cast<size_t>(last.width) * last.height);
            uLongf raw = static_cast<uLongf>(pixels.size() * sizeof(uint32_t));
            uncompress(reinterpret_cast<Bytef*>(pixels.data()), &raw, last.packed.data(),
                       static_cast<uLong>(last.packed.size()));
            start({last.width, last.height}, last.frame_ticks);
        }
    }
    if (open_) {
        if (!failed()) emit_until(end_time);
        const bool closed = close_file();
        if (!closed) fail(path_ + ": finishing the file failed");
        open_ = false;
    }
    if (failed()) {
        error = error_;
        return false;
    }
    return true;
}

} // namespace host

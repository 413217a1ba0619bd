// frame_rows.cpp - bringing a picture up to a frame by its changed rows.
#include "host/frame_rows.h"

#include <algorithm>
#include <cstring>

namespace host {

void FrameRows::fill(const pc::Frame& frame, FramePicture& into)
{
    int first = std::max(frame.changed_first, 0);
    int last = std::min(frame.changed_last, frame.height - 1);
    if (frame.width != width_ || frame.height != height_ || frame.text_mode != text_) {
        first = 0;
        last = frame.height - 1;
        width_ = frame.width;
        height_ = frame.height;
        text_ = frame.text_mode;
    }
    const size_t kept = sent_.size();
    const uint64_t serial = ++serial_;
    sent_[serial % kept] = Sent{serial, first, last};

    const size_t width = static_cast<size_t>(frame.width);
    const size_t count = width * static_cast<size_t>(frame.height);
    std::vector<uint32_t>& pixels = into.picture.pixels;
    const bool all = into.serial == FramePicture::NO_PICTURE || serial - into.serial >= kept ||
                     into.width != frame.width || into.height != frame.height || pixels.size() != count;
    int from = frame.height, to = -1;
    for (uint64_t s = into.serial + 1; !all && s <= serial; ++s) {
        const Sent& changed = sent_[s % kept];
        if (changed.first > changed.last) continue;
        from = std::min(from, changed.first);
        to = std::max(to, changed.last);
    }
    to = std::min(to, frame.height - 1); // frames of another size between: all rows
    if (all) {
        pixels.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(count));
        from = 0;
        to = frame.height - 1;
    } else if (from <= to) {
        std::memcpy(pixels.data() + static_cast<size_t>(from) * width,
                    frame.pixels.data() + static_cast<size_t>(from) * width,
                    static_cast<size_t>(to - from + 1) * width * sizeof(uint32_t));
    }
    into.since = all ? FramePicture::NO_PICTURE : into.serial;
    into.first = from;
    into.last = to;
    into.serial = serial;
    into.width = frame.width;
    into.height = frame.height;

    pc::Frame& out = into.picture;
    out.width = frame.width;
    out.height = frame.height;
    out.number = frame.number;
    out.time = frame.time;
    out.refresh_hz = frame.refresh_hz;
    out.text_mode = frame.text_mode;
    out.line_repeat = frame.line_repeat;
    out.changed_first = frame.changed_first;
    out.changed_last = frame.changed_last;
}

} // namespace host

// frame_rows.h - the one way a thread's picture is brought up to a new
// frame by copying only the rows that changed.
//
// The machine's side keeps a few pictures that go round between it and
// another thread (in a pc::BoundedQueue's items). Each holds the picture
// of some earlier frame; FrameRows remembers which rows each of the last
// frames changed (Frame::changed_first .. changed_last; all rows when the
// size changes), so fill brings a picture up to the new frame by copying
// only the rows changed since the frame it holds: all of them when it is
// too old for the list, of another size, or holds none. That one copy is
// the only one a frame's rows get on their way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/frame.h"

namespace host {

// A picture that goes round: serial names the frame it holds (its number
// among the frames filled, from 1; NO_PICTURE: none, or a picture that is
// no frame's), width x height its size. After fill, since is the serial it
// held before and rows first..last (first > last: none) are those copied,
// the rows that may differ from frame since's and every later one's.
struct FramePicture {
    static constexpr uint64_t NO_PICTURE = 0;
    pc::Frame picture;
    uint64_t serial = NO_PICTURE;
    int width = 0, height = 0;
    uint64_t since = NO_PICTURE;
    int first = 0, last = -1;
};

class FrameRows {
public:
    // kept: more than the pictures that go round, so a spent one's rows are
    // always on the list.
    explicit FrameRows(size_t kept) : sent_(kept) {}

    // Makes into's picture frame's (its description as it came, without the
    // adapter's line versions, which are the adapter's own business).
    void fill(const pc::Frame& frame, FramePicture& into);
    // The serial of the frame filled last (NO_PICTURE: none yet).
    uint64_t last_serial() const { return serial_; }

private:
    struct Sent {
        uint64_t serial = FramePicture::NO_PICTURE;
        int first = 0, last = -1;
    };
    uint64_t serial_ = FramePicture::NO_PICTURE;
    std::vector<Sent> sent_;
    int width_ = -1, height_ = -1;
    bool text_ = false;
};

} // namespace host

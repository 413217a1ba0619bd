// recorder_thread.h - a recorder's work (scaling, colour conversion,
// encoding, writing) on a thread of its own, beside the emulation.
//
// The machine hands frames and samples to the sinks on its own thread and
// goes on only when they return; a recorder that encodes there makes the
// emulation wait for the encoder. run_on_thread wraps a recorder so that
// on_frame and on_audio only copy what they are given into a bounded
// queue, and a thread replays them into the recorder in the same order.
// The recorder sees exactly the calls it would have seen, with the same
// pictures and the same samples, so what it writes is the same, byte for
// byte; it only writes it a little later.
//
// A frame's pixels are copied once on their way: each item of the queue
// (pc/bounded_queue.h) carries a whole picture, and the machine's side
// brings an item's picture, an earlier frame's, up to the new frame by
// copying only the rows the machine said changed since (host/frame_rows.h,
// as the window does: Frame::changed_first .. changed_last of the frames
// between; all rows when the size changes). The recorder takes the picture over (Recorder::
// take_frame) and gives back the one it kept, which goes round again. A
// still picture costs the emulation almost nothing.
//
// Bounded: at most RECORDER_QUEUE_ITEMS frames and sample blocks wait
// (about 8 frames); when the recorder is behind, the machine waits for
// room (the render then goes at the recorder's speed, with a few frames of
// memory).
#pragma once

#include <memory>

#include "host/recorder.h"

namespace host {

// Items (frames or blocks of samples) that may wait for the thread. A side
// that has to wait sleeps until the other has made WAKE items of room or
// of work: one wake-up for several items, not one for each, which on a
// busy machine would leave both sides waiting for a processor every frame.
inline constexpr size_t RECORDER_QUEUE_ITEMS = 16;
inline constexpr size_t RECORDER_WAKE_ITEMS = 4;

std::unique_ptr<Recorder> run_on_thread(std::unique_ptr<Recorder> recorder);

} // namespace host

// recorder_thread.cpp - the queue between the machine and a recorder.
#include "host/recorder_thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "pc/bounded_queue.h"

namespace host {

namespace {

class ThreadedRecorder : public Recorder {
public:
    explicit ThreadedRecorder(std::unique_ptr<Recorder> inner)
        : inner_(std::move(inner)), wants_frames_(inner_->wants_frames())
    {
        path_ = inner_->path();
        silent_ = inner_->silent();
        thread_ = std::thread([this] { run(); });
    }
    ~ThreadedRecorder() override { stop(); }

    bool wants_frames() const override { return wants_frames_; }
    void on_frame(const pc::Frame& frame) override;
    void on_audio(const int16_t* samples, size_t count, uint32_t rate_hz) override;
    bool finish(pc::ticks_t end_time, std::string& error) override
    {
        stop();
        const bool finished = inner_->finish(end_time, error);
        kept_seconds_ = inner_->kept_seconds();
        return finished;
    }
    bool failed() const override { return failed_.load(std::memory_order_relaxed); }

private:
    static constexpr uint64_t NO_PICTURE = 0;
    // A frame with its whole picture, or a block of samples. The picture
    // is the item's own: it stays when the item carries samples, and a
    // recorder that keeps pictures (take_frame) may swap it for the one it
    // kept. serial names the frame whose picture it holds (its number
    // among the frames queued, from 1; NO_PICTURE: none), width x height
    // its size.
    struct Item {
        bool frame = false;
        pc::Frame picture;
        uint64_t serial = NO_PICTURE;
        int width = 0, height = 0;
        std::vector<int16_t> samples;
        uint32_t rate_hz = 0;
    };
    // The rows one of the last frames queued changed (all of them at a new
    // size): what a picture of the frame before it lacks to be its.
    struct Sent {
        uint64_t serial = NO_PICTURE;
        int first = 0, last = -1;
    };
    // More than the pictures that go round (the queue's, the two sides'
    // and the recorder's), so a spent one's rows are always on the list.
    static constexpr size_t SENT_KEPT = 4 * RECORDER_QUEUE_ITEMS;

    void fill_picture(const pc::Frame& frame, Item& item);
    void run();
    void apply(Item& item);
    void stop();

    std::unique_ptr<Recorder> inner_;
    const bool wants_frames_;
    std::atomic<bool> failed_{false};

    // The machine's side: the item being filled (a spent one), the frames
    // queued so far, the rows they changed and the last one's shape.
    Item outgoing_;
    uint64_t serial_ = NO_PICTURE;
    Sent sent_[SENT_KEPT];
    int sent_width_ = -1, sent_height_ = -1;
    bool sent_text_ = false;

    // The thread's side: the frame given to the recorder last.
    uint64_t given_serial_ = NO_PICTURE;
    int given_width_ = 0, given_height_ = 0;

    pc::BoundedQueue<Item> queue_{RECORDER_QUEUE_ITEMS};
    bool joined_ = false;
    std::thread thread_;
};

// Makes the item's picture the frame's. The item holds the picture of an
// earlier frame (or none), so only the rows changed since that frame are
// copied, those the frames queued after it changed; all of them when it
// is too old for the list, of another size, or there is none.
void ThreadedRecorder::fill_picture(const pc::Frame& frame, Item& item)
{
    int first = std::max(frame.changed_first, 0);
    int last = std::min(frame.changed_last, frame.height - 1);
    if (frame.width != sent_width_ || frame.height != sent_height_ || frame.text_mode != sent_text_) {
        first = 0;
        last = frame.height - 1;
        sent_width_ = frame.width;
        sent_height_ = frame.height;
        sent_text_ = frame.text_mode;
    }
    const uint64_t serial = ++serial_;
    sent_[serial % SENT_KEPT] = Sent{serial, first, last};

    const size_t width = static_cast<size_t>(frame.width);
    const size_t count = width * static_cast<size_t>(frame.height);
    std::vector<uint32_t>& pixels = item.picture.pixels;
    const bool all = item.serial == NO_PICTURE || serial - item.serial >= SENT_KEPT ||
                     item.width != frame.width || item.height != frame.height || pixels.size() != count;
    int from = frame.height, to = -1;
    for (uint64_t s = item.serial + 1; !all && s <= serial; ++s) {
        const Sent& changed = sent_[s % SENT_KEPT];
        if (changed.first > changed.last) continue;
        from = std::min(from, changed.first);
        to = std::max(to, changed.last);
    }
    to = std::min(to, frame.height - 1); // frames of another size between: all rows
    if (all)
        pixels.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(count));
    else if (from <= to)
        std::memcpy(pixels.data() + static_cast<size_t>(from) * width,
                    frame.pixels.data() + static_cast<size_t>(from) * width,
                    static_cast<size_t>(to - from + 1) * width * sizeof(uint32_t));
    item.serial = serial;
    item.width = frame.width;
    item.height = frame.height;

    // The frame's description as it came (the adapter's line versions are
    // its own business).
    pc::Frame& out = item.picture;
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

void ThreadedRecorder::on_frame(const pc::Frame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
        return;
    outgoing_.frame = true;
    fill_picture(frame, outgoing_);
    queue_.send(outgoing_, RECORDER_WAKE_ITEMS);
}

void ThreadedRecorder::on_audio(const int16_t* samples, size_t count, uint32_t rate_hz)
{
    outgoing_.frame = false;
    outgoing_.samples.assign(samples, samples + count);
    outgoing_.rate_hz = rate_hz;
    queue_.send(outgoing_, RECORDER_WAKE_ITEMS);
}

// A recorder that keeps pictures takes the item's over and gives back the
// one it kept, the picture of the frame given before: the item's now.
void ThreadedRecorder::apply(Item& item)
{
    if (!item.frame) {
        inner_->on_audio(item.samples.data(), item.samples.size(), item.rate_hz);
        return;
    }
    const uint64_t serial = item.serial;
    const int width = item.width, height = item.height;
    if (inner_->take_frame(item.picture)) {
        item.serial = given_serial_;
        item.width = given_width_;
        item.height = given_height_;
    }
    given_serial_ = serial;
    given_width_ = width;
    given_height_ = height;
}

void ThreadedRecorder::run()
{
    Item item;
    while (queue_.receive(item, RECORDER_WAKE_ITEMS)) {
        apply(item);
        failed_.store(inner_->failed(), std::memory_order_relaxed);
    }
}

// Everything sent is written before the thread ends.
void ThreadedRecorder::stop()
{
    if (joined_) return;
    queue_.close();
    thread_.join();
    joined_ = true;
}

} // namespace

std::unique_ptr<Recorder> run_on_thread(std::unique_ptr<Recorder> recorder)
{
    return std::make_unique<ThreadedRecorder>(std::move(recorder));
}

} // namespace host

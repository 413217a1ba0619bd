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
    // A frame's changed rows (rows first .. first + rows - 1 of the
    // picture, in pixels) with its description, or a block of samples.
    struct Item {
        bool frame = false;
        pc::Frame meta; // no pixels
        int first = 0;
        int rows = 0;
        std::vector<uint32_t> pixels;
        std::vector<int16_t> samples;
        uint32_t rate_hz = 0;
    };

    void run();
    void apply(Item& item);
    void stop();

    std::unique_ptr<Recorder> inner_;
    const bool wants_frames_;
    std::atomic<bool> failed_{false};

    // The machine's side: the item being filled (a spent one's buffers),
    // and the size of the last frame queued.
    Item outgoing_;
    int sent_width_ = -1, sent_height_ = -1;
    bool sent_text_ = false;

    // The thread's side: the whole picture, rebuilt from the rows.
    pc::Frame picture_;

    pc::BoundedQueue<Item> queue_{RECORDER_QUEUE_ITEMS};
    bool joined_ = false;
    std::thread thread_;
};

void ThreadedRecorder::on_frame(const pc::Frame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
        return;
    Item& item = outgoing_;
    item.frame = true;
    item.meta.width = frame.width;
    item.meta.height = frame.height;
    item.meta.number = frame.number;
    item.meta.time = frame.time;
    item.meta.refresh_hz = frame.refresh_hz;
    item.meta.text_mode = frame.text_mode;
    item.meta.changed_first = frame.changed_first;
    item.meta.changed_last = frame.changed_last;
    int first = std::max(frame.changed_first, 0);
    int last = std::min(frame.changed_last, frame.height - 1);
    if (frame.width != sent_width_ || frame.height != sent_height_ || frame.text_mode != sent_text_) {
        first = 0;
        last = frame.height - 1;
        sent_width_ = frame.width;
        sent_height_ = frame.height;
        sent_text_ = frame.text_mode;
    }
    item.first = first;
    item.rows = std::max(last - first + 1, 0);
    const size_t w = static_cast<size_t>(frame.width);
    item.pixels.assign(frame.pixels.data() + static_cast<size_t>(first) * w,
                       frame.pixels.data() + static_cast<size_t>(first + item.rows) * w);
    queue_.send(outgoing_, RECORDER_WAKE_ITEMS);
}

void ThreadedRecorder::on_audio(const int16_t* samples, size_t count, uint32_t rate_hz)
{
    Item& item = outgoing_;
    item.frame = false;
    item.samples.assign(samples, samples + count);
    item.rate_hz = rate_hz;
    queue_.send(outgoing_, RECORDER_WAKE_ITEMS);
}

void ThreadedRecorder::apply(Item& item)
{
    if (!item.frame) {
        inner_->on_audio(item.samples.data(), item.samples.size(), item.rate_hz);
        return;
    }
    const size_t w = static_cast<size_t>(item.meta.width);
    std::vector<uint32_t> pixels = std::move(picture_.pixels);
    pixels.resize(w * static_cast<size_t>(item.meta.height));
    if (item.rows > 0)
        std::memcpy(pixels.data() + static_cast<size_t>(item.first) * w, item.pixels.data(),
                    item.pixels.size() * sizeof(uint32_t));
    picture_ = item.meta;
    picture_.pixels = std::move(pixels);
    inner_->on_frame(picture_);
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

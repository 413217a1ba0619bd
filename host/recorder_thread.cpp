// recorder_thread.cpp - the queue between the machine and a recorder.
#include "host/recorder_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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

    Item take_spare();
    void push(Item item);
    void run();
    void apply(Item& item);
    void stop();

    std::unique_ptr<Recorder> inner_;
    const bool wants_frames_;
    std::atomic<bool> failed_{false};

    // The machine's side: the size of the last frame queued.
    int sent_width_ = -1, sent_height_ = -1;
    bool sent_text_ = false;

    // The thread's side: the whole picture, rebuilt from the rows.
    pc::Frame picture_;

    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable ready_;
    std::deque<Item> queue_;  // guarded
    std::vector<Item> spare_; // guarded: items done with, their buffers kept
    bool stopping_ = false;   // guarded
    bool producer_waiting_ = false; // guarded: the machine waits for room
    bool consumer_waiting_ = false; // guarded: the thread waits for items
    bool joined_ = false;
    std::thread thread_;
};

ThreadedRecorder::Item ThreadedRecorder::take_spare()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return Item{};
    Item item = std::move(spare_.back());
    spare_.pop_back();
    return item;
}

void ThreadedRecorder::push(Item item)
{
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.size() >= RECORDER_QUEUE_ITEMS) {
            producer_waiting_ = true;
            room_.wait(lock, [this] { return queue_.size() + RECORDER_WAKE_ITEMS <= RECORDER_QUEUE_ITEMS; });
            producer_waiting_ = false;
        }
        queue_.push_back(std::move(item));
        wake = consumer_waiting_ && queue_.size() >= RECORDER_WAKE_ITEMS;
    }
    if (wake) ready_.notify_one();
}

void ThreadedRecorder::on_frame(const pc::Frame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
        return;
    Item item = take_spare();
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
    push(std::move(item));
}

void ThreadedRecorder::on_audio(const int16_t* samples, size_t count, uint32_t rate_hz)
{
    Item item = take_spare();
    item.frame = false;
    item.samples.assign(samples, samples + count);
    item.rate_hz = rate_hz;
    push(std::move(item));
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
    for (;;) {
        Item item;
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                consumer_waiting_ = true;
                ready_.wait(lock, [this] { return stopping_ || queue_.size() >= RECORDER_WAKE_ITEMS; });
                consumer_waiting_ = false;
            }
            if (queue_.empty()) return; // stopping, and everything is written
            item = std::move(queue_.front());
            queue_.pop_front();
            wake = producer_waiting_ && queue_.size() + RECORDER_WAKE_ITEMS <= RECORDER_QUEUE_ITEMS;
        }
        if (wake) room_.notify_one();
        apply(item);
        failed_.store(inner_->failed(), std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < RECORDER_WAKE_ITEMS) spare_.push_back(std::move(item));
    }
}

void ThreadedRecorder::stop()
{
    if (joined_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
    joined_ = true;
}

} // namespace

std::unique_ptr<Recorder> run_on_thread(std::unique_ptr<Recorder> recorder)
{
    return std::make_unique<ThreadedRecorder>(std::move(recorder));
}

} // namespace host

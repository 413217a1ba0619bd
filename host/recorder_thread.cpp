// recorder_thread.cpp - the queue between the machine and a recorder.
#include "host/recorder_thread.h"

#include <atomic>
#include <thread>
#include <vector>

#include "host/frame_rows.h"
#include "pc/bounded_queue.h"

namespace host {

namespace {

class ThreadedRecorder : public Recorder {
public:
    explicit ThreadedRecorder(std::unique_ptr<Recorder> inner)
        : inner_(std::move(inner)), wants_frames_(inner_->wants_frames())
    {
        // These are read before the thread starts, while nothing else can be using inner_. For the
        // same reason the thread is started last, when every field run() touches exists.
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
    // A frame with its whole picture, or a block of samples. The picture
    // is the item's own (frame_rows.h): it stays when the item carries
    // samples, and a recorder that keeps pictures (take_frame) may swap it
    // for the one it kept.
    struct Item {
        bool frame = false;
        FramePicture shot;
        std::vector<int16_t> samples;
        uint32_t rate_hz = 0;
    };
    // More than the pictures that go round (the queue's, the two sides'
    // and the recorder's), so a spent one's rows are always on the list.
    static constexpr size_t SENT_KEPT = 4 * RECORDER_QUEUE_ITEMS;

    void run();
    void apply(Item& item);
    void stop();

    std::unique_ptr<Recorder> inner_;
    const bool wants_frames_;
    std::atomic<bool> failed_{false};

    // The machine's side: the item being filled (a spent one) and the rows
    // the frames queued so far changed.
    Item outgoing_;
    FrameRows rows_{SENT_KEPT};

    // The thread's side: the frame given to the recorder last.
    uint64_t given_serial_ = FramePicture::NO_PICTURE;
    int given_width_ = 0, given_height_ = 0;

    pc::BoundedQueue<Item> queue_{RECORDER_QUEUE_ITEMS};
    // Read and written in stop() without the lock, so stop() belongs to one thread.
    bool joined_ = false;
    std::thread thread_;
};

void ThreadedRecorder::on_frame(const pc::Frame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
        return;
    outgoing_.frame = true;
    rows_.fill(frame, outgoing_.shot);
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
    FramePicture& shot = item.shot;
    const uint64_t serial = shot.serial;
    const int width = shot.width, height = shot.height;
    if (inner_->take_frame(shot.picture)) {
        shot.serial = given_serial_;
        shot.width = given_width_;
        shot.height = given_height_;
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

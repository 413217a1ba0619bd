// opl_thread.h - an OPL synthesis core run on a thread of its own.
//
// The AdLib card (adlib.h) places every register write at its native
// sample; what the core then does with the writes (make the samples
// between them) needs nothing else from the machine. With this the card
// hands the core's work to a thread beside the emulation: it writes down
// the core's calls in order, as a batch (a sample count to make, a
// register write, a count, ...), submits the batch at each frame, and
// takes the samples of a batch submitted a few frames earlier. The core
// sees exactly the calls it would have seen on the machine's thread, in
// the same order with the same counts, so the samples are the same, bit
// for bit; they only reach the card later.
//
// Batches go to the core's thread on one queue and come back, with their
// samples, on another (bounded_queue.h). Bounded: at most DEPTH batches
// are in flight; the card takes the oldest before it submits beyond that,
// waiting for it if the core is behind. So the emulation runs at most a
// few frames ahead of the sound, and the buffers stay a few frames long.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "pc/bounded_queue.h"
#include "pc/opl_core.h"

namespace pc {

class OplThread {
public:
    // Batches that may be in flight at once.
    static constexpr size_t DEPTH = 16;
    // A card that finds the core behind sleeps until this many more batches
    // are done, not just the one it needs: one wake-up for several batches
    // instead of one for each, which would cost the core's thread a system
    // call every frame.
    static constexpr size_t WAKE_BATCHES = DEPTH / 2;

    explicit OplThread(std::unique_ptr<OplCore> core);
    // Stops the thread; batches not taken are dropped.
    ~OplThread();
    OplThread(const OplThread&) = delete;
    OplThread& operator=(const OplThread&) = delete;

    // The batch being written down (card's thread).
    void write(uint8_t reg, uint8_t value) { building_.calls.push_back(Call{0, reg, value}); }
    void generate(uint32_t count) { if (count) building_.calls.push_back(Call{count, 0, 0}); }

    // Hands the batch written down so far to the core's thread (an empty
    // one too: every submit is answered by one take). Needs fewer than
    // DEPTH batches in flight.
    void submit();
    // Batches submitted and not yet taken.
    size_t in_flight() const { return in_flight_; }
    // Appends the oldest batch's samples to out, waiting until the core
    // has made them. Needs a batch in flight.
    void take(std::vector<int16_t>& out);

private:
    // One call of the core: generate count samples, or (count 0) write.
    struct Call {
        uint32_t count;
        uint8_t reg;
        uint8_t value;
    };
    struct Batch {
        std::vector<Call> calls;
        std::vector<int16_t> samples;
    };

    void run();

    std::unique_ptr<OplCore> core_;
    Batch building_;     // card's thread
    Batch taken_;        // card's thread: the batch taken last
    size_t in_flight_ = 0; // card's thread
    BoundedQueue<Batch> to_core_{DEPTH};
    BoundedQueue<Batch> from_core_{DEPTH};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace pc

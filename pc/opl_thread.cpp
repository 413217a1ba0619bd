// opl_thread.cpp - the core's thread: batches in, samples out, in order.
#include "pc/opl_thread.h"

#include <algorithm>
#include <cassert>

namespace pc {

OplThread::OplThread(std::unique_ptr<OplCore> core) : core_(std::move(core))
{
    thread_ = std::thread([this] { run(); });
}

OplThread::~OplThread()
{
    stopping_.store(true, std::memory_order_relaxed);
    to_core_.close();
    thread_.join();
}

void OplThread::submit()
{
    assert(in_flight_ < DEPTH);
    to_core_.send(building_);
    building_.calls.clear(); // a spent batch: its buffers to write into
    ++in_flight_;
}

void OplThread::take(std::vector<int16_t>& out)
{
    assert(in_flight_ > 0);
    from_core_.receive(taken_, std::min(WAKE_BATCHES, in_flight_));
    out.insert(out.end(), taken_.samples.begin(), taken_.samples.end());
    --in_flight_;
}

void OplThread::run()
{
    Batch batch;
    while (to_core_.receive(batch) && !stopping_.load(std::memory_order_relaxed)) {
        batch.samples.clear();
        for (const Call& call : batch.calls) {
            if (call.count == 0) {
                core_->write(call.reg, call.value);
                continue;
            }
            const size_t held = batch.samples.size();
            batch.samples.resize(held + call.count);
            core_->generate(batch.samples.data() + held, call.count);
        }
        // Never full: no more than DEPTH batches are in flight.
        from_core_.send(batch);
    }
}

} // namespace pc

// opl_thread.cpp - the core's thread: batches in, samples out, in order.
#include "pc/opl_thread.h"

#include <algorithm>
#include <cassert>

namespace pc {

OplThread::OplThread(std::unique_ptr<OplCore> core) : core_(std::move(core)), slots_(DEPTH)
{
    thread_ = std::thread([this] { run(); });
}

OplThread::~OplThread()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_ready_.notify_one();
    thread_.join();
}

void OplThread::submit()
{
    assert(in_flight() < DEPTH);
    Batch& batch = slots_[submitted_ % DEPTH];
    batch.calls.swap(building_);
    building_.clear();
    ++submitted_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_ = submitted_;
    }
    work_ready_.notify_one();
}

void OplThread::take(std::vector<int16_t>& out)
{
    assert(in_flight() > 0);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (done_ <= taken_) {
            wake_at_ = std::min<uint64_t>(taken_ + WAKE_BATCHES, queued_);
            batch_done_.wait(lock, [this] { return done_ >= wake_at_; });
            wake_at_ = NOT_WAITING;
        }
    }
    Batch& batch = slots_[taken_ % DEPTH];
    out.insert(out.end(), batch.samples.begin(), batch.samples.end());
    batch.samples.clear();
    ++taken_;
}

void OplThread::run()
{
    uint64_t next = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [&] { return stop_ || queued_ > next; });
            if (stop_) return;
        }
        Batch& batch = slots_[next % DEPTH];
        for (const Call& call : batch.calls) {
            if (call.count == 0) {
                core_->write(call.reg, call.value);
                continue;
            }
            const size_t held = batch.samples.size();
            batch.samples.resize(held + call.count);
            core_->generate(batch.samples.data() + held, call.count);
        }
        ++next;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = next;
            wake = done_ >= wake_at_;
        }
        if (wake) batch_done_.notify_one();
    }
}

} // namespace pc

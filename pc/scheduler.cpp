#include "pc/scheduler.h"

#include <algorithm>

namespace pc {

void Scheduler::add_timed_device(TimedDevice* device)
{
    timed_.push_back(device);
    reschedule();
}

void Scheduler::reschedule()
{
    ticks_t next = NEVER;
    for (TimedDevice* d : timed_) next = std::min(next, d->next_event_time());
    if (!scheduled_.empty()) next = std::min(next, scheduled_.front().time);
    // A request that comes between the computation and the store is seen
    // by the load after it (request_attention stores in the other order).
    next_event_.store(next, std::memory_order_seq_cst);
    if (attention_.load(std::memory_order_seq_cst) != 0) next_event_.store(0, std::memory_order_relaxed);
}

void Scheduler::schedule(ticks_t t, std::function<void()> work)
{
    insert_scheduled(Scheduled{t, schedule_seq_++, std::move(work), false});
}

void Scheduler::schedule_background(ticks_t t, std::function<void()> work)
{
    insert_scheduled(Scheduled{t, schedule_seq_++, std::move(work), true});
}

void Scheduler::insert_scheduled(Scheduled s)
{
    if (s.background) ++background_pending_;
    auto pos = std::upper_bound(scheduled_.begin(), scheduled_.end(), s, [](const Scheduled& a, const Scheduled& b) {
        return a.time < b.time || (a.time == b.time && a.seq < b.seq);
    });
    scheduled_.insert(pos, std::move(s));
    reschedule();
}

void Scheduler::start_run()
{
    if (pacer_) pacer_->start(*now_);
}

void Scheduler::pace_to(ticks_t t)
{
    paced_ = t;
    if (pacer_) pacer_->pace_to(t);
}

void Scheduler::request_attention()
{
    attention_.store(1, std::memory_order_seq_cst);
    next_event_.store(0, std::memory_order_seq_cst); // seen at the program's next timed access
}

void Scheduler::service_events()
{
    if (servicing_) return; // events due inside a handler wait for it to end
    count_call();
    if (attention_requested()) on_attention_();
    servicing_ = true;
    struct Reset {
        Scheduler& s;
        ~Reset()
        {
            s.servicing_ = false;
            s.reschedule();
        }
    } reset{*this};

    for (;;) {
        // The earliest due source: scheduled host work first on a tie.
        ticks_t best = NEVER;
        TimedDevice* best_device = nullptr;
        if (!scheduled_.empty()) best = scheduled_.front().time;
        for (TimedDevice* d : timed_) {
            const ticks_t t = d->next_event_time();
            if (t < best) {
                best = t;
                best_device = d;
            }
        }
        if (best > *now_) break;
        if (best >= paced_ + PACE_INTERVAL_TICKS) pace_to(best);
        if (best_device) {
            best_device->on_event(best);
        } else {
            take_scheduled().work();
        }
    }
}

Scheduler::Scheduled Scheduler::take_scheduled()
{
    Scheduled s = std::move(scheduled_.front());
    scheduled_.erase(scheduled_.begin());
    if (s.background) --background_pending_;
    return s;
}

void Scheduler::advance_to(ticks_t t)
{
    while (!scheduled_.empty() && scheduled_.front().time <= t) {
        *now_ = std::max(*now_, scheduled_.front().time);
        take_scheduled().work();
    }
    *now_ = std::max(*now_, t);
}

void Scheduler::wait_until(ticks_t t)
{
    while (*now_ < t) {
        if (servicing_) { // inside a handler: time passes, events wait
            *now_ = t;
            return;
        }
        // No pacing here: a wait jumps from edge to edge, and the clock is
        // held back to the host only before events (service_events), a
        // hundred or so times a second rather than at every edge.
        const ticks_t next = next_event();
        *now_ = std::min(t, std::max(next, *now_ + 1));
        if (*now_ >= next) service_events();
    }
    if (*now_ >= next_event()) service_events();
}

void Scheduler::wait_next_event()
{
    if (servicing_) return;
    const ticks_t target = std::max(next_event(), *now_ + 1);
    if (target == NEVER) return;
    wait_until(target);
}

} // namespace pc

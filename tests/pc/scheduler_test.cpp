// The scheduler alone: a request for attention from another thread (a
// Ctrl-Break from the window or a signal) is never lost while the program's
// thread charges its accesses and reschedules after each event. Run under
// the thread sanitizer, the same test shows that nothing else crosses.
#include "pc/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A device whose next event keeps moving, so that the program's thread
// reschedules all the time, as the machine's devices make it do.
class Metronome : public pc::TimedDevice {
public:
    explicit Metronome(pc::Scheduler& s) : s_(s) {}
    pc::ticks_t next_event_time() const override { return next_; }
    void on_event(pc::ticks_t now) override
    {
        next_ = now + 7;
        s_.reschedule();
    }

private:
    pc::Scheduler& s_;
    pc::ticks_t next_ = 7;
};

TEST(Scheduler, AttentionAskedFromAnotherThreadIsNeverLost)
{
    constexpr int REQUESTS = 2000;
    // A request seen is handled at the next charge; one still unhandled this
    // many charges after it was made was lost.
    constexpr uint64_t LOST_AFTER_CHARGES = 1'000'000;

    std::atomic<int> handled{0};
    pc::Scheduler* scheduler = nullptr;
    pc::Scheduler s(nullptr, [&] {
        scheduler->clear_attention();
        handled.fetch_add(1);
    });
    scheduler = &s;
    Metronome metronome(s);
    s.add_timed_device(&metronome);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> charges{0};
    std::thread program([&] {
        uint64_t n = 0;
        while (!done.load()) {
            s.charge(1);
            charges.store(++n, std::memory_order_relaxed);
        }
    });

    int lost = 0;
    for (int i = 0; i < REQUESTS; ++i) {
        const int before = handled.load();
        const uint64_t asked_at = charges.load();
        s.request_attention();
        while (handled.load() == before) {
            if (charges.load() - asked_at > LOST_AFTER_CHARGES) {
                ++lost;
                break;
            }
            std::this_thread::yield();
        }
        if (handled.load() == before) s.clear_attention();
    }
    done.store(true);
    program.join();
    EXPECT_EQ(lost, 0);
}

} // namespace

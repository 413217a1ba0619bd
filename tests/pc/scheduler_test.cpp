// The scheduler alone: the order in which devices' events and the host's
// work are handled, events that fall due inside a handler, background work,
// the run alone to a tick, the meetings with the host's pacer; and a
// request for attention from another thread (a Ctrl-Break from the window
// or a signal), which is never lost while the program's thread charges its
// accesses and reschedules after each event. Run under the thread
// sanitizer, that test shows that nothing else crosses.
#include "pc/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

using pc::ticks_t;

// A device with events at the ticks given, which writes each one to a log
// ("name@tick") and then does what it is told.
class Timetable : public pc::TimedDevice {
public:
    Timetable(pc::Scheduler& s, std::string name, std::vector<ticks_t> ticks, std::vector<std::string>& log,
              std::function<void()> then = {})
        : s_(s), name_(std::move(name)), ticks_(std::move(ticks)), log_(log), then_(std::move(then))
    {
        s_.add_timed_device(this);
    }
    ticks_t next_event_time() const override { return next_ < ticks_.size() ? ticks_[next_] : pc::NEVER; }
    void on_event(ticks_t now) override
    {
        log_.push_back(name_ + "@" + std::to_string(now));
        ++next_;
        if (then_) then_();
        s_.reschedule();
    }

private:
    pc::Scheduler& s_;
    std::string name_;
    std::vector<ticks_t> ticks_;
    std::vector<std::string>& log_;
    std::function<void()> then_;
    size_t next_ = 0;
};

// Host work that writes "name@now" to the log.
std::function<void()> logged(pc::Scheduler& s, std::vector<std::string>& log, const std::string& name)
{
    return [&s, &log, name] { log.push_back(name + "@" + std::to_string(s.now())); };
}

TEST(Scheduler, EventsComeInTimeOrderAndTheHostsWorkFirstOnATie)
{
    std::vector<std::string> log;
    pc::Scheduler s(nullptr, {});
    Timetable a(s, "a", {100, 300}, log);
    Timetable b(s, "b", {200, 300}, log);
    s.schedule(300, logged(s, log, "key"));
    s.schedule(50, logged(s, log, "work"));
    s.schedule_background(250, logged(s, log, "progress"));
    s.wait_until(400);
    const std::vector<std::string> want = {"work@50", "a@100", "b@200", "progress@250", "key@300", "a@300", "b@300"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(s.now(), 400u);
    // Nothing left to wait for: the clock stays.
    s.wait_next_event();
    EXPECT_EQ(s.now(), 400u);
}

TEST(Scheduler, EventsDueInsideAHandlerWaitForItToEnd)
{
    std::vector<std::string> log;
    pc::Scheduler s(nullptr, {});
    // a's handler waits 500 ticks: inside a handler a wait only moves the
    // clock, and what fell due meanwhile follows once it has returned.
    Timetable a(s, "a", {100}, log, [&] {
        s.wait_until(s.now() + 500);
        log.push_back("a done@" + std::to_string(s.now()));
    });
    Timetable b(s, "b", {200}, log);
    s.schedule(150, logged(s, log, "work"));
    s.wait_until(400);
    const std::vector<std::string> want = {"a@100", "a done@600", "work@600", "b@200"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(s.now(), 600u);
}

TEST(Scheduler, BackgroundWorkIsNoInputToCome)
{
    pc::Scheduler s(nullptr, {});
    s.schedule_background(100, [] {});
    EXPECT_FALSE(s.has_input_work());
    s.schedule(200, [] {});
    EXPECT_TRUE(s.has_input_work());
    s.wait_until(150);
    EXPECT_TRUE(s.has_input_work());
    s.wait_until(250);
    EXPECT_FALSE(s.has_input_work());
}

TEST(Scheduler, AdvancingAloneRunsTheHostsWorkButNoDevicesEvent)
{
    std::vector<std::string> log;
    pc::Scheduler s(nullptr, {});
    Timetable a(s, "a", {100}, log);
    s.schedule(150, logged(s, log, "screenshot"));
    s.advance_to(300);
    EXPECT_EQ(log, std::vector<std::string>{"screenshot@150"});
    EXPECT_EQ(s.now(), 300u);
    // The device's event is still due, and is handled at the next access.
    s.charge(0);
    EXPECT_EQ(log, (std::vector<std::string>{"screenshot@150", "a@100"}));
}

TEST(Scheduler, RealTimeMeetsThePacerBeforeEventsAtLeastAnIntervalApart)
{
    struct Meetings : pc::Pacer {
        std::vector<ticks_t> at;
        void start(ticks_t) override {}
        void pace_to(ticks_t t) override { at.push_back(t); }
    } pacer;
    constexpr ticks_t QUARTER = pc::Scheduler::PACE_INTERVAL_TICKS / 4;
    std::vector<ticks_t> ticks;
    for (ticks_t t = QUARTER; t <= 20 * QUARTER; t += QUARTER) ticks.push_back(t);
    std::vector<std::string> log;
    pc::Scheduler s(&pacer, {});
    Timetable events(s, "e", ticks, log);
    s.wait_until(20 * QUARTER);
    EXPECT_EQ(log.size(), ticks.size());
    const std::vector<ticks_t> want = {4 * QUARTER, 8 * QUARTER, 12 * QUARTER, 16 * QUARTER, 20 * QUARTER};
    EXPECT_EQ(pacer.at, want);
}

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

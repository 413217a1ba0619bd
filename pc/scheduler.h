// scheduler.h - the machine's clock and its timed work: virtual time, the
// devices with timed events, the host's work scheduled on the clock, and
// which of them comes next.
//
// Time moves by charge (the cost of a bus access) and by waits. As it
// passes an event, the event is handled there, on the program's thread:
// the earliest first, and on a tie the host's scheduled work before a
// device's event, so that a key scripted for a tick is in the buffer when
// that tick's frame is made. Events that fall due while one is being
// handled wait for it to end; a wait inside a handler only moves the clock.
//
// Pacing:
// - fast (no pacer): time moves only by the program's bus traffic and its
//   waits; a wait jumps to the next edge. Deterministic; as fast as the
//   host allows.
// - real time: a Pacer, which the host implements, holds the clock back to
//   the host's own: the scheduler meets it before an event that lies
//   PACE_INTERVAL_TICKS or more after the last meeting, and the machine
//   meets it at every frame (pace_to). Between two meetings the program
//   may run ahead of the host.
//
// Attention: request_attention (from any thread, or a signal handler: a
// Ctrl-Break) makes the program's next timed access service events at
// once; the attention handler runs before them and decides whether the
// request is dealt with. It touches only two lock-free atomics, the
// request and the tick of the next event, which the program's thread
// reads with relaxed loads on its fast path (charge). The program's
// thread stores that tick only in reschedule, which looks at the request
// again after its store (both sequentially consistent, as request_attention
// is), so a request that comes while it computes the tick is never lost.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/clock.h"

namespace pc {

// A device with timed work. The scheduler asks for the next tick at which
// the device has something to do and calls on_event when the clock gets
// there.
class TimedDevice {
public:
    virtual ~TimedDevice() = default;
    virtual ticks_t next_event_time() const = 0; // NEVER: nothing pending
    virtual void on_event(ticks_t now) = 0;
};

// Real-time pacing, implemented by the host: the machine says where its
// clock is, the pacer returns once the host's clock is close enough
// behind (it may sleep; the machine does not).
class Pacer {
public:
    virtual ~Pacer() = default;
    // A run begins with the virtual clock at t.
    virtual void start(ticks_t t) = 0;
    // The virtual clock is at t.
    virtual void pace_to(ticks_t t) = 0;
};

class Scheduler {
public:
    // Without frames (no retrace programmed) the host is met at least this
    // often; frames meet it at every one.
    static constexpr ticks_t PACE_INTERVAL_TICKS = TICKS_PER_MICROSECOND * 20'000;

    // Runs first when events are serviced while attention is requested.
    using AttentionHandler = std::function<void()>;

    // pacer: nullptr for fast pacing.
    Scheduler(Pacer* pacer, AttentionHandler on_attention)
        : pacer_(pacer), on_attention_(std::move(on_attention))
    {
    }

    ticks_t now() const { return *now_; }
    // The tick of the next event (or 0 while attention is requested).
    ticks_t next_event() const { return next_event_.load(std::memory_order_relaxed); }
    // A program access costs dt: the clock moves on, and events that fall
    // due are handled.
    void charge(ticks_t dt)
    {
        *now_ += dt;
        if (*now_ >= next_event_.load(std::memory_order_relaxed)) service_events();
    }
    // The clock and the next event's tick as memory, for the seam's inline
    // accesses (dos/dos.h), which charge their cycle themselves and call
    // charge(0) when an event falls due.
    //
    // Where the clock is kept: in the scheduler, or, while the machine's
    // program runs on a thread, in that thread's seam view (keep_clock_in),
    // where the inline accesses reach it at a fixed address and a polling
    // loop's reads, each moving the clock on, follow one another with no
    // pointer between them (which would make every read wait for the last
    // one's store to come back).
    ticks_t* clock_cell() { return now_; }
    const std::atomic<ticks_t>* next_event_cell() const { return &next_event_; }
    // The clock is kept in cell from now on (nullptr: in the scheduler
    // again), its tick carried over.
    void keep_clock_in(ticks_t* cell)
    {
        ticks_t* to = cell ? cell : &own_now_;
        const ticks_t t = *now_;
        now_ = to;
        *now_ = t;
    }
    // Waits (jumps, in fast pacing) until tick t, handling events on the way.
    void wait_until(ticks_t t);
    // Waits until the next event of any kind has been handled.
    void wait_next_event();
    // A device's next event changed: recompute when the next one falls.
    void reschedule();
    void add_timed_device(TimedDevice* device);

    // Host work at tick t, on the program's thread.
    void schedule(ticks_t t, std::function<void()> work);
    // Host work that brings the program nothing (a progress bar, the end of
    // a headless run): it is not input to come (has_input_work).
    void schedule_background(ticks_t t, std::function<void()> work);
    // Whether scheduled host work other than background work is pending.
    bool has_input_work() const { return scheduled_.size() > background_pending_; }

    // Moves the clock on to t (if it is not there yet) with no device's
    // event serviced: the adapter run alone after the program's end. The
    // host's work falling due on the way (or at t) still runs, in order,
    // so that what it armed for those ticks (a screenshot) meets the frame.
    void advance_to(ticks_t t);

    bool real_time() const { return pacer_ != nullptr; }
    // A run begins: the pacer starts counting host time from now.
    void start_run();
    // A run has ended: nothing is being serviced any more.
    void end_run() { servicing_ = false; }
    // Meets the host at tick t (a frame's retrace).
    void pace_to(ticks_t t);

    // From any thread, and async-signal-safe.
    void request_attention();
    // Progress of the program's thread, for a watch from another thread: a
    // count that moves at every call the program makes (count_call) and
    // every event serviced, also inside a long wait. Relaxed: it says that
    // the thread moved, nothing more.
    void count_call() { progress_.store(progress_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    uint64_t progress() const { return progress_.load(std::memory_order_relaxed); }
    // The program's thread doing host work on the program's behalf: a
    // frame or a stretch of sound on its way to the sinks, which may wait
    // for a recorder, an encoder or the OPL thread to take it, however
    // long a loaded host makes that. A watch counts the thread as moving
    // meanwhile; it made no call only because the host kept it.
    // Async-signal-safe to read.
    void begin_host_work() { host_work_.fetch_add(1, std::memory_order_relaxed); }
    void end_host_work()
    {
        host_work_.fetch_sub(1, std::memory_order_relaxed);
        count_call();
    }
    bool in_host_work() const { return host_work_.load(std::memory_order_relaxed) != 0; }
    bool attention_requested() const { return attention_.load(std::memory_order_relaxed) != 0; }
    void clear_attention() { attention_.store(0, std::memory_order_relaxed); }

private:
    void service_events();

    Pacer* pacer_;
    AttentionHandler on_attention_;
    ticks_t own_now_ = 0;
    ticks_t* now_ = &own_now_; // the clock: own_now_ or a seam view's cell
    std::atomic<ticks_t> next_event_{0}; // 0 while attention is requested
    static_assert(std::atomic<ticks_t>::is_always_lock_free, "read by other threads and signal handlers");
    ticks_t paced_ = 0; // the last tick the host was met at
    bool servicing_ = false;
    std::atomic<int> attention_{0};
    std::atomic<uint64_t> progress_{0}; // written by the program's thread only
    std::atomic<int> host_work_{0};     // written by the program's thread only
    static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");
    static_assert(std::atomic<int>::is_always_lock_free, "set by other threads and signal handlers");

    std::vector<TimedDevice*> timed_;
    struct Scheduled {
        ticks_t time;
        uint64_t seq;
        std::function<void()> work;
        bool background = false;
    };
    void insert_scheduled(Scheduled s);
    // The earliest scheduled work, out of the list.
    Scheduled take_scheduled();
    std::vector<Scheduled> scheduled_; // kept sorted by (time, seq)
    size_t background_pending_ = 0;    // of them, background work
    uint64_t schedule_seq_ = 0;
};

} // namespace pc

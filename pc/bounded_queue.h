// bounded_queue.h - the one way work goes from one thread to another: a
// queue of a fixed number of items between one sending thread and one
// receiving thread.
//
// Items are swapped, not copied: send puts the caller's item into a free
// slot and hands back what the slot held, receive takes the oldest item
// and leaves the caller's old one in its place. So the buffers an item
// owns (rows of a picture, samples, calls) go round between the two
// threads and are reused; in a steady run nothing is allocated. What an
// item handed back holds is a spent item (one the receiver is done with,
// or a new one): the caller clears or overwrites it.
//
// Rules:
//   send     waits while the queue is full; when it has to wait, it sleeps
//            until room_wanted slots are free (one wake-up for several
//            items, not one for each). Returns false, the item untouched,
//            once the queue is closed (a sender waiting for room too).
//   receive  takes the oldest item; when none is queued it sleeps until
//            ready_wanted are (or the queue is closed). Returns false only
//            when the queue is closed and nothing is left in it: the items
//            sent before close are all received, in order. A receiver
//            that asks for more than one item must know that many are on
//            their way or that the sender closes the queue at its end.
//   close    no more sends; wakes every waiter on both sides. Any thread,
//            any number of times.
//   try_send, try_receive  the same without waiting: false when full
//            (empty) or closed (closed and empty).
//   receive_for  receive of one item that waits at most the time given:
//            false when none came by then (or the queue is closed and
//            empty). For a receiver with other work to look at (a
//            window's events).
//   send_newest  never waits: when the queue is full the item takes the
//            newest queued item's place, and what the caller gets back is
//            that item, sent but never received (the newest wins; older
//            items stay queued in order). False, the item untouched, once
//            the queue is closed. For a sender that must never be held (a
//            picture for a display, where only the latest counts).
// One thread sends and one receives; a queue the other way makes a
// request and its answer (a job out, its result back).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace pc {

template <typename T> class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : slots_(std::max<size_t>(capacity, 1)) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    size_t capacity() const { return slots_.size(); }

    bool send(T& item, size_t room_wanted = 1)
    {
        bool wake;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!closed_ && count_ == slots_.size()) {
                room_wanted_ = std::clamp<size_t>(room_wanted, 1, slots_.size());
                sender_waiting_ = true;
                room_.wait(lock, [this] { return closed_ || slots_.size() - count_ >= room_wanted_; });
                sender_waiting_ = false;
            }
            if (closed_) return false;
            wake = push(item);
        }
        if (wake) ready_.notify_one();
        return true;
    }

    bool try_send(T& item)
    {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_ || count_ == slots_.size()) return false;
            wake = push(item);
        }
        if (wake) ready_.notify_one();
        return true;
    }

    bool send_newest(T& item)
    {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) return false;
            if (count_ == slots_.size()) {
                std::swap(item, slots_[(head_ + count_ - 1) % slots_.size()]);
                return true; // the receiver was woken when the queue filled
            }
            wake = push(item);
        }
        if (wake) ready_.notify_one();
        return true;
    }

    bool receive(T& item, size_t ready_wanted = 1)
    {
        return take(item, ready_wanted,
                    [this](std::unique_lock<std::mutex>& lock, auto ready) { ready_.wait(lock, ready); });
    }

    template <typename Rep, typename Period>
    bool receive_for(T& item, const std::chrono::duration<Rep, Period>& longest)
    {
        return take(item, 1, [this, &longest](std::unique_lock<std::mutex>& lock, auto ready) {
            ready_.wait_for(lock, longest, ready);
        });
    }

    bool try_receive(T& item)
    {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ == 0) return false;
            wake = pop(item);
        }
        if (wake) room_.notify_one();
        return true;
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        room_.notify_all();
        ready_.notify_all();
    }

    // Items queued now (a moment's view when the other side is busy).
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    // The receiver sleeps in receive (a moment's view, for tests).
    bool receiver_waiting() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return receiver_waiting_;
    }

private:
    // receive and receive_for: WAIT(lock, ready) sleeps until ready()
    // holds, or for as long as the caller allows.
    template <typename Wait> bool take(T& item, size_t ready_wanted, Wait wait)
    {
        bool wake;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!closed_ && count_ == 0) {
                ready_wanted_ = std::clamp<size_t>(ready_wanted, 1, slots_.size());
                receiver_waiting_ = true;
                wait(lock, [this] { return closed_ || count_ >= ready_wanted_; });
                receiver_waiting_ = false;
            }
            if (count_ == 0) return false;
            wake = pop(item);
        }
        if (wake) room_.notify_one();
        return true;
    }

    // Under the lock. True when the waiting receiver (sender) is to be
    // woken: it has what it waits for.
    bool push(T& item)
    {
        std::swap(item, slots_[(head_ + count_) % slots_.size()]);
        ++count_;
        return receiver_waiting_ && count_ >= ready_wanted_;
    }
    bool pop(T& item)
    {
        std::swap(item, slots_[head_]);
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return sender_waiting_ && slots_.size() - count_ >= room_wanted_;
    }

    mutable std::mutex mutex_;
    std::condition_variable room_;  // the sender waits for free slots
    std::condition_variable ready_; // the receiver waits for items
    std::vector<T> slots_;          // guarded: a ring, oldest at head_
    size_t head_ = 0;               // guarded
    size_t count_ = 0;              // guarded
    size_t room_wanted_ = 1;        // guarded: the waiting sender's wish
    size_t ready_wanted_ = 1;       // guarded: the waiting receiver's wish
    bool sender_waiting_ = false;   // guarded
    bool receiver_waiting_ = false; // guarded
    bool closed_ = false;           // guarded
};

} // namespace pc

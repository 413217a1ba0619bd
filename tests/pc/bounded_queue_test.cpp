// The queue between two threads: items come out in the order they went
// in, swapped so that their buffers go round; a full queue holds its
// sender and an empty one its receiver, each until what it asked for is
// there; send_newest never waits and puts the newest item in the newest
// queued one's place; close lets everything sent be received, then ends both sides,
// waking whoever waits.
#include "pc/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Queue = pc::BoundedQueue<std::vector<int>>;

// Long enough for a thread that should have stopped waiting to have done
// so on an idle machine. Only ever used to show that a thread still
// waits, so a slow machine cannot make a test fail; it can only make it
// see less.
void let_others_run() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(BoundedQueue, ItemsComeOutInOrderAndTheirBuffersGoRound)
{
    Queue q(3);
    std::vector<int> out, in;
    for (int round = 0; round < 20; ++round) {
        // Three sends fill it; a fourth does not wait, it fails.
        for (int k = 0; k < 3; ++k) {
            in.assign(100, round * 3 + k);
            ASSERT_TRUE(q.try_send(in));
            // Back comes a spent item; once every buffer has been round,
            // it has one to fill: nothing new is made.
            if (round >= 2) {
                EXPECT_GE(in.capacity(), 100u) << round;
            }
        }
        in.assign(1, -1);
        EXPECT_FALSE(q.try_send(in));
        EXPECT_EQ(in, std::vector<int>{-1}) << "a failed send leaves the item as it was";
        EXPECT_EQ(q.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(q.try_receive(out));
            ASSERT_EQ(out.size(), 100u);
            EXPECT_EQ(out.front(), round * 3 + k);
        }
        EXPECT_FALSE(q.try_receive(out));
    }
}

TEST(BoundedQueue, AFullQueueHoldsItsSenderUntilTheRoomItAskedForIsFree)
{
    Queue q(4);
    std::vector<int> item;
    for (int k = 0; k < 4; ++k) {
        item = {k};
        ASSERT_TRUE(q.send(item));
    }
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        std::vector<int> more{4};
        EXPECT_TRUE(q.send(more, 2));
        sent = true;
    });
    let_others_run();
    EXPECT_FALSE(sent.load()) << "a full queue does not take a fifth item";
    std::vector<int> out;
    ASSERT_TRUE(q.receive(out));
    let_others_run();
    EXPECT_FALSE(sent.load()) << "the sender asked for two free slots, not one";
    ASSERT_TRUE(q.receive(out));
    sender.join();
    EXPECT_TRUE(sent.load());
    for (int k = 2; k <= 4; ++k) {
        ASSERT_TRUE(q.receive(out));
        EXPECT_EQ(out, std::vector<int>{k});
    }
}

TEST(BoundedQueue, AnEmptyQueueHoldsItsReceiverUntilTheItemsItAskedForAreThere)
{
    Queue q(8);
    std::atomic<bool> received{false};
    std::vector<int> got;
    std::thread receiver([&] {
        EXPECT_TRUE(q.receive(got, 3));
        received = true;
    });
    while (!q.receiver_waiting()) std::this_thread::yield();
    std::vector<int> item;
    for (int k = 0; k < 2; ++k) {
        item = {k};
        ASSERT_TRUE(q.send(item));
        let_others_run();
        EXPECT_FALSE(received.load()) << "the receiver asked for three items; " << k + 1 << " queued";
    }
    item = {2};
    ASSERT_TRUE(q.send(item));
    receiver.join();
    EXPECT_EQ(got, std::vector<int>{0}) << "the oldest first";
    EXPECT_EQ(q.size(), 2u);
}

TEST(BoundedQueue, SendNewestNeverWaitsAndTheNewestItemWins)
{
    Queue q(2);
    std::vector<int> in, out;
    // Five sends into two slots: the first stays, each later one takes the
    // newest's place and the caller gets that one back, never received.
    for (int k = 1; k <= 5; ++k) {
        in.assign(1, k);
        ASSERT_TRUE(q.send_newest(in));
        const std::vector<int> back = k <= 2 ? std::vector<int>{} : std::vector<int>{k - 1};
        EXPECT_EQ(in, back) << k;
    }
    EXPECT_EQ(q.size(), 2u);
    ASSERT_TRUE(q.try_receive(out));
    EXPECT_EQ(out, std::vector<int>{1});
    ASSERT_TRUE(q.try_receive(out));
    EXPECT_EQ(out, std::vector<int>{5});
    EXPECT_FALSE(q.try_receive(out));

    // A receiver asleep on an empty queue wakes for it.
    std::thread receiver([&] {
        std::vector<int> got;
        EXPECT_TRUE(q.receive(got));
        EXPECT_EQ(got, std::vector<int>{7});
    });
    while (!q.receiver_waiting()) std::this_thread::yield();
    in.assign(1, 7);
    ASSERT_TRUE(q.send_newest(in));
    receiver.join();

    q.close();
    in.assign(1, 8);
    EXPECT_FALSE(q.send_newest(in));
    EXPECT_EQ(in, std::vector<int>{8}) << "a closed queue leaves the item as it was";
}

TEST(BoundedQueue, CloseLetsWhatWasSentBeReceivedThenEndsBothSides)
{
    // A receiver waiting on an empty queue is woken, with nothing.
    {
        Queue q(2);
        bool result = true;
        std::thread receiver([&] {
            std::vector<int> out;
            result = q.receive(out, 2);
        });
        let_others_run();
        q.close();
        receiver.join();
        EXPECT_FALSE(result);
    }
    // A sender waiting on a full queue is woken, its item not taken; what
    // was queued before is received in order, then nothing more.
    {
        Queue q(2);
        std::vector<int> item;
        for (int k = 0; k < 2; ++k) {
            item = {k};
            ASSERT_TRUE(q.send(item));
        }
        bool result = true;
        std::vector<int> held{9};
        std::thread sender([&] { result = q.send(held); });
        let_others_run();
        q.close();
        sender.join();
        EXPECT_FALSE(result);
        EXPECT_EQ(held, std::vector<int>{9});
        item = {7};
        EXPECT_FALSE(q.send(item)) << "nothing is sent after close";
        EXPECT_FALSE(q.try_send(item));
        std::vector<int> out;
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(q.receive(out, 2)) << "closed: no wait for more";
            EXPECT_EQ(out, std::vector<int>{k});
        }
        EXPECT_FALSE(q.receive(out));
        EXPECT_FALSE(q.try_receive(out));
    }
}

} // namespace

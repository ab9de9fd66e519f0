// The byte queue between the interrupt handler and the main flow.
#include <gtest/gtest.h>

#include <thread>

#include "platform/pc/Machine.h"
#include "serial/RingPuffer.h"

namespace {

// The machine hands the UART only what it knows the receive queue can still
// take, by the queue's size (Machine::kQueueHolds): catches the two apart,
// which would lose bytes in a burst or hold them back.
TEST(RingPuffer, Holds255AndDropsTheNewestUntilOneIsTaken) {
    constexpr int kHolds = platform::Machine::kQueueHolds;
    RingPuffer q;
    PufferLeeren(q);
    for (int i = 0; i < kHolds; ++i) EXPECT_TRUE(PufferSchreiben(q, static_cast<std::uint8_t>(i)));
    EXPECT_FALSE(PufferSchreiben(q, 0xEE));
    std::uint8_t b = 0;
    EXPECT_TRUE(PufferLesen(q, b));
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(PufferSchreiben(q, 0xAB));
    for (int i = 1; i < kHolds; ++i) {
        ASSERT_TRUE(PufferLesen(q, b));
        EXPECT_EQ(b, i);
    }
    ASSERT_TRUE(PufferLesen(q, b));
    EXPECT_EQ(b, 0xAB);
    b = 0x77;
    EXPECT_FALSE(PufferLesen(q, b));
    EXPECT_EQ(b, 0x77);  // untouched when empty
}

TEST(RingPuffer, IndicesWrapAndReturnAfter256) {
    RingPuffer q;
    PufferLeeren(q);
    std::uint8_t b;
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(PufferSchreiben(q, static_cast<std::uint8_t>(i)));
        ASSERT_TRUE(PufferLesen(q, b));
        EXPECT_EQ(b, i);
    }
    EXPECT_EQ(q.Schreibindex.load(), 0);
    EXPECT_EQ(q.Leseindex.load(), 0);
}

// A real producer thread and consumer thread: catches a publication order
// that lets the consumer see an index before its slot (loss or reordering).
TEST(RingPuffer, ProducerAndConsumerThreadsSeeEveryByteInOrder) {
    RingPuffer q;
    PufferLeeren(q);
    constexpr int kCount = 2'000'000;
    std::thread producer([&] {
        for (int i = 0; i < kCount;)
            if (PufferSchreiben(q, static_cast<std::uint8_t>(i * 31 + (i >> 8)))) ++i;
    });
    int mismatches = 0;
    for (int i = 0; i < kCount;) {
        std::uint8_t b;
        if (!PufferLesen(q, b)) continue;
        mismatches += b != static_cast<std::uint8_t>(i * 31 + (i >> 8));
        ++i;
    }
    producer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(PufferLeer(q));
}

}  // namespace

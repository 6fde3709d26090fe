// The memory cap: buffers' charges add up and are given back, what would pass the cap is
// refused with the buffer untouched, and a failed allocation is an answer.
#include "kovhost/mem/memory_cap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "kovhost/mem/allocation_failure.hpp"

namespace kov {
namespace {

using ::testing::HasSubstr;

class MemoryCap : public ::testing::Test {
  protected:
    void TearDown() override {
        set_memory_cap(0);
        take_allocation_failure();
    }
};

bool all_are(const BigBuffer &b, uint8_t v) {
    return std::all_of(b.begin(), b.end(), [v](uint8_t c) { return c == v; });
}

TEST_F(MemoryCap, BuffersAddUpAgainstTheCapAndGiveTheirRoomBack) {
    size_t base = memory_held();
    set_memory_cap(base + 1000);
    std::string why;
    BigBuffer a, b, outside(BigBuffer::Cap::outside);
    ASSERT_TRUE(a.allocate(600, &why)) << why;
    EXPECT_EQ(memory_held(), base + 600);
    EXPECT_TRUE(all_are(a, 0));
    // 600 + 500 passes the cap: refused, and b keeps what it had.
    ASSERT_TRUE(b.allocate(3, &why));
    std::fill(b.begin(), b.end(), 7);
    EXPECT_FALSE(b.allocate(500, &why));
    EXPECT_EQ(why,
              "over the memory cap (--max-memory 1000 bytes): 500 bytes asked for, 600 bytes held by others");
    EXPECT_EQ(b.size(), 3u);
    EXPECT_TRUE(all_are(b, 7));
    EXPECT_EQ(memory_held(), base + 603);
    // A buffer outside the cap is not counted.
    ASSERT_TRUE(outside.allocate(5000, &why)) << why;
    // a grows within its own room; made smaller it makes room for b.
    ASSERT_TRUE(a.allocate(997, &why)) << why;
    ASSERT_TRUE(a.allocate(100, &why)) << why;
    ASSERT_TRUE(b.allocate(900, &why)) << why;
    EXPECT_EQ(memory_held(), base + 1000);
    {
        BigBuffer moved = std::move(b);
        EXPECT_EQ(memory_held(), base + 1000);
        EXPECT_EQ(moved.size(), 900u);
        EXPECT_TRUE(b.empty());  // what is moved from is empty, not a size without bytes
    }
    EXPECT_EQ(memory_held(), base + 100);  // the buffer b moved to gave its room back
    a.reset();
    EXPECT_EQ(memory_held(), base);
    set_memory_cap(0);
    ASSERT_TRUE(a.allocate(50000, &why)) << why;  // no cap
}

TEST_F(MemoryCap, AFailedAllocationLeavesTheBufferAsItWas) {
    size_t base = memory_held();
    std::string why;
    BigBuffer v;
    ASSERT_TRUE(v.allocate(4, &why));
    std::fill(v.begin(), v.end(), 1);
    fail_next_allocation();
    EXPECT_FALSE(v.allocate(1 << 20, &why));
    EXPECT_EQ(why, "out of memory: 1024 KB asked for");
    EXPECT_EQ(v.size(), 4u);
    EXPECT_TRUE(all_are(v, 1));
    EXPECT_EQ(memory_held(), base + 4);
}

// Small sizes come from malloc, middling ones from the block pool, large ones from the system
// again: the same answers from each.
TEST_F(MemoryCap, EverySizeCountsItsBytesKeepsWhatGrowsAndFailsAsAnAnswer) {
    for (size_t n : {size_t(600), size_t(64 * 48 * 4), size_t(100001), size_t(1) << 20}) {
        SCOPED_TRACE(n);
        const size_t base = memory_held();
        std::string why;
        BigBuffer v;
        ASSERT_TRUE(v.allocate(n, &why)) << why;
        EXPECT_EQ(memory_held(), base + n);
        EXPECT_TRUE(all_are(v, 0));
        std::fill(v.begin(), v.end(), 3);
        // Grown a little and a lot: what it held is kept, the new bytes are zero.
        for (size_t more : {n + 1, 2 * n + 5000}) {
            ASSERT_TRUE(v.grow(more, &why)) << why;
            EXPECT_EQ(memory_held(), base + more);
            EXPECT_TRUE(std::all_of(v.begin(), v.begin() + long(n), [](uint8_t c) { return c == 3; }));
            EXPECT_TRUE(std::all_of(v.begin() + long(n), v.end(), [](uint8_t c) { return c == 0; }));
        }
        // Made again at its first size, in the block it has or another: zeroed.
        std::fill(v.begin(), v.end(), 4);
        ASSERT_TRUE(v.allocate(n, &why)) << why;
        EXPECT_EQ(memory_held(), base + n);
        EXPECT_TRUE(all_are(v, 0));
        std::fill(v.begin(), v.end(), 5);
        for (bool grow : {false, true}) {
            fail_next_allocation();
            EXPECT_FALSE(grow ? v.grow(n + 1, &why) : v.allocate(n, &why));
            EXPECT_EQ(v.size(), n);
            EXPECT_TRUE(all_are(v, 5));
            EXPECT_EQ(memory_held(), base + n);
        }
        v.reset();
        EXPECT_EQ(memory_held(), base);
    }
}

// A buffer made smaller gives its block back to the pool.
TEST_F(MemoryCap, ASmallerBufferGivesThePoolItsBlockBack) {
    std::string why;
    BigBuffer v(BigBuffer::Cap::outside);
    const size_t before = big_buffer_pool().stats().in_use;
    ASSERT_TRUE(v.allocate(BlockPool::kLargest, &why)) << why;
    if (!v.pooled()) GTEST_SKIP() << "under AddressSanitizer every buffer comes from calloc";
    const size_t big = big_buffer_pool().stats().in_use;
    ASSERT_TRUE(v.allocate(BlockPool::kSmallest, &why)) << why;
    EXPECT_LE(big_buffer_pool().stats().in_use, before + BlockPool::kSmallest);
    EXPECT_LE(big_buffer_pool().stats().in_use + BlockPool::kLargest - BlockPool::kSmallest, big);
}

}  // namespace
}  // namespace kov

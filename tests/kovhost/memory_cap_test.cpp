// The memory cap: buffers' charges add up and are given back, what would pass the cap is
// refused with the buffer untouched, and a failed allocation is an answer.
#include "kovhost/api/memory_cap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "kovhost/api/memory.hpp"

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

}  // namespace
}  // namespace kov

// The pool big buffers of middling size come from: its blocks are zeroed and apart, whether
// their slot is new, reused or had its pages given back; memory no block holds stays within
// the pool's bound as blocks come back in any order; a thread of its own maps ahead; threads
// share it safely.
#include "kovhost/mem/block_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace kov {
namespace {

bool all_are(const uint8_t *p, size_t n, uint8_t v) {
    return std::all_of(p, p + n, [v](uint8_t c) { return c == v; });
}

// Never keeps a free block's pages: every block given back has them released.
constexpr BlockPool::Limits kKeepNothing{0, size_t(1) << 60};

TEST(BlockPool, BlocksAreZeroedAndApartWhetherNewReusedOrReleased) {
    for (BlockPool::Limits limits :
         {BlockPool::Limits{}, kKeepNothing, BlockPool::Limits{.fill_ahead = true}})
        for (size_t n : {BlockPool::kSmallest, size_t(64 * 48 * 4), size_t(64 * 48 * 4 + 1), size_t(100000),
                         BlockPool::kLargest}) {
            SCOPED_TRACE(testing::Message() << n << " bytes, idle floor " << limits.idle_floor);
            BlockPool pool(limits);
            std::vector<BlockPool::Block> blocks;
            for (int round = 0; round < 2; ++round) {
                // 40 blocks fill more than one mapping whatever the size.
                for (int i = 0; i < 40; ++i) {
                    BlockPool::Block b = pool.take(n);
                    ASSERT_NE(b.data, nullptr);
                    ASSERT_TRUE(all_are(b.data, n, 0)) << "block " << i << " of round " << round;
                    std::memset(b.data, i + 1, n);
                    blocks.push_back(b);
                }
                for (int i = 0; i < 40; ++i) ASSERT_TRUE(all_are(blocks[i].data, n, uint8_t(i + 1))) << i;
                EXPECT_EQ(pool.stats().in_use, 40 * BlockPool::rounded(n));
                // Every other block first: the second round takes slots among live ones.
                for (int i = 0; i < 40; i += 2) pool.give_back(blocks[i]);
                for (int i = 1; i < 40; i += 2) pool.give_back(blocks[i]);
                blocks.clear();
                EXPECT_EQ(pool.stats().in_use, 0u);
            }
        }
}

TEST(BlockPool, SizesItServesAndHowItRoundsThem) {
    EXPECT_FALSE(BlockPool::serves(BlockPool::kSmallest - 1));
    EXPECT_TRUE(BlockPool::serves(BlockPool::kSmallest));
    EXPECT_TRUE(BlockPool::serves(BlockPool::kLargest));
    EXPECT_FALSE(BlockPool::serves(BlockPool::kLargest + 1));
    struct Case {
        size_t n, rounded;
    } cases[] = {{4096, 4096},   {12288, 12288}, {12289, 16384},
                 {65536, 65536}, {65537, 81920}, {262144, 262144}};
    for (Case c : cases) EXPECT_EQ(BlockPool::rounded(c.n), c.rounded) << c.n;
}

// A patch of 1,000 windows closed in a scattered order: the memory held by no block stays
// within max(floor, in use / divisor) after every block given back, and trim gives back all.
TEST(BlockPool, MemoryHeldByNoBlockStaysBounded) {
    const BlockPool::Limits limits{size_t(256) << 10, 4};
    BlockPool pool(limits);
    const size_t n = 64 * 48 * 4;
    std::vector<BlockPool::Block> blocks;
    for (int i = 0; i < 1000; ++i) blocks.push_back(pool.take(n));
    ASSERT_GE(pool.stats().mapped, 1000 * n);
    for (int stride : {7, 1}) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].data == nullptr || (stride != 1 && i % size_t(stride) != 0)) continue;
            pool.give_back(blocks[i]);
            blocks[i] = {};
            const BlockPool::Stats s = pool.stats();
            ASSERT_LE(s.idle, std::max(limits.idle_floor, s.in_use / limits.idle_divisor))
                << "after block " << i;
        }
    }
    EXPECT_EQ(pool.stats().in_use, 0u);
    // What is still mapped is the floor's worth and the mappings it lies in.
    EXPECT_LE(pool.stats().mapped, limits.idle_floor + 2 * BlockPool::kChunkMax);
    pool.trim();
    EXPECT_EQ(pool.stats().mapped, 0u);
    EXPECT_EQ(pool.stats().idle, 0u);
}

// Two mappings' worth of windows taken, the first small and the second full size, so that
// neither has a block left: the filling thread makes ready half as much as is in use, without
// anyone asking for a block.
TEST(BlockPool, ThreadedFillKeepsHalfWhatIsInUseReady) {
    BlockPool pool(BlockPool::Limits{.fill_ahead = true});
    const size_t n = 64 * 48 * 4, per_chunk = BlockPool::kChunkMax / n, first = (size_t(64) << 10) / n;
    std::vector<BlockPool::Block> blocks;
    for (size_t i = 0; i < first + per_chunk; ++i) blocks.push_back(pool.take(n));
    pool.settle();
    const BlockPool::Stats s = pool.stats();
    EXPECT_GE(s.idle, s.in_use / 2);
    EXPECT_EQ(s.in_use, (first + per_chunk) * n);
    for (BlockPool::Block b : blocks) pool.give_back(b);
}

TEST(BlockPool, ThreadedTakesAndGiveBacksAtOnce) {
    BlockPool pool(BlockPool::Limits{.idle_floor = size_t(64) << 10, .fill_ahead = true});
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const size_t n = BlockPool::kSmallest * size_t(t % 2 + 1);  // two threads a size
            for (int i = 0; i < 200; ++i) {
                BlockPool::Block a = pool.take(n), b = pool.take(n);
                if (a.data == nullptr || b.data == nullptr || !all_are(a.data, n, 0) ||
                    !all_are(b.data, n, 0)) {
                    ++bad[size_t(t)];
                    continue;
                }
                std::memset(a.data, t + 1, n);
                std::memset(b.data, t + 101, n);
                if (!all_are(a.data, n, uint8_t(t + 1))) ++bad[size_t(t)];
                pool.give_back(a);
                pool.give_back(b);
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
    EXPECT_EQ(pool.stats().in_use, 0u);
}

}  // namespace
}  // namespace kov

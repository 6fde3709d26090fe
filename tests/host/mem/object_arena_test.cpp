// The arena host objects come from: blocks on 64-byte boundaries that never overlap, counted
// at their size class while out, reused once given back; what it did not hand out it refuses
// to take back; threads share it safely.
#include "kovhost/mem/object_arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace kov {
namespace {

bool all_are(const char *p, std::size_t n, char v) {
    return std::all_of(p, p + n, [v](char c) { return c == v; });
}

TEST(ObjectArena, BlocksAreAlignedApartCountedAndReused) {
    ObjectArena &arena = object_arena();
    for (std::size_t n : {std::size_t{1}, std::size_t{64}, std::size_t{65}, std::size_t{200},
                          std::size_t{1024}, std::size_t{1025}, std::size_t{5000}, ObjectArena::kLargest}) {
        SCOPED_TRACE(testing::Message() << n << " bytes");
        const std::size_t size = ObjectArena::rounded(n);
        ASSERT_GE(size, n);
        const std::size_t before = arena.in_use();
        // More blocks than one run holds of the smallest class, so that a new run is cut too.
        std::vector<char *> blocks;
        for (int i = 0; i < 1100; ++i) {
            auto *p = static_cast<char *>(arena.take(n));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
            std::memset(p, char(i), n);
            blocks.push_back(p);
        }
        EXPECT_EQ(arena.in_use(), before + blocks.size() * size);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            ASSERT_TRUE(all_are(blocks[i], n, char(i))) << "block " << i << " was written by another";
        std::vector<char *> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            ASSERT_GE(sorted[i] - sorted[i - 1], std::ptrdiff_t(size));

        for (char *p : blocks) ASSERT_TRUE(arena.give_back(p));
        EXPECT_EQ(arena.in_use(), before);
        void *again = arena.take(n);
        EXPECT_TRUE(std::find(blocks.begin(), blocks.end(), again) != blocks.end())
            << "a new block, not one given back";
        arena.give_back(again);
    }
}

TEST(ObjectArena, RefusesWhatItDidNotHandOut) {
    ObjectArena &arena = object_arena();
    EXPECT_FALSE(ObjectArena::serves(0));
    EXPECT_FALSE(ObjectArena::serves(ObjectArena::kLargest + 1));
    EXPECT_EQ(arena.take(ObjectArena::kLargest + 1), nullptr);
    void *from_malloc = std::malloc(64);
    int on_stack = 0;
    const std::size_t before = arena.in_use();
    EXPECT_FALSE(arena.give_back(from_malloc));
    EXPECT_FALSE(arena.give_back(&on_stack));
    EXPECT_EQ(arena.in_use(), before);
    std::free(from_malloc);
}

// Each thread fills its blocks with its own byte and checks them before giving them back: a
// block handed to two threads at once shows as the other's byte.
TEST(ObjectArenaThreaded, ThreadsTakeAndGiveBackAtOnce) {
    ObjectArena &arena = object_arena();
    const std::size_t before = arena.in_use();
    std::vector<std::thread> threads;
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random{unsigned(t)};
            std::vector<std::pair<char *, std::size_t>> held;
            for (int i = 0; i < 20000; ++i) {
                if (held.size() < 64 && (held.empty() || random() % 2)) {
                    std::size_t n = 1 + random() % ObjectArena::kLargest;
                    auto *p = static_cast<char *>(arena.take(n));
                    if (!p) {
                        ++faults[t];
                        continue;
                    }
                    std::memset(p, char('a' + t), n);
                    held.emplace_back(p, n);
                } else {
                    auto [p, n] = held.back();
                    held.pop_back();
                    if (!all_are(p, n, char('a' + t))) ++faults[t];
                    if (!arena.give_back(p)) ++faults[t];
                }
            }
            for (auto [p, n] : held)
                if (!all_are(p, n, char('a' + t)) || !arena.give_back(p)) ++faults[t];
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(faults, std::vector<int>(4, 0));
    EXPECT_EQ(arena.in_use(), before);
}

}  // namespace
}  // namespace kov

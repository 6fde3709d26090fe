// Host memory: allocation and release, the failure hook, the clock-context check, atom
// arrays, and the file-usage record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kov/kov_api.h"
#include "kovhost/api/console.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sched.hpp"

namespace {

class Memory : public ::testing::Test {
  protected:
    void SetUp() override {
        kov::sched::set_check_policy(kov::sched::Policy::report);
        kov::set_console_echo(false);
        kov::sched::take_violations();
        kov::take_console_lines();
    }
    void TearDown() override {
        kov::fail_allocation_after(0);  // a test that armed the countdown must not leak it
        kov::set_console_echo(true);
    }
};

TEST_F(Memory, BlocksAreZeroedAndFreedEitherWay) {
    for (long size : {0L, 1L, 64L, 4096L}) {
        auto *p = static_cast<unsigned char *>(zel_getbytes(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_TRUE(std::all_of(p, p + size, [](unsigned char c) { return c == 0; })) << size;
        if (size % 2)
            zel_freebytes(p, size);
        else
            sysmem_freeptr(p);
    }
    EXPECT_EQ(zel_getbytes(-1), nullptr);
    EXPECT_TRUE(kov::sched::take_violations().empty());
}

TEST_F(Memory, FailNextAllocationFailsExactlyOne) {
    kov::fail_next_allocation();
    EXPECT_EQ(zel_getbytes(16), nullptr);
    void *p = zel_getbytes(16);
    EXPECT_NE(p, nullptr);
    sysmem_freeptr(p);

    EXPECT_FALSE(kov::take_allocation_failure());
    kov::fail_next_allocation();
    EXPECT_TRUE(kov::take_allocation_failure());  // another allocator took it
    EXPECT_FALSE(kov::take_allocation_failure());
}

TEST_F(Memory, TheCountdownFailsTheKthAllocationOnly) {
    kov::fail_allocation_after(3);
    std::vector<void *> got;
    for (int i = 0; i < 5; ++i) got.push_back(zel_getbytes(8));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i] == nullptr, i == 2) << i;
        sysmem_freeptr(got[i]);
    }
    const long before = kov::allocations_made();
    sysmem_freeptr(zel_getbytes(8));
    EXPECT_EQ(kov::allocations_made() - before, 1);
}

TEST_F(Memory, AllocatingInTheClockContextIsAViolation) {
    void *p;
    {
        kov::sched::ContextScope clock(kov::sched::Context::clock);
        p = zel_getbytes(8);
    }
    EXPECT_NE(p, nullptr);  // reported, not refused
    sysmem_freeptr(p);
    auto violations = kov::sched::take_violations();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("zel_getbytes"), std::string::npos) << violations[0];
    {
        kov::sched::ContextScope low(kov::sched::Context::low);
        sysmem_freeptr(zel_getbytes(8));
    }
    EXPECT_TRUE(kov::sched::take_violations().empty());
}

atom longs(atom_long v) {
    atom a;
    atom_setlong(&a, v);
    return a;
}

TEST_F(Memory, AtomArrayHandsOutCopies) {
    atom src[] = {longs(1), longs(2), longs(3)};
    void *array = atomarray_new(3, src);
    ASSERT_NE(array, nullptr);
    atom_setlong(&src[0], 99);  // the array took a copy

    int32_t ac = 0;
    atom *av = nullptr;
    ASSERT_EQ(object_getvalueof(array, &ac, &av), KOV_ERR_NONE);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(&av[0]), 1);
    EXPECT_EQ(atom_getlong(&av[2]), 3);
    sysmem_freeptr(av);

    // Filling in place stops at the caller's count.
    atom two[3] = {longs(-1), longs(-1), longs(-7)};
    ac = 2;
    av = two;
    ASSERT_EQ(object_getvalueof(array, &ac, &av), KOV_ERR_NONE);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(&two[1]), 2);
    EXPECT_EQ(atom_getlong(&two[2]), -7);

    ac = 0;
    av = nullptr;
    kov::fail_next_allocation();
    EXPECT_EQ(object_getvalueof(array, &ac, &av), KOV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(av, nullptr);
    freeobject(array);

    void *empty = atomarray_new(0, nullptr);
    ac = 0;
    av = nullptr;
    ASSERT_EQ(object_getvalueof(empty, &ac, &av), KOV_ERR_NONE);
    EXPECT_EQ(ac, 0);
    sysmem_freeptr(av);
    freeobject(empty);
}

TEST_F(Memory, FileUsageIsRecordedPerContextInOrder) {
    int w1 = 0, w2 = 0;
    fileusage_addfilename(&w1, 0, "a.png");
    fileusage_addfilename(&w2, 0, "b.png");
    fileusage_addfilename(&w1, 0, "c.json");
    fileusage_addfilename(&w1, 0, nullptr);  // refused with a console line
    EXPECT_EQ(kov::file_usage(&w1), (std::vector<std::string>{"a.png", "c.json"}));
    EXPECT_EQ(kov::file_usage(&w2), (std::vector<std::string>{"b.png"}));
    EXPECT_EQ(kov::take_console_lines().size(), 1u);
    kov::clear_file_usage(&w1);
    EXPECT_TRUE(kov::file_usage(&w1).empty());
    EXPECT_EQ(kov::file_usage(&w2).size(), 1u);
    kov::clear_file_usage(&w2);
}

}  // namespace

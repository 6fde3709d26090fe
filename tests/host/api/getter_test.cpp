// The getter protocol every host getter answers through: allocate or fill in place, and the
// edge cases (negative count, null array, empty answer, out of memory) decided in one place.
#include "kovhost/api/getter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kov/kov_api.h"
#include "kovhost/mem/allocation_failure.hpp"

namespace {

atom long_atom(atom_long v) {
    atom a;
    atom_setlong(&a, v);
    return a;
}

std::vector<atom_long> longs(const atom *av, int32_t ac) {
    std::vector<atom_long> out;
    for (int32_t i = 0; i < ac; ++i) out.push_back(atom_getlong(&av[i]));
    return out;
}

constexpr atom_long kUntouched = -7;

struct GetterCase {
    const char *what;
    int values;            // the answer is 1, 2, ... values
    int32_t count;         // *ac on entry
    bool caller_array;     // *av on entry: the caller's four atoms, or null
    bool fail_allocation;  // the next host allocation fails
    kov_err err;
    int32_t count_after;  // *ac on return
    enum { caller, fresh, null } array_after;
    std::vector<atom_long> caller_sees;  // the caller's four atoms afterwards
};

TEST(GetterProtocol, AllocatesOrFillsInPlaceWithItsEdgeCases) {
    const std::vector<atom_long> untouched(4, kUntouched);
    const GetterCase cases[] = {
        {"count 0 and no array: a new array", 3, 0, false, false, KOV_ERR_NONE, 3, GetterCase::fresh,
         untouched},
        {"count 0 asks for a new array even with one given", 3, 0, true, false, KOV_ERR_NONE, 3,
         GetterCase::fresh, untouched},
        {"a count without an array: a new array", 3, 2, false, false, KOV_ERR_NONE, 3, GetterCase::fresh,
         untouched},
        {"filled in place, never past the count",
         3,
         2,
         true,
         false,
         KOV_ERR_NONE,
         2,
         GetterCase::caller,
         {1, 2, kUntouched, kUntouched}},
        {"filled in place, a shorter answer",
         3,
         4,
         true,
         false,
         KOV_ERR_NONE,
         3,
         GetterCase::caller,
         {1, 2, 3, kUntouched}},
        {"a negative count is refused", 3, -1, true, false, KOV_ERR_GENERIC, -1, GetterCase::caller,
         untouched},
        {"a negative count with no array too", 3, -5, false, false, KOV_ERR_GENERIC, -5, GetterCase::null,
         untouched},
        {"an empty answer allocates nothing", 0, 0, false, false, KOV_ERR_NONE, 0, GetterCase::null,
         untouched},
        {"an empty answer in place writes nothing", 0, 4, true, false, KOV_ERR_NONE, 0, GetterCase::caller,
         untouched},
        {"out of memory: no count, no array", 3, 0, false, true, KOV_ERR_OUT_OF_MEMORY, 0, GetterCase::null,
         untouched},
    };
    for (const GetterCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<atom> values;
        for (int i = 1; i <= c.values; ++i) values.push_back(long_atom(i));
        atom mine[4] = {long_atom(kUntouched), long_atom(kUntouched), long_atom(kUntouched),
                        long_atom(kUntouched)};
        int32_t ac = c.count;
        atom *av = c.caller_array ? mine : nullptr;
        if (c.fail_allocation) kov::fail_next_allocation();

        EXPECT_EQ(kov::answer_atoms(values, &ac, &av), c.err);
        kov::take_allocation_failure();  // a case that allocated nothing must not leak the hook
        EXPECT_EQ(ac, c.count_after);
        EXPECT_EQ(longs(mine, 4), c.caller_sees);
        switch (c.array_after) {
            case GetterCase::caller:
                EXPECT_EQ(av, mine);
                break;
            case GetterCase::null:
                EXPECT_EQ(av, nullptr);
                break;
            case GetterCase::fresh:
                ASSERT_NE(av, nullptr);
                ASSERT_NE(av, mine);
                EXPECT_EQ(longs(av, ac), (std::vector<atom_long>{1, 2, 3}));
                zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
                break;
        }
    }
}

TEST(GetterProtocol, NoCountOrArrayPointerIsRefused) {
    atom one = long_atom(1);
    int32_t ac = 0;
    atom *av = nullptr;
    EXPECT_EQ(kov::answer_atoms({&one, 1}, nullptr, &av), KOV_ERR_GENERIC);
    EXPECT_EQ(kov::answer_atoms({&one, 1}, &ac, nullptr), KOV_ERR_GENERIC);
    EXPECT_EQ(av, nullptr);
}

}  // namespace

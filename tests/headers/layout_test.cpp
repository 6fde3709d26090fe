// The host headers compile as C11 and as C++20, and both languages agree on every record.
#include <gtest/gtest.h>

#include <cstddef>

#include "kov/kov.h"

static_assert(sizeof(atom_long) == 8 && sizeof(atom_float) == 8, "atoms carry 64-bit longs and doubles");

extern "C" size_t c11_layout(int which);

TEST(HostHeaders, CAndCppAgreeOnRecordLayouts) {
    const size_t cpp[] = {sizeof(atom),
                          offsetof(atom, a_w),
                          sizeof(kov_object),
                          sizeof(matrix_info),
                          offsetof(matrix_info, planecount),
                          sizeof(symbol)};
    for (int i = 0; i < static_cast<int>(std::size(cpp)); ++i)
        EXPECT_EQ(c11_layout(i), cpp[i]) << "record " << i;
}

// Getter answers and colour conversion.
#include "kovhost/zel/values.hpp"

#include <algorithm>
#include <cmath>

#include "kov/kov_api.h"

namespace kov::zel {

kov_err answer_values(std::span<const atom> values, int32_t *ac, atom **av) {
    if (ac == nullptr || av == nullptr) return KOV_ERR_GENERIC;
    if (*ac == 0 || *av == nullptr) {
        *ac = 0;
        *av = nullptr;
        if (values.empty()) return KOV_ERR_NONE;
        auto *out = static_cast<atom *>(zel_getbytes(long(values.size() * sizeof(atom))));
        if (out == nullptr) return KOV_ERR_OUT_OF_MEMORY;
        std::copy(values.begin(), values.end(), out);
        *av = out;
        *ac = int32_t(values.size());
        return KOV_ERR_NONE;
    }
    int32_t n = std::min<int32_t>(*ac, int32_t(values.size()));
    std::copy_n(values.begin(), n, *av);
    *ac = n;
    return KOV_ERR_NONE;
}

Rgba to_rgba(const float c[4]) {
    auto one = [](float v) -> uint8_t {
        if (!(v > 0.0f)) return 0;  // NaN too
        if (v >= 1.0f) return 255;
        return uint8_t(std::lround(double(v) * 255.0));
    };
    return {one(c[0]), one(c[1]), one(c[2]), one(c[3])};
}

}  // namespace kov::zel

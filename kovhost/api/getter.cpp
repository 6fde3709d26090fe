// The getter protocol: allocate or fill in place, with its edge cases.
#include "kovhost/api/getter.hpp"

#include <algorithm>
#include <limits>

#include "kov/kov_api.h"

namespace kov {

kov_err getter_room(size_t n, int32_t *ac, atom **av, std::span<atom> &room) {
    room = {};
    if (!ac || !av || *ac < 0 || n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return KOV_ERR_GENERIC;
    if (*ac > 0 && *av) {
        *ac = static_cast<int32_t>(std::min(n, static_cast<size_t>(*ac)));
        room = {*av, static_cast<size_t>(*ac)};
        return KOV_ERR_NONE;
    }
    *ac = 0;
    *av = nullptr;
    if (n == 0) return KOV_ERR_NONE;
    auto *out = static_cast<atom *>(zel_getbytes(static_cast<long>(n * sizeof(atom))));
    if (!out) return KOV_ERR_OUT_OF_MEMORY;
    *av = out;
    *ac = static_cast<int32_t>(n);
    room = {out, n};
    return KOV_ERR_NONE;
}

kov_err answer_atoms(std::span<const atom> values, int32_t *ac, atom **av) {
    std::span<atom> room;
    kov_err err = getter_room(values.size(), ac, av, room);
    std::copy_n(values.begin(), room.size(), room.begin());
    return err;
}

}  // namespace kov

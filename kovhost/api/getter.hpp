// The getter protocol, written once for every host-side getter (attributes, atom arrays,
// library-side objects, companions): where the answer's values go and who allocates them.
#pragma once

#include <cstdint>
#include <span>

#include "kov/kov_types.h"

namespace kov {

// Where a getter writes its n values. *ac 0 or *av null asks for a new array: zel_getbytes
// gives n atoms (the caller frees them) and *ac is n. A count and an array given fill in
// place: room is the first min(*ac, n) atoms of *av and *ac that number, never past the
// caller's array. The edge cases, decided here and nowhere else:
// - ac or av null, a negative *ac, or n beyond a 32-bit count: KOV_ERR_GENERIC, nothing
//   written (a negative count is a caller's fault, not a request to allocate over its array);
// - an empty answer asked to allocate: *ac 0 and *av null, nothing to free;
// - out of memory: *ac 0, *av null and KOV_ERR_OUT_OF_MEMORY.
kov_err getter_room(size_t n, int32_t *ac, atom **av, std::span<atom> &room);

// The protocol for values already at hand: getter_room, then the first values copied in.
kov_err answer_atoms(std::span<const atom> values, int32_t *ac, atom **av);

}  // namespace kov

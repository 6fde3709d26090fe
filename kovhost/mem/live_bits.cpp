// The live bits' leaves: whole pages from the system, never given back (see live_bits.hpp).
#include "kovhost/mem/live_bits.hpp"

#include <sys/mman.h>

namespace kov {

void *LiveBits::pages(std::size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void LiveBits::return_pages(void *p, std::size_t bytes) {
    munmap(p, bytes);
}

}  // namespace kov

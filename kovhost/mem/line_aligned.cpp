// Line-aligned blocks: from the object arena up to its largest size class, else cut from malloc.
#include "kovhost/mem/line_aligned.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kovhost/mem/object_arena.hpp"
#include "kovhost/sched/sanitizers.hpp"

#ifdef KOV_ASAN
#include <sanitizer/asan_interface.h>
#define KOV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KOV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KOV_POISON(p, n) ((void)(p), (void)(n))
#define KOV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kov {
namespace {

constexpr std::size_t kLine = 64;
// malloc answers 16-byte aligned blocks: the boundary is 16 to 64 bytes in, the 8 bytes
// before it hold where the block began.
constexpr std::size_t kSlack = kLine;

std::atomic<LineAlignedObserver> observer{nullptr};

}  // namespace

void observe_line_aligned(LineAlignedObserver o) {
    observer.store(o, std::memory_order_relaxed);
}

void *line_aligned_alloc(std::size_t size, bool zero) {
    if (LineAlignedObserver o = observer.load(std::memory_order_relaxed)) o(size);
#ifndef KOV_ASAN
    if (ObjectArena::serves(size)) {
        if (void *p = object_arena().take(size)) {
            if (zero) std::memset(p, 0, size);
            return p;
        }
    }
#endif
    if (size > SIZE_MAX - kSlack) return nullptr;
    auto *raw = static_cast<char *>(std::malloc(size + kSlack));
    if (!raw) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    auto *p = reinterpret_cast<char *>((begin + sizeof(void *) + kLine - 1) & ~std::uintptr_t{kLine - 1});
    std::memcpy(p - sizeof(void *), &raw, sizeof raw);
    if (zero) std::memset(p, 0, size);
    // Under the address sanitizer the slack stays unreadable, so that a record overrun is still
    // caught at its end.
    KOV_POISON(raw, static_cast<std::size_t>(p - sizeof(void *) - raw));
    KOV_POISON(p + size, static_cast<std::size_t>(raw + size + kSlack - (p + size)));
    return p;
}

void line_aligned_free(void *p) {
    if (!p) return;
#ifndef KOV_ASAN
    if (object_arena().give_back(p)) return;
#endif
    char *raw;
    std::memcpy(&raw, static_cast<char *>(p) - sizeof(void *), sizeof raw);
    KOV_UNPOISON(raw, static_cast<std::size_t>(static_cast<char *>(p) - raw));
    std::free(raw);
}

}  // namespace kov

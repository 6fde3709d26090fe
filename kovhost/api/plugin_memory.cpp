// Host memory for plug-ins, who may free it, atom arrays and the file-usage record.
// zel_getbytes and sysmem_freeptr share malloc/free, so arrays handed out with one may be
// released with the other.
#include "kovhost/api/plugin_memory.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "kov/kov_api.h"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/getter.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/plugin_call.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov {

namespace {

struct FileUsage {
    std::mutex mutex;
    std::map<const void *, std::vector<std::string>> files;
};

FileUsage &file_usage_state() {
    static FileUsage *f = new FileUsage;
    return *f;
}

// The value of atomarray_new: a copy of the atoms, read back with object_getvalueof.
class AtomArray final : public NativeObject {
  public:
    explicit AtomArray(std::vector<atom> atoms) : NativeObject("atomarray"), atoms_(std::move(atoms)) {}

    kov_err get_value(int32_t *ac, atom **av) override { return answer_atoms(atoms_, ac, av); }

  private:
    std::vector<atom> atoms_;
};

// Every block handed out, whatever the level but none: a free the host did not expect is then
// a line and a refusal, never glibc's abort. The freed ones are remembered up to a bound, for
// telling a double free from a pointer never handed out.
struct Blocks {
    static constexpr size_t kFreedKept = 1024;
    std::mutex mutex;
    struct Live {
        const char *partner;  // the free function it goes to
        size_t size;
    };
    std::unordered_map<const void *, Live> live;
    // The last freed, in a fixed ring: remembering costs no memory and no search; only a free
    // the host did not expect looks through it.
    std::array<const void *, kFreedKept> ring{};
    size_t next = 0;

    void remember_freed(const void *p) {
        ring[next] = p;
        next = (next + 1) % kFreedKept;
    }
    bool was_freed(const void *p) const { return std::find(ring.begin(), ring.end(), p) != ring.end(); }
};

Blocks &blocks() {
    static Blocks *b = new Blocks;
    return *b;
}

bool tracking() {
    return sched::check_level() != sched::Level::none;
}

// Where the mistake was made, when plug-in code made it.
std::string by_whom() {
    std::string words = plugin_call_words();
    return words.empty() ? words : " (" + words + ")";
}

}  // namespace

void track_block(const void *p, const char *partner, size_t size) {
    if (!p || !tracking()) return;
    Blocks &b = blocks();
    std::lock_guard lock(b.mutex);
    Blocks::Live &l = b.live[p];
    l.partner = partner;
    if (size != 0) l.size = size;
}

const char *block_partner(const void *p) {
    Blocks &b = blocks();
    std::lock_guard lock(b.mutex);
    auto it = b.live.find(p);
    return it == b.live.end() ? nullptr : it->second.partner;
}

size_t block_size(const void *p) {
    Blocks &b = blocks();
    std::lock_guard lock(b.mutex);
    auto it = b.live.find(p);
    return it == b.live.end() ? 0 : it->second.size;
}

bool release_block(const void *p, const char *caller) {
    if (!p || !tracking()) return true;
    std::string problem;
    bool release = false;
    {
        Blocks &b = blocks();
        std::lock_guard lock(b.mutex);
        if (auto it = b.live.find(p); it != b.live.end()) {
            // The two free functions share malloc here, so the pair matters (to another host)
            // only where every rule is checked.
            if (std::strcmp(it->second.partner, caller) != 0 && sched::check_level() == sched::Level::maximal)
                problem = std::string("wrong allocator: ") + caller + " given a block that " +
                          it->second.partner + " takes back";
            b.live.erase(it);
            b.remember_freed(p);
            release = true;
        } else if (b.was_freed(p)) {
            problem = std::string("double free: ") + caller + " given a block already freed";
        }
    }
    if (problem.empty() && !release) {
        HostObject *o = find_live(p);
        problem =
            o ? std::string("wrong allocator: ") + caller + " given " + o->trace_name() +
                    ", a host object with a free of its own"
              : std::string("wrong allocator: ") + caller + " given a pointer the host never handed out";
    }
    if (!problem.empty()) sched::report_violation(problem + by_whom());
    return release;
}

std::vector<std::string> file_usage(const void *w) {
    FileUsage &f = file_usage_state();
    std::lock_guard lock(f.mutex);
    auto it = f.files.find(w);
    return it == f.files.end() ? std::vector<std::string>{} : it->second;
}

void clear_file_usage(const void *w) {
    FileUsage &f = file_usage_state();
    std::lock_guard lock(f.mutex);
    f.files.erase(w);
}

}  // namespace kov

using kov::contract::enter;
using kov::contract::row;

extern "C" {

void *zel_getbytes(long size) noexcept {
    return enter<row("zel_getbytes")>(static_cast<void *>(nullptr), [&]() -> void * {
        if (size < 0) return nullptr;
        // calloc(…, 0) may answer null; every successful call answers a block that can be freed.
        void *p = std::calloc(1, size ? static_cast<size_t>(size) : 1);
        kov::track_block(p, "zel_freebytes", size ? static_cast<size_t>(size) : 1);
        return p;
    });
}

void zel_freebytes(void *p, long) noexcept {
    enter<row("zel_freebytes")>([&] {
        if (kov::release_block(p, "zel_freebytes")) std::free(p);
    });
}

void sysmem_freeptr(void *p) noexcept {
    enter<row("sysmem_freeptr")>([&] {
        if (kov::release_block(p, "sysmem_freeptr")) std::free(p);
    });
}

void *atomarray_new(long ac, atom *av) noexcept {
    return enter<row("atomarray_new")>(static_cast<void *>(nullptr), [&] {
        std::vector<atom> atoms;
        if (ac > 0 && av) atoms.assign(av, av + ac);
        return (new kov::AtomArray(std::move(atoms)))->handle();
    });
}

void fileusage_addfilename(void *w, long, const char *name) noexcept {
    enter<row("fileusage_addfilename")>([&] {
        if (!name) {
            kov::console(nullptr, "fileusage_addfilename: no file name given");
            return;
        }
        kov::FileUsage &f = kov::file_usage_state();
        std::lock_guard lock(f.mutex);
        f.files[w].emplace_back(name);
    });
}

}  // extern "C"

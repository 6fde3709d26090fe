// The table behind things held by handle (textures, meshes): slots reused under a new
// generation, so a stale handle finds nothing. Id has a slot and a generation (0: none); Slot
// is what each holds, kept from one holder to the next so its storage can be reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kov::render {

template <class Slot, class Id>
class HandleSlots {
  public:
    // A live slot under a new id; its contents are as the last holder left them.
    Id make() {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = uint32_t(entries_.size());
            entries_.emplace_back();
        }
        Entry &e = entries_[index];
        e.live = true;
        ++alive_;
        return {index, e.generation};
    }

    Slot *find(Id id) {
        if (!id || id.slot >= entries_.size()) return nullptr;
        Entry &e = entries_[id.slot];
        return e.live && e.generation == id.generation ? &e.slot : nullptr;
    }

    // Gives id's slot back for the next make, under the next generation.
    void release(Id id) {
        if (find(id) == nullptr) return;
        Entry &e = entries_[id.slot];
        e.live = false;
        if (++e.generation == 0) e.generation = 1;  // 0 is no handle
        free_.push_back(id.slot);
        --alive_;
    }

    size_t alive() const { return alive_; }

  private:
    struct Entry {
        Slot slot;
        uint32_t generation = 1;  // of the holder now, or of the next one when free
        bool live = false;
    };
    std::vector<Entry> entries_;
    std::vector<uint32_t> free_;
    size_t alive_ = 0;
};

}  // namespace kov::render

// gensym and the predefined symbols. Interning is sharded by hash so that threads interning
// different texts rarely meet on one lock; symbols are never freed, so a pointer handed out
// stays valid for the life of the process.
#include "kovhost/api/symbols.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kov/kov_api.h"
#include "kovhost/api/contract.hpp"

namespace {

// The predefined symbols are constant-initialised, so they are valid before any dynamic
// initialiser of the host (or a plug-in) runs; the table adopts them when it is first built.
constinit symbol s_nothing{"", nullptr};
constinit symbol s_name{"name", nullptr};
constinit symbol s_getname{"getname", nullptr};
constinit symbol s_zel_attr_offset{"zel_attr_offset", nullptr};
constinit symbol s_zel_attr_offset_array{"zel_attr_offset_array", nullptr};
constinit symbol s_long{"long", nullptr};
constinit symbol s_float32{"float32", nullptr};
constinit symbol s_float64{"float64", nullptr};
constinit symbol s_symbol{"symbol", nullptr};
constinit symbol s_atom{"atom", nullptr};
constinit symbol s_char{"char", nullptr};
constinit symbol s_dim{"dim", nullptr};
constinit symbol s_zel_matrix{"zel_matrix", nullptr};
constinit symbol s_getinfo{"getinfo", nullptr};
constinit symbol s_setinfo{"setinfo", nullptr};
constinit symbol s_box{"box", nullptr};

constexpr std::array<symbol *, 16> kPredefined = {
    &s_nothing, &s_name,    &s_getname,    &s_zel_attr_offset, &s_zel_attr_offset_array,
    &s_long,    &s_float32, &s_float64,    &s_symbol,          &s_atom,
    &s_char,    &s_dim,     &s_zel_matrix, &s_getinfo,         &s_setinfo,
    &s_box};

// An interned symbol and the storage its s_name points into.
struct Entry {
    explicit Entry(std::string_view t) : text(t) { sym.s_name = text.c_str(); }
    std::string text;
    symbol sym{nullptr, nullptr};
};

class Table {
  public:
    Table() {
        for (symbol *s : kPredefined) shard(s->s_name).map.emplace(std::string_view(s->s_name), s);
    }

    symbol *intern(std::string_view text) {
        Shard &sh = shard(text);
        std::lock_guard lock(sh.mutex);
        auto it = sh.map.find(text);
        if (it != sh.map.end()) return it->second;
        auto &entry = sh.entries.emplace_back(std::make_unique<Entry>(text));
        // The key views the entry's own text, which never moves.
        sh.map.emplace(std::string_view(entry->text), &entry->sym);
        return &entry->sym;
    }

  private:
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string_view, symbol *> map;
        std::vector<std::unique_ptr<Entry>> entries;
    };
    static constexpr size_t kShards = 16;

    Shard &shard(std::string_view text) { return shards_[std::hash<std::string_view>{}(text) % kShards]; }

    std::array<Shard, kShards> shards_;
};

Table &table() {
    // Built on first use and never destroyed, so gensym works during any static
    // initialisation or destruction, and leak checkers see the symbols as reachable.
    static Table *t = new Table;
    return *t;
}

}  // namespace

namespace kov {

symbol *intern(std::string_view text) {
    return table().intern(text);
}

symbol *get_selector_name(symbol *selector) {
    if (!selector) return nullptr;
    static std::mutex mutex;
    static std::unordered_map<symbol *, symbol *> names;  // symbols live for ever, so may the entries
    std::lock_guard lock(mutex);
    auto [it, fresh] = names.try_emplace(selector, nullptr);
    if (fresh) {
        std::string_view text = selector->s_name;
        if (text.size() > 3 && text.starts_with("get")) it->second = intern(text.substr(3));
    }
    return it->second;
}

}  // namespace kov

using kov::contract::enter;
using kov::contract::row;

extern "C" {

symbol *_zel_sym_nothing = &s_nothing;
symbol *_zel_sym_name = &s_name;
symbol *_zel_sym_getname = &s_getname;
symbol *_zel_sym_zel_attr_offset = &s_zel_attr_offset;
symbol *_zel_sym_zel_attr_offset_array = &s_zel_attr_offset_array;
symbol *_zel_sym_long = &s_long;
symbol *_zel_sym_float32 = &s_float32;
symbol *_zel_sym_float64 = &s_float64;
symbol *_zel_sym_symbol = &s_symbol;
symbol *_zel_sym_atom = &s_atom;
symbol *_zel_sym_char = &s_char;
symbol *_zel_sym_dim = &s_dim;
symbol *_zel_sym_zel_matrix = &s_zel_matrix;
symbol *_zel_sym_getinfo = &s_getinfo;
symbol *_zel_sym_setinfo = &s_setinfo;
symbol *_zel_sym_box = &s_box;

symbol *gensym(const char *text) noexcept {
    return enter<row("gensym")>(
        _zel_sym_nothing, [&] { return kov::intern(text ? std::string_view(text) : std::string_view()); });
}

}  // extern "C"

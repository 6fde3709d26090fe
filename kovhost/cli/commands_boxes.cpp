// Script commands that make and free boxes and load what they are made of: load, patcher, new, free.
#include <algorithm>
#include <mutex>
#include <span>
#include <string>

#include "kov/kov.h"
#include "kovhost/api/object.hpp"
#include "kovhost/api/symbols.hpp"
#include "kovhost/cli/attr_types.hpp"
#include "kovhost/cli/host_bridge.hpp"
#include "kovhost/cli/script_commands.hpp"

namespace kov::cli {
namespace {

bool cmd_load(SessionState &, const Args &a, std::string *error) {
    return host::load_plugin(a[0].text, error);
}

bool cmd_patcher(SessionState &, const Args &a, std::string *) {
    for (const Word &w : a) host::patcher_put(intern(w.text));
    return true;
}

bool cmd_new(SessionState &s, const Args &a, std::string *error) {
    const Word &name = a[0];
    if (!want_name(name, "a box name", error)) return false;
    if (s.boxes.count(name.text)) {
        *error = "a box named " + name.text + " already exists";
        return false;
    }
    symbol *class_name = intern(a[1].text);
    if (!s.ensure_class(class_name, error)) return false;
    std::vector<atom> args = to_atoms(a, 2);
    // "@name value..." groups: a value of the wrong type fails the line before anything is made.
    for (size_t i = 0; i < args.size();) {
        const atom &at = args[i];
        if (at.a_type != KOV_A_SYM || at.a_w.w_sym->s_name[0] != '@') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < args.size() && !(args[end].a_type == KOV_A_SYM && args[end].a_w.w_sym->s_name[0] == '@'))
            ++end;
        symbol *attr = intern(at.a_w.w_sym->s_name + 1);
        if (host::AttrDecl decl = host::class_attr_decl(class_name, attr); decl.type) {
            std::string why =
                attr_value_refusal(attr, decl.type, decl.count, std::span(args).subspan(i + 1, end - i - 1));
            if (!why.empty()) {
                *error = name.text + ": " + why;
                return false;
            }
        }
        i = end;
    }

    // Named from its first moment, so what it sends and receives while being made reads
    // with the script's name.
    {
        std::lock_guard lock(s.mu);
        s.pending_name = name.text;
        s.pending_matrices.clear();
    }
    void *handle = host::new_box(class_name, args, name.text);
    std::lock_guard lock(s.mu);
    s.pending_name.clear();
    if (!handle) {
        *error = "could not make " + name.text + " (" + class_name->s_name + ")";
        return false;
    }
    Box box;
    box.handle = handle;
    box.object = find_live(handle);
    box.made = host::made_by_last_box();
    box.last_matrix_by_outlet = std::move(s.pending_matrices);
    s.pending_matrices.clear();
    if (box.object) s.names[box.object] = name.text;
    s.boxes[name.text] = std::move(box);
    s.box_order.push_back(name.text);
    return true;
}

bool cmd_free(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    HostObject *object = box->object;
    host::free_box(box->handle);
    std::lock_guard lock(s.mu);
    s.names.erase(object);
    std::erase_if(s.muted, [&](const auto &m) { return m.first == a[0].text; });
    s.boxes.erase(a[0].text);
    s.box_order.erase(std::remove(s.box_order.begin(), s.box_order.end(), a[0].text), s.box_order.end());
    return true;
}

constexpr CommandRow kRows[] = {
    {"load", cmd_load, 1, 1, "load FILE"},
    {"patcher", cmd_patcher, 1, -1, "patcher ENTRY..."},
    {"new", cmd_new, 2, -1, "new NAME CLASS ARG..."},
    {"free", cmd_free, 1, 1, "free NAME"},
};

}  // namespace

std::span<const CommandRow> box_commands() {
    return kRows;
}

}  // namespace kov::cli

// Script commands that talk to a box: messages, attributes, its assistance, file usage and private calls.
#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <string_view>

#include "kov/kov.h"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/api/symbols.hpp"
#include "kovhost/cli/attr_types.hpp"
#include "kovhost/cli/host_bridge.hpp"
#include "kovhost/cli/script_commands.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

bool cmd_send(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    std::vector<atom> args;
    symbol *selector = nullptr;
    if (a.size() == 2 && a[1].kind == Word::Kind::long_) {
        selector = intern("int");
        args = to_atoms(a, 1);
    } else if (a.size() == 2 && a[1].kind == Word::Kind::float_) {
        selector = intern("float");
        args = to_atoms(a, 1);
    } else if (a[1].kind != Word::Kind::symbol) {
        selector = intern("list");  // numbers first: a list, as a patch sends one
        args = to_atoms(a, 1);
    } else {
        selector = intern(a[1].text);
        args = to_atoms(a, 2);
    }
    // A message's count is a short: a longer one would arrive wrapped round, as another message.
    if (args.size() > size_t(SHRT_MAX)) {
        *error = "a message takes at most " + std::to_string(SHRT_MAX) + " arguments";
        return false;
    }
    typedmess(box->handle, selector, static_cast<short>(args.size()), args.data());
    return true;
}

bool cmd_set(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    std::vector<atom> values = to_atoms(a, 2);
    symbol *attr = intern(a[1].text);
    if (!host::has_attr(box->handle, attr)) {
        *error = a[0].text + " has no attribute " + a[1].text;
        return false;
    }
    if (host::AttrDecl decl = host::attr_decl(box->handle, attr); decl.type) {
        *error = attr_value_refusal(attr, decl.type, decl.count, values);
        if (!error->empty()) {
            *error = a[0].text + ": " + *error;
            return false;
        }
    }
    const std::uint64_t said = console_lines_written_here();
    kov_err err = object_attr_setvalueof(box->handle, attr, static_cast<int32_t>(values.size()),
                                         values.empty() ? nullptr : values.data());
    // The attribute exists, so the object refused the value. Its own line, if it wrote one,
    // says why: the line fails without a second one.
    if (err != KOV_ERR_NONE) {
        if (console_lines_written_here() != said)
            error->clear();
        else if (values.empty())
            *error = a[0].text + ": " + a[1].text + " refused an empty value";
        else
            *error = a[0].text + ": " + a[1].text + " refused the value " + format_atoms(values);
        return false;
    }
    return true;
}

bool cmd_get(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    symbol *attr = intern(a[1].text);
    if (!host::has_attr(box->handle, attr)) {
        *error = a[0].text + " has no attribute " + a[1].text;
        return false;
    }
    int32_t ac = 0;
    atom *av = nullptr;
    kov_err err = object_attr_getvalueof(box->handle, attr, &ac, &av);
    if (err != KOV_ERR_NONE) {
        if (av) zel_freebytes(av, static_cast<long>(ac) * static_cast<long>(sizeof(atom)));
        *error = a[0].text + " has no readable attribute " + a[1].text;
        return false;
    }
    bool f32 = host::attr_is_float32(box->handle, attr);
    std::string line = a[0].text + " " + format_symbol(attr);
    for (int32_t i = 0; i < ac; ++i) {
        line += ' ';
        if (f32 && av[i].a_type == KOV_A_FLOAT)
            line += format_float32(static_cast<float>(av[i].a_w.w_float));
        else
            line += format_atom(av[i]);
    }
    if (av) zel_freebytes(av, static_cast<long>(ac) * static_cast<long>(sizeof(atom)));
    s.print_line(line);
    // --strict also reads it into a one-atom array, as another box reading one value would, so
    // that a getter writing past the count it is given is found (the host guards the array).
    if (sched::check_level() == sched::Level::maximal) {
        atom one{};
        int32_t n = 1;
        atom *at = &one;
        object_attr_getvalueof(box->handle, attr, &n, &at);
        if (at != &one && at) zel_freebytes(at, static_cast<long>(n) * static_cast<long>(sizeof(atom)));
    }
    return true;
}

// The private calls that take nothing but the box. Others (assist, fileusage, notify) read
// arguments the script has no way to give, and called bare they would follow null pointers.
constexpr std::string_view kBareCalls[] = {"getoutputmess", "get_phys_world", "attach_name", "detach_name",
                                           "dblclick"};

bool cmd_call(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    if (std::find(std::begin(kBareCalls), std::end(kBareCalls), a[1].text) == std::end(kBareCalls)) {
        *error = "call takes only getoutputmess, get_phys_world, attach_name, detach_name or dblclick, not " +
                 a[1].text;
        return false;
    }
    void *answer = object_method_imp(box->handle, intern(a[1].text), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
    std::string line = a[0].text + " " + format_symbol(intern(a[1].text)) + ":";
    HostObject *o = find_live(answer);
    if (!answer) {
        line += " null";
    } else if (o && o->class_name() == "atomarray") {
        // A fresh atom array is handed to the caller: print its atoms and free it.
        int32_t ac = 0;
        atom *av = nullptr;
        if (object_getvalueof(answer, &ac, &av) == KOV_ERR_NONE && ac > 0)
            line.append(" ").append(format_atoms({av, size_t(ac)}));
        if (av) sysmem_freeptr(av);
        freeobject(answer);
    } else {
        line.append(" ").append(format_object(answer));  // borrowed: named, not freed
    }
    s.print_line(line);
    return true;
}

bool cmd_assist(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    bool inlet = a[1].is_symbol("in");
    if (!inlet && !a[1].is_symbol("out")) {
        *error = "usage: assist NAME in|out K";
        return false;
    }
    atom_long index = 0;
    if (!want_long(a[2], "K", &index, error)) return false;
    if (index < 0) {
        *error = "K must not be negative";
        return false;
    }
    // Larger than any assistance text; the handler writes a terminated string or nothing.
    char text[512] = {};
    object_method_imp(box->handle, intern("assist"), box->handle, reinterpret_cast<void *>(inlet ? 1L : 2L),
                      reinterpret_cast<void *>(static_cast<intptr_t>(index)), text, nullptr, nullptr, nullptr,
                      nullptr);
    text[sizeof text - 1] = '\0';
    std::string line = a[0].text + " assist " + (inlet ? "in " : "out ") + std::to_string(index) + ":";
    if (text[0]) line += std::string(" ") + text;
    s.print_line(line);
    return true;
}

bool cmd_fileusage(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    // Any distinct address serves as the context; the host records names against it.
    int context = 0;
    clear_file_usage(&context);
    object_method_imp(box->handle, intern("fileusage"), &context, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    std::string line = a[0].text + " fileusage";
    for (const std::string &f : file_usage(&context)) {
        line += ' ';
        line += format_symbol(intern(f));
    }
    clear_file_usage(&context);
    s.print_line(line);
    return true;
}

constexpr CommandRow kRows[] = {
    {"send", cmd_send, 2, -1, "send NAME WORD..."},
    {"set", cmd_set, 2, -1, "set NAME ATTR VALUE..."},
    {"get", cmd_get, 2, 2, "get NAME ATTR"},
    {"call", cmd_call, 2, 2, "call NAME SELECTOR"},
    {"assist", cmd_assist, 3, 3, "assist NAME in|out K"},
    {"fileusage", cmd_fileusage, 1, 1, "fileusage NAME"},
};

}  // namespace

std::span<const CommandRow> message_commands() {
    return kRows;
}

}  // namespace kov::cli

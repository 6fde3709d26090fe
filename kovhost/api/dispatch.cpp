// Dispatch: messages as from a patch (typedmess), typed calls with a result, and the
// eight-slot calls objects make of each other. For a plug-in box: its method, else the
// attribute of that name, else "get"+attribute, else one console line.
#include "kovhost/api/dispatch.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "kovhost/api/attribute_calls.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/method_cast.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/plugin_call.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov {
namespace {

std::string quoted(const symbol *s) {
    return std::string("\"") + s->s_name + "\"";
}

void doesnt_understand(HostObject &o, symbol *sel) {
    console(&o, "doesn't understand " + quoted(sel));
}

// Deferred methods always run from low, with their own copy of the arguments. Either call
// fits a queued task in place; a message without arguments ("draw", a world's every frame)
// carries no copy at all.
void queue_deferred(PluginBox &b, const MethodEntry &m, symbol *sel, std::span<const atom> args) {
    void *x = b.record();
    auto fn = fn_cast<kov_deferred_fn>(m.fn);
    const char *cls = b.cls()->name.c_str();
    if (args.empty()) {
        sched::post_low(x, [x, fn, sel, cls] {
            InPluginCall in(x, cls, "method", sel->s_name);
            fn(x, sel, 0, nullptr);
        });
        return;
    }
    sched::post_low(x, [x, fn, sel, cls, copy = std::vector<atom>(args.begin(), args.end())]() mutable {
        InPluginCall in(x, cls, "method", sel->s_name);
        fn(x, sel, static_cast<long>(copy.size()), copy.data());
    });
}

// A direct method from typed arguments. ok is false (with a console line) when the
// arguments don't fit its types. Handlers of numbers and of no arguments may return nothing,
// and a class doesn't say which do, so whatever they leave behind is never passed on.
void call_direct(PluginBox &b, const MethodEntry &m, symbol *sel, std::span<atom> args, bool *ok) {
    void *x = b.record();
    *ok = true;
    InPluginCall in(x, b.cls()->name.c_str(), "method", sel->s_name);
    if (m.args.size() == 1 && m.args[0] == KOV_ARG_ANY) {
        fn_cast<void (*)(void *, symbol *, long, atom *)>(m.fn)(x, sel, static_cast<long>(args.size()),
                                                                args.empty() ? nullptr : args.data());
        return;
    }
    atom_long l[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < m.args.size() && i < args.size(); ++i) {
        if (args[i].a_type != KOV_A_LONG && args[i].a_type != KOV_A_FLOAT) {
            console(&b, quoted(sel) + " takes numbers");
            *ok = false;
            return;
        }
        l[i] = atom_getlong(&args[i]);
    }
    switch (m.args.size()) {
        case 0:
            fn_cast<void (*)(void *)>(m.fn)(x);
            break;
        case 1:
            fn_cast<void (*)(void *, atom_long)>(m.fn)(x, l[0]);
            break;
        case 2:
            fn_cast<void (*)(void *, atom_long, atom_long)>(m.fn)(x, l[0], l[1]);
            break;
        case 3:
            fn_cast<void (*)(void *, atom_long, atom_long, atom_long)>(m.fn)(x, l[0], l[1], l[2]);
            break;
        default:
            fn_cast<void (*)(void *, atom_long, atom_long, atom_long, atom_long)>(m.fn)(x, l[0], l[1], l[2],
                                                                                        l[3]);
    }
}

// Where a message comes from decides only how a private method is refused and how a
// "get"+attribute is answered: a patch hears it from the dump-out, a caller in its result.
enum class From { patch, caller };

// What is common to messages and typed calls once no method took the selector: set the
// attribute of that name, or answer "get"+name. False when neither applies.
bool attribute_route(HostObject &o, symbol *sel, std::span<atom> args, From from, atom &rv) {
    if (object_has_attr(o, sel)) {
        set_attribute(o, sel, args);
        return true;
    }
    symbol *name = get_selector_attr(o, sel);
    if (!name) return false;
    if (from == From::patch) {
        get_message(o, name);
        return true;
    }
    int32_t ac = 0;
    atom *av = nullptr;
    if (get_attribute(o, name, &ac, &av) == KOV_ERR_NONE) {
        atom_setobj(&rv, atomarray_new(ac, av));
        if (av) zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
    }
    return true;
}

// The one routine behind both send paths: a plug-in box's method by its kind, a native
// object's own handler, then the attribute routes, else one console line. rv receives what
// a handler answers (kind nothing when none does).
kov_err dispatch(HostObject &o, symbol *sel, std::span<atom> args, From from, atom &rv) {
    rv.a_type = KOV_A_NOTHING;
    rv.a_w.w_long = 0;
    if (trace::enabled()) trace::message(&o, sel, args);
    if (auto *b = o.as_plugin_box()) {
        if (const MethodEntry *m = b->cls()->find_method(sel)) {
            switch (m->kind) {
                case MethodKind::priv:
                    console(&o,
                            quoted(sel) + (from == From::patch ? " is private: it can't be sent from a patch"
                                                               : " is private: call it with its slots"));
                    return KOV_ERR_GENERIC;
                case MethodKind::deferred:
                    queue_deferred(*b, *m, sel, args);
                    return KOV_ERR_NONE;
                case MethodKind::direct: {
                    bool ok = false;
                    call_direct(*b, *m, sel, args, &ok);
                    return ok ? KOV_ERR_NONE : KOV_ERR_GENERIC;
                }
            }
        }
    } else {
        kov_err err = o.call_typed(sel, args, &rv);
        if (err != KOV_ERR_GENERIC || rv.a_type != KOV_A_NOTHING) return err;
    }
    if (attribute_route(o, sel, args, from, rv)) return KOV_ERR_NONE;
    doesnt_understand(o, sel);
    return KOV_ERR_GENERIC;
}

}  // namespace

void *send_message(HostObject &o, symbol *sel, std::span<atom> args) {
    atom rv{};
    dispatch(o, sel, args, From::patch, rv);
    return rv.a_type == KOV_A_OBJ ? rv.a_w.w_obj : nullptr;
}

kov_err typed_call(HostObject &o, symbol *sel, std::span<atom> args, atom *rv) {
    atom local{};
    return dispatch(o, sel, args, From::caller, rv ? *rv : local);
}

void *slot_call(HostObject &o, symbol *sel, const Slots &p) {
    if (auto *b = o.as_plugin_box()) {
        const MethodEntry *m = b->cls()->find_method(sel);
        if (!m) {
            doesnt_understand(o, sel);
            return nullptr;
        }
        void *x = b->record();
        InPluginCall in(x, b->cls()->name.c_str(), "method", sel->s_name);
        if (m->kind == MethodKind::priv)
            return fn_cast<void *(*)(void *, void *, void *, void *, void *, void *, void *, void *, void *)>(
                m->fn)(x, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        // Other kinds take their slots as (count, atoms), the way a typed call would.
        std::span<atom> args =
            atom_span(static_cast<long>(reinterpret_cast<intptr_t>(p[0])), static_cast<atom *>(p[1]));
        if (m->kind == MethodKind::deferred) {
            queue_deferred(*b, *m, sel, args);
            return nullptr;
        }
        bool ok = false;
        call_direct(*b, *m, sel, args, &ok);
        return nullptr;
    }
    // Companions' slot calls are their messages too ("erase", "drawswap"); attribute objects
    // answering their name are bookkeeping and would only crowd the trace.
    if (trace::enabled() && !dynamic_cast<AttrObject *>(&o)) trace::message(&o, sel, {});
    bool understood = true;
    void *r = o.call_imp(sel, p, &understood);
    if (!understood) doesnt_understand(o, sel);
    return r;
}

}  // namespace kov

using namespace kov;

using contract::enter;
using contract::enter_on;
using contract::row;

extern "C" {

void *typedmess(void *x, symbol *s, short ac, atom *av) noexcept {
    return enter_on<row("typedmess")>(x, static_cast<void *>(nullptr), [&](HostObject &o) -> void * {
        return s ? send_message(o, s, atom_span(ac, av)) : nullptr;
    });
}

kov_err object_method_typed(void *x, symbol *s, long ac, atom *av, atom *rv) noexcept {
    if (rv) {
        rv->a_type = KOV_A_NOTHING;
        rv->a_w.w_long = 0;
    }
    return enter_on<row("object_method_typed")>(x, KOV_ERR_GENERIC, [&](HostObject &o) {
        return s ? typed_call(o, s, atom_span(ac, av), rv) : KOV_ERR_GENERIC;
    });
}

void *object_method_imp(void *x, symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                        void *p7, void *p8) noexcept {
    return enter_on<row("object_method_imp")>(x, static_cast<void *>(nullptr), [&](HostObject &o) -> void * {
        return s ? slot_call(o, s, Slots{p1, p2, p3, p4, p5, p6, p7, p8}) : nullptr;
    });
}

void *zel_object_method_imp(void *x, void *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                            void *p7, void *p8) noexcept {
    return enter_on<row(
        "zel_object_method_imp")>(x, static_cast<void *>(nullptr), [&](HostObject &o) -> void * {
        return s ? slot_call(o, static_cast<symbol *>(s), Slots{p1, p2, p3, p4, p5, p6, p7, p8}) : nullptr;
    });
}

kov_err object_getvalueof(void *x, int32_t *ac, atom **av) noexcept {
    return enter_on<row("object_getvalueof")>(x, KOV_ERR_GENERIC, [&](HostObject &o) {
        if (!ac || !av) return KOV_ERR_GENERIC;
        const bool allocates = *ac == 0 || !*av;
        kov_err e = o.get_value(ac, av);
        // What it hands over goes back through sysmem_freeptr, unlike a getter's array.
        if (e == KOV_ERR_NONE && allocates) track_block(*av, "sysmem_freeptr");
        return e;
    });
}

}  // extern "C"

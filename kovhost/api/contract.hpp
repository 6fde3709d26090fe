// The host boundary as one table: a row per exported entry, with the contexts it may be
// called from and what it does with ownership. Every extern "C" forwarder starts by entering
// its row, which checks the context, resolves the handle and turns an escaping exception into
// a failed call, so each rule is written here once. The headers in include/kov/ state the same
// rules in words; a test holds the two against each other.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>

#include "kovhost/api/object.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::contract {

using sched::in_any;
using sched::in_clock;
using sched::in_low;
using sched::in_main;
using sched::in_other;

inline constexpr unsigned kMainLow = in_main | in_low;
inline constexpr unsigned kNotClock = in_main | in_low | in_other;

// What an entry does with the pointers it takes and returns. Each header declaration says the
// same sentence word for word; the header test holds the two together.
namespace owns {
inline constexpr std::string_view borrows = "Borrows its pointers for the call only.";
inline constexpr std::string_view symbol_lives = "The symbol answered lives until the process ends.";
inline constexpr std::string_view frees = "Takes back what it is given, which is invalid afterwards.";
inline constexpr std::string_view method_result = "What the method answers is owned as that method says.";
inline constexpr std::string_view lent = "What it answers stays its owner's; the caller never frees it.";
inline constexpr std::string_view deferred =
    "The atoms are copied; the call is dropped if x is freed before it runs.";
}  // namespace owns

struct Entry {
    std::string_view name;
    unsigned contexts;  // sched::Allowed bits
    std::string_view ownership;
    // An attribute set: from outside main and low it is allowed, and queued to low, when the
    // attribute asks for its sets on low.
    bool queues_sets = false;
};

// In header order: kov_api.h, then zel_api.h.
inline constexpr Entry kEntries[] = {
    {"gensym", in_any, owns::symbol_lives},

    {"atom_setlong", in_any, owns::borrows},
    {"atom_setfloat", in_any, owns::borrows},
    {"atom_setsym", in_any, owns::borrows},
    {"atom_setobj", in_any, "The atom holds o without owning it."},
    {"atom_getlong", in_any, owns::borrows},
    {"atom_getfloat", in_any, owns::borrows},
    {"atom_getsym", in_any, owns::symbol_lives},
    {"atom_getobj", in_any, owns::lent},
    {"atom_arg_getfloat", in_any, owns::borrows},

    {"class_new", in_main, "The class answered is the host's for the life of the process."},
    {"class_addmethod", in_main, owns::borrows},
    {"kov_zel_class_addmethod_defer_low", in_main, owns::borrows},
    {"class_register", in_main, "The host keeps c registered for the life of the process."},
    {"kov_zel_class_obex_setup", in_main, owns::borrows},
    {"kov_zel_class_wrap_standard", in_main, "zel_class is remembered, not owned."},
    {"kov_zel_mop_setup_probing", in_main, owns::borrows},
    {"kov_zel_class_addattr", in_main, "The class takes ownership of attr."},
    {"object_addattr_parse", in_main, owns::borrows},

    {"newinstance", in_main, "The caller owns the instance answered and frees it with freeobject."},
    {"object_new_typed", in_main, "The caller owns the box answered and frees it with object_free."},
    {"freeobject", kMainLow, owns::frees},
    {"object_free", in_main, owns::frees},
    {"kov_zel_object_alloc", in_main,
     "The host owns the record answered and frees it after the class's free function returns."},
    {"kov_zel_object_free", in_main, "The record itself stays the host's."},

    {"typedmess", in_any, owns::method_result},
    {"object_method_typed", kMainLow, owns::method_result},
    {"object_method_imp", kMainLow, owns::method_result},
    {"object_getvalueof", kMainLow,
     "An array allocated for the caller is the caller's, freed with sysmem_freeptr."},

    {"object_attr_getvalueof", kMainLow,
     "An array allocated for the caller is the caller's, freed with zel_freebytes(av, ac * sizeof(atom))."},
    {"object_attr_setvalueof", kMainLow, owns::borrows, true},
    {"object_attr_getlong", kMainLow, owns::borrows},
    {"object_attr_getsym", kMainLow, owns::symbol_lives},
    {"object_attr_setlong", kMainLow, owns::borrows, true},
    {"object_attr_setsym", kMainLow, owns::borrows, true},
    {"object_attr_setchar", kMainLow, owns::borrows, true},
    {"object_attr_setfloat_array", kMainLow, owns::borrows, true},
    {"object_attr_touch", kMainLow, owns::borrows},
    {"kov_zel_attr_args", kMainLow, owns::borrows},
    {"kov_zel_attr_args_offset", in_any, owns::borrows},

    {"object_obex_lookup", kMainLow, owns::lent},
    {"outlet_new", in_main, "The outlet answered is owned by x and freed with it."},
    {"bangout", in_main, "The outlet answered is owned by x and freed with it."},
    {"outlet_bang", kMainLow, owns::borrows},
    {"outlet_anything", kMainLow, owns::borrows},
    {"outlet_int", kMainLow, owns::borrows},
    {"outlet_float", kMainLow, owns::borrows},
    {"kov_zel_obex_dumpout_set", in_main, "The outlet stays x's; it is only remembered."},
    {"kov_zel_obex_dumpout", kMainLow, owns::borrows},

    {"clock_new", in_main, "The caller owns the clock answered and frees it with object_free."},
    {"clock_delay", in_any, owns::borrows},
    {"clock_fdelay", in_any, owns::borrows},
    {"clock_unset", in_any, owns::borrows},
    {"qelem_new", in_main, "The caller owns the element answered and frees it with qelem_free."},
    {"qelem_set", in_any, owns::borrows},
    {"qelem_free", in_main, owns::frees},
    {"defer", in_any, owns::deferred},
    {"defer_low", in_any, owns::deferred},

    {"zel_getbytes", kNotClock, "The caller owns the block answered and frees it with zel_freebytes."},
    {"zel_freebytes", kNotClock, owns::frees},
    {"sysmem_freeptr", kNotClock, owns::frees},
    {"atomarray_new", kMainLow,
     "Whoever receives the array object answered owns it and frees it with freeobject."},
    {"fileusage_addfilename", in_main, "The name is copied."},

    {"zel_object_new_imp", kMainLow,
     "The caller owns the object answered and frees it with zel_object_free."},
    {"zel_object_free", kMainLow, owns::frees},
    {"zel_object_method_imp", kMainLow, owns::method_result},
    {"kov_zel_obex_zelob_get", kMainLow, owns::lent},

    {"zel_attr_getlong", kMainLow, owns::borrows},
    {"zel_attr_getsym", kMainLow, owns::symbol_lives},
    {"zel_attr_getlong_array", kMainLow, owns::borrows},
    {"zel_attr_getfloat_array", kMainLow, owns::borrows},
    {"zel_attr_setlong", kMainLow, owns::borrows, true},
    {"zel_attr_setsym", kMainLow, owns::borrows, true},
    {"zel_attr_setlong_array", kMainLow, owns::borrows, true},

    {"zel_atom_setlong", in_any, owns::borrows},
    {"zel_atom_setsym", in_any, owns::borrows},
    {"zel_atom_getlong", in_any, owns::borrows},
    {"zel_atom_getsym", in_any, owns::symbol_lives},
    {"zel_atom_arg_getsym", in_any, owns::borrows},

    {"zel_object_register", kMainLow, "The registry keeps x without owning it; x's owner still frees it."},
    {"zel_object_unregister", kMainLow, owns::borrows},
    {"zel_object_findregistered", kMainLow, owns::lent},
    {"zel_symbol_unique", kMainLow, owns::symbol_lives},
    {"zel_object_attach", kMainLow,
     "The listener is kept without being owned: its owner detaches it before freeing it."},
    {"zel_object_detach", kMainLow, owns::borrows},
    {"zel_object_notify", kMainLow, "data is lent to each listener for the notification only."},

    {"kov_zel_ob3d_seterrorob", kMainLow, "x is kept without being owned until it is cleared with null."},
    {"zel_video_recreate_outlet", kMainLow, "The old outlet is freed; the new one is owned by x."},
};

inline constexpr std::size_t kEntryCount = std::size(kEntries);

// The host allocators: entries that hand out something new. Each honours the allocation
// countdown (kovhost/api/plugin_memory.hpp) before anything else, answering its failed result.
inline constexpr std::string_view kAllocators[] = {
    "class_new",
    "newinstance",
    "object_new_typed",
    "kov_zel_object_alloc",
    "atomarray_new",
    "outlet_new",
    "bangout",
    "clock_new",
    "qelem_new",
    "zel_getbytes",
    "zel_object_new_imp",
    "zel_video_recreate_outlet",
};

constexpr bool is_allocator(std::string_view name) {
    for (std::string_view a : kAllocators)
        if (a == name) return true;
    return false;
}
static_assert(kEntryCount == 88, "one row per entry of include/kov/kov_api.h and zel_api.h");

consteval bool names_unique() {
    for (std::size_t i = 0; i < kEntryCount; ++i)
        for (std::size_t j = i + 1; j < kEntryCount; ++j)
            if (kEntries[i].name == kEntries[j].name) return false;
    return true;
}
static_assert(names_unique(), "each host entry has one row");

// The row of an entry, found at compile time: a name without a row does not compile.
consteval std::size_t row(std::string_view name) {
    for (std::size_t i = 0; i < kEntryCount; ++i)
        if (kEntries[i].name == name) return i;
    throw "no row for this host entry";
}

consteval bool allocators_have_rows() {
    for (std::string_view a : kAllocators) {
        bool found = false;
        for (const Entry &e : kEntries) found = found || e.name == a;
        if (!found) return false;
    }
    return true;
}
static_assert(allocators_have_rows(), "every allocator is a host entry");

// The row with this name, or null (tests and the validator).
const Entry *find(std::string_view name);

// Reports a call made outside the row's contexts; true when it is allowed.
bool check(const Entry &e, const char *object = nullptr);

// An exception escaping into C is a failed call: reported once on the console.
void report_escape(const Entry &e, const std::exception *what) noexcept;

// Runs body in a failed-call-on-exception guard: the value it answers, or fallback.
// Memory running out is the one failure with a code of its own: an entry answering an error
// code answers KOV_ERR_OUT_OF_MEMORY for it.
template <std::size_t R, typename T, typename Body>
T guarded(T fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &e) {
        report_escape(kEntries[R], &e);
        if constexpr (std::is_same_v<T, kov_err>) return KOV_ERR_OUT_OF_MEMORY;
    } catch (const std::exception &e) {
        report_escape(kEntries[R], &e);
    } catch (...) {
        report_escape(kEntries[R], nullptr);
    }
    return fallback;
}
template <std::size_t R, typename Body>
void guarded(Body &&body) noexcept {
    try {
        body();
    } catch (const std::exception &e) {
        report_escape(kEntries[R], &e);
    } catch (...) {
        report_escape(kEntries[R], nullptr);
    }
}

// What an allocator answers when the countdown fails it: out of memory where it answers an
// error code, else its usual failed result.
template <typename T>
T out_of_memory(T fallback) {
    if constexpr (std::is_same_v<T, kov_err>) return KOV_ERR_OUT_OF_MEMORY;
    return fallback;
}

template <std::size_t R>
bool allocation_refused() {
    // Named as a constant first: clang 14 refuses the consteval call inside `if constexpr`.
    constexpr bool allocator = is_allocator(kEntries[R].name);
    if constexpr (allocator) return take_allocation_failure();
    return false;
}

// The context check of row R, made in place: a row allowed everywhere costs nothing.
template <std::size_t R>
void check_row() {
    constexpr unsigned contexts = kEntries[R].contexts;
    if constexpr (contexts != in_any) sched::check(kEntries[R].name.data(), contexts, nullptr);
}

// Entering a row without a handle: the context check, then the guarded body.
template <std::size_t R, typename T, typename Body>
T enter(T fallback, Body &&body) noexcept {
    check_row<R>();
    if (allocation_refused<R>()) return out_of_memory(fallback);
    return guarded<R>(fallback, std::forward<Body>(body));
}
template <std::size_t R, typename Body>
void enter(Body &&body) noexcept {
    static_assert(!is_allocator(kEntries[R].name), "an allocator answers what it made");
    check_row<R>();
    guarded<R>(std::forward<Body>(body));
}

// Entering a row with a handle: the context check, the handle resolved to its live object
// (a null or dead handle is reported and answers fallback), then the guarded body on it.
template <std::size_t R, typename T, typename Body>
T enter_on(const void *handle, T fallback, Body &&body) noexcept {
    check_row<R>();
    if (allocation_refused<R>()) return out_of_memory(fallback);
    return guarded<R>(fallback, [&]() -> T {
        HostObject *o = from_handle(handle, kEntries[R].name.data());
        return o != nullptr ? body(*o) : fallback;
    });
}
template <std::size_t R, typename Body>
void enter_on(const void *handle, Body &&body) noexcept {
    static_assert(!is_allocator(kEntries[R].name), "an allocator answers what it made");
    check_row<R>();
    guarded<R>([&] {
        if (HostObject *o = from_handle(handle, kEntries[R].name.data())) body(*o);
    });
}

}  // namespace kov::contract

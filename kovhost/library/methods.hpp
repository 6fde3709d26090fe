// A companion's messages as one table of {selector, handler} rows, interned once and run by
// one routine for both kinds of call: typed calls, which carry atoms and answer an atom, and
// calls by slots (object_method_imp), which carry eight pointers and answer one.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "kov/kov.h"
#include "kovhost/api/object.hpp"

namespace kov::zel {

// One call as a handler sees it, whichever way it came.
class Call {
  public:
    // A typed call; its answer goes to result (may be null).
    Call(symbol *sel, std::span<atom> args, atom *result);
    // A call by slots.
    Call(symbol *sel, const Slots &slots);

    symbol *selector() const { return sel_; }
    bool by_slots() const { return slots_ != nullptr; }

    // The first argument as an object: slot 0, or the first atom when it is an object (else null).
    void *object() const;
    // An argument list: a typed call's atoms, or the count and atoms in slots 1 and 2 of a call
    // by slots (as a handler of the same selector receives them).
    std::span<const atom> atoms() const;
    // A call by slots' slots; all null for a typed call.
    const Slots &slots() const;

    // The answer: an atom of it for a typed call, the pointer itself for a call by slots.
    void answer_object(void *object);
    void answer_symbol(symbol *s);
    // A typed call's answer, any atom (a call by slots answers nothing).
    void answer(atom a);
    // Understood but not carried out (the handler has reported why).
    void fail() { failed_ = true; }

    bool failed() const { return failed_; }
    void *answered_pointer() const { return pointer_; }

  private:
    symbol *sel_;
    std::span<atom> args_;
    atom *result_ = nullptr;
    const Slots *slots_ = nullptr;
    void *pointer_ = nullptr;
    bool failed_ = false;
};

// Which calls a row takes. Handlers that read slots of their own layout take calls by slots only.
enum class Takes { both, typed, slots };

struct Method {
    const char *selector;
    void (*run)(HostObject &self, Call &call);
    Takes takes = Takes::both;
};

namespace detail {
template <class F>
struct HandlerClass;
template <class T>
struct HandlerClass<void (T::*)(Call &)> {
    using type = T;
};
}  // namespace detail

// A row running self.*Handler(call), for a class T whose handlers are void T::handler(Call &).
template <auto Handler>
constexpr Method on(const char *selector, Takes takes = Takes::both) {
    using T = typename detail::HandlerClass<decltype(Handler)>::type;
    return {selector, [](HostObject &self, Call &call) { (static_cast<T &>(self).*Handler)(call); }, takes};
}

// Whether no two rows share a selector (for a static_assert on each table).
template <size_t N>
constexpr bool unique_selectors(const Method (&rows)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (std::string_view(rows[i].selector) == rows[j].selector) return false;
    return true;
}

// A class's rows with their selectors interned, done once when the table is made.
class MethodTable {
  public:
    MethodTable() = default;
    template <size_t N>
    explicit MethodTable(const Method (&rows)[N]) : MethodTable(std::span<const Method>(rows, N)) {}
    explicit MethodTable(std::span<const Method> rows);

    // Runs the row for call's selector; false when no row takes the call.
    bool run(HostObject &self, Call &call) const;
    std::span<const Method> rows() const { return rows_; }

  private:
    std::span<const Method> rows_;
    std::vector<symbol *> selectors_;
};

// The table of a class with no messages of its own.
const MethodTable &no_methods();

}  // namespace kov::zel

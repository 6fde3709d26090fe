// Calls as handlers see them, and running a class's table.
#include "kovhost/library/methods.hpp"

#include <cstdint>

#include "kovhost/api/symbols.hpp"

namespace kov::zel {

namespace {
const Slots kNoSlots{};
}  // namespace

Call::Call(symbol *sel, std::span<atom> args, atom *result) : sel_(sel), args_(args), result_(result) {}

Call::Call(symbol *sel, const Slots &slots) : sel_(sel), slots_(&slots) {}

void *Call::object() const {
    if (slots_ != nullptr) return (*slots_)[0];
    return !args_.empty() && args_[0].a_type == KOV_A_OBJ ? args_[0].a_w.w_obj : nullptr;
}

std::span<const atom> Call::atoms() const {
    if (slots_ == nullptr) return args_;
    auto count = reinterpret_cast<intptr_t>((*slots_)[1]);
    auto *av = static_cast<const atom *>((*slots_)[2]);
    if (count <= 0 || av == nullptr) return {};
    return {av, size_t(count)};
}

const Slots &Call::slots() const {
    return slots_ != nullptr ? *slots_ : kNoSlots;
}

void Call::answer_object(void *object) {
    pointer_ = object;
    if (result_ != nullptr) {
        result_->a_type = KOV_A_OBJ;
        result_->a_w.w_obj = object;
    }
}

void Call::answer_symbol(symbol *s) {
    pointer_ = s;
    if (result_ != nullptr) {
        result_->a_type = KOV_A_SYM;
        result_->a_w.w_sym = s;
    }
}

void Call::answer(atom a) {
    if (result_ != nullptr) *result_ = a;
}

MethodTable::MethodTable(std::span<const Method> rows) : rows_(rows) {
    selectors_.reserve(rows.size());
    for (const Method &m : rows) selectors_.push_back(intern(m.selector));
}

bool MethodTable::run(HostObject &self, Call &call) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (selectors_[i] != call.selector()) continue;
        const Takes takes = rows_[i].takes;
        if (takes != Takes::both && (takes == Takes::slots) != call.by_slots()) return false;
        rows_[i].run(self, call);
        return true;
    }
    return false;
}

const MethodTable &no_methods() {
    static const MethodTable none;
    return none;
}

}  // namespace kov::zel

// What a plug-in box made and left behind at its free: credited at registration, named at the
// free, at the maximal checking level only (it costs a pass over the live objects per free).
#include "kovhost/api/left_at_free.hpp"

#include "kovhost/api/object.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/plugin_call.hpp"
#include "kovhost/api/timing.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov {
namespace {

bool maximal() {
    return sched::check_level() == sched::Level::maximal;
}

}  // namespace

const void *maker_now() {
    if (!maximal()) return nullptr;
    const PluginCall *c = current_plugin_call();
    return c ? c->object : nullptr;
}

CreditConstructed::CreditConstructed() {
    if (maximal()) recorder_.emplace();
}

void CreditConstructed::to(const void *box) {
    if (!recorder_ || !box) return;
    // The box itself is the code's that asked for it, outside its constructor.
    if (HostObject *o = find_live(box); o && o->state().made_by == nullptr) o->state().made_by = maker_now();
    // Made while no box's code ran but this constructor's: the box's. What a nested call made
    // is already credited to the box whose code made it.
    for (const MadeObject &m : recorder_->still_live())
        if (m.handle != box && m.object->state().made_by == nullptr) m.object->state().made_by = box;
}

std::optional<LeftAtFree> take_left_at_free(HostObject &box, const void *record) {
    if (!maximal()) return std::nullopt;
    LeftAtFree out{box.trace_name(), {}};
    for (HostObject *o : live_objects()) {
        if (o == &box || o->state().made_by != record || o->state().host_owned) continue;
        // Its outlets are freed with it.
        if (Outlet *outlet = o->as_outlet(); outlet && &outlet->owner() == &box) continue;
        // Credited once: a later box at the same address did not make it.
        o->state().made_by = nullptr;
        sched::Clock *clock = clock_behind(o->handle());
        const bool armed = clock && sched::clock_due_ms(clock).has_value();
        // Its tick would call into the freed box.
        if (armed) sched::clock_cancel(clock);
        out.left.push_back({o->handle(), o, armed});
    }
    return out;
}

void report_left_at_free(const LeftAtFree &left) {
    std::string armed, leaked;
    for (const LeftAtFree::Left &l : left.left) {
        if (find_live(l.handle) != l.object) continue;  // freed with the box after all
        (l.armed_clock ? armed : leaked) += " " + l.object->trace_name();
    }
    if (!armed.empty())
        sched::report_violation("clock armed at free: " + left.box + " leaves" + armed +
                                " armed after its free; its tick is cancelled");
    if (!leaked.empty())
        sched::report_violation("leak at free: " + left.box + " leaves" + leaked + " live after its free");
}

}  // namespace kov

// kov_zel_ob3d_seterrorob and the attribution of companions' errors.
#include "kovhost/library/error_object.hpp"

#include <atomic>
#include <string>

#include "kov/zel_api.h"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::zel {
namespace {
std::atomic<void *> current{nullptr};
}

HostObject *error_object() {
    void *x = current.load(std::memory_order_relaxed);
    return x == nullptr ? nullptr : from_handle(x, "kov_zel_ob3d_seterrorob");
}

void report_error(const HostObject *from, std::string_view text) {
    const HostObject *who = error_object();
    // A world's companions have names the patch never sees (zel_window#1): the line names the
    // box the patch made too, "w: zel_window#1: ...", as in its frames.
    if (who == nullptr) who = plugin_box_at_work();
    if (who == nullptr || who == from) {
        console(from, text);
        return;
    }
    // Keep the companion's name in the line: the error object says whose frame it was,
    // the text still says which part of it failed.
    std::string line = from != nullptr ? from->trace_name() + ": " : std::string();
    line += text;
    console(who, line);
}

}  // namespace kov::zel

extern "C" void kov_zel_ob3d_seterrorob(void *x) noexcept {
    kov::contract::enter<kov::contract::row("kov_zel_ob3d_seterrorob")>(
        [&] { kov::zel::current.store(x, std::memory_order_relaxed); });
}

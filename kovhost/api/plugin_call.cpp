// The innermost call into plug-in code on each thread.
#include "kovhost/api/plugin_call.hpp"

namespace kov {
namespace {

// initial-exec: libkov is loaded with the program, and a signal handler must read this without
// the dynamic TLS machinery, which may allocate.
thread_local const PluginCall *innermost __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

const PluginCall *current_plugin_call() {
    return innermost;
}

InPluginCall::InPluginCall(const void *object, const char *class_name, const char *kind, const char *what)
    : call_{class_name, kind, what, object, innermost} {
    innermost = &call_;
}

InPluginCall::~InPluginCall() {
    innermost = call_.outer;
}

const PluginCall *plugin_call_on(const void *object) {
    for (const PluginCall *c = innermost; c != nullptr; c = c->outer)
        if (c->object == object) return c;
    return nullptr;
}

std::string plugin_call_words() {
    const PluginCall *c = innermost;
    if (c == nullptr) return {};
    std::string s = std::string("in ") + c->class_name + "'s " + c->kind;
    if (c->what != nullptr) s += std::string(" ") + c->what;
    return s;
}

}  // namespace kov

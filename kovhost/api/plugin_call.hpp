// Which plug-in code is running on this thread: the class and the method, attribute, clock or
// constructor the host called into. A mistake the host catches, or a crash, is named by it.
#pragma once

#include <string>

namespace kov {

struct PluginCall {
    const char *class_name;  // the class's own name, alive as long as the class
    const char *kind;        // "method", "get", "set", "clock", "queue", "new", "free"
    const char *what;        // the selector or attribute; null for clock, queue, new, free
    const void *object;      // the record whose code runs; null while it is being made
    const PluginCall *outer;
};

// The innermost plug-in call on this thread, or null. Read from a signal handler too: the
// pointer is one word in the thread's static TLS block and each record lives on a stack.
const PluginCall *current_plugin_call();

// Marks a call into plug-in code for as long as it lives.
class InPluginCall {
  public:
    InPluginCall(const void *object, const char *class_name, const char *kind, const char *what = nullptr);
    ~InPluginCall();
    InPluginCall(const InPluginCall &) = delete;
    InPluginCall &operator=(const InPluginCall &) = delete;

  private:
    PluginCall call_;
};

// "in double_free's method bang", "in fixture's clock"; empty outside plug-in code.
std::string plugin_call_words();
// The call of object's own code under way on this thread, innermost first; null when none is.
const PluginCall *plugin_call_on(const void *object);

}  // namespace kov

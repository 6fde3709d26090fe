// The signal handler and its installation; the handler does nothing that is not
// async-signal-safe.
#include "kovhost/cli/interrupt.hpp"

#include <csignal>

#include "kovhost/cli/safe_write.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t seen_int = 0, seen_term = 0;
struct sigaction previous_int, previous_term;

extern "C" void on_signal(int sig) {
    volatile std::sig_atomic_t &seen = sig == SIGINT ? seen_int : seen_term;
    if (seen) {
        // The second of its kind ends the process as it would without kovhost, once no file
        // half written is left behind: the signal is raised again with its default action,
        // and arrives as this handler returns.
        remove_temporaries_now();
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        raise(sig);
        return;
    }
    seen = 1;
    if (caught == 0) caught = sig;
    sched::request_stop();
}

}  // namespace

InterruptScope::InterruptScope() {
    caught = 0;
    seen_int = 0;
    seen_term = 0;
    sched::clear_stop();
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read of the script from a terminal returns at the signal instead of
    // waiting for another line.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, &previous_int);
    sigaction(SIGTERM, &sa, &previous_term);
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sched::clear_stop();
}

int caught_signal() {
    return caught;
}

const char *signal_name(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace kov::cli

// The kovhost command.
#include "kovhost/cli/command_line.hpp"
#include "kovhost/sched/sanitizers.hpp"

// Under a sanitizer an allocation the system refuses would end the process; kovhost answers
// it as an error line instead, so let it come back as null, as it does in a plain build.
#ifdef KOV_ASAN
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif
#ifdef KOV_TSAN
extern "C" const char *__tsan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

int main(int argc, char **argv) {
    return kov::cli::main_command(argc, argv);
}

// The kovhost command: one row per subcommand; each lives in its own file.
#include <cstdio>
#include <cstring>

#include "kovhost/cli/ref.hpp"
#include "kovhost/cli/run.hpp"

namespace {

struct Command {
    const char *name;
    int (*run)(int argc, char **argv);  // the words after the command's name
    const char *usage;
};

constexpr Command kCommands[] = {
    {"ref", kov::cli::ref_command, "kovhost ref [--json] [--path DIR]... CLASS|PLUGIN_FILE"},
    {"run", kov::cli::run_command, "kovhost run [--realtime] [--stats] [--trace] [--path DIR]... SCRIPT|-"},
};

int usage() {
    std::fputs("usage:\n", stderr);
    for (const Command &c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    for (const Command &c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "kovhost: unknown command %s\n", argv[1]);
    return usage();
}

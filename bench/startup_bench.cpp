// Start-up: `kovhost run --renderer raster` on an empty script, from the spawn to the exit,
// against /bin/true spawned the same way, in alternating pairs. Both are started directly
// (no shell) and their output goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/floor.hpp"

extern char **environ;

namespace {

// Wall time of one spawn-to-exit of argv, in nanoseconds; aborts the bench if it fails.
double spawn_and_wait_ns(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    int status = 0;
    if (failed == 0) waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kov_bench: %s failed\n", argv[0]);
        std::exit(1);
    }
    return std::chrono::duration<double, std::nano>(end - start).count();
}

// A batch is many pairs of spawns, kovhost and /bin/true one after the other (which goes first
// alternates), so both see the same moment of a loaded machine; a batch gives the median of each
// and their ratio. The figures are the medians of the batches: one slow spawn in a hundred moves
// neither.
void StartupEmptyScript(benchmark::State &state) {
    char file[] = "/tmp/kov_bench_empty_XXXXXX";
    int fd = mkstemp(file);
    if (fd < 0) {
        state.SkipWithError("mkstemp failed");
        return;
    }
    close(fd);
    const std::vector<std::string> kovhost{KOVHOST_BIN, "run", "--renderer", "raster", file};
    const std::vector<std::string> bare{"/bin/true"};
    const int pairs = kov::bench::smoke() ? 2 : 200;
    std::vector<double> cases, floors, ratios;
    for (auto _ : state) {
        std::vector<double> k, t;
        for (int i = 0; i < pairs; ++i) {
            if (i % 2 == 0) t.push_back(spawn_and_wait_ns(bare));
            k.push_back(spawn_and_wait_ns(kovhost));
            if (i % 2 != 0) t.push_back(spawn_and_wait_ns(bare));
        }
        cases.push_back(kov::bench::median(k));
        floors.push_back(kov::bench::median(t));
        ratios.push_back(cases.back() / floors.back());
        state.SetIterationTime(cases.back() * 1e-9);
    }
    kov::bench::report(state, kov::bench::median(cases), kov::bench::median(floors));
    state.counters["ratio"] = kov::bench::median(ratios);
    std::remove(file);
}

BENCHMARK(StartupEmptyScript)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

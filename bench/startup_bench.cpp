// Start-up: `kovhost run --renderer raster` on an empty script, from the spawn to the exit,
// against /bin/true spawned the same way, in alternating batches. Both are started directly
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
    const long batch = kov::bench::smoke() ? 1 : 10;
    kov::bench::against_floor(
        state, batch, [&] { spawn_and_wait_ns(kovhost); }, [&] { spawn_and_wait_ns(bare); });
    std::remove(file);
}

BENCHMARK(StartupEmptyScript)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

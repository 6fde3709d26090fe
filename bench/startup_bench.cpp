// Start-up: `kovhost run --renderer raster` on an empty script, from the spawn to the exit,
// against /bin/true spawned the same way, in alternating pairs. Both are started directly
// (no shell) and their output goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

struct Spawned {
    double wall_ns;  // from the spawn to the exit, seen from here
    double cpu_ns;   // the child's own user and system time
};

// One spawn-to-exit of argv; aborts the bench if it fails.
Spawned spawn_and_wait(const std::vector<std::string> &args) {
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
    struct rusage usage {};
    if (failed == 0) wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kov_bench: %s failed\n", argv[0]);
        std::exit(1);
    }
    auto ns = [](const timeval &t) { return double(t.tv_sec) * 1e9 + double(t.tv_usec) * 1e3; };
    return {std::chrono::duration<double, std::nano>(end - start).count(),
            ns(usage.ru_utime) + ns(usage.ru_stime)};
}

// A batch is many pairs of spawns, kovhost and /bin/true one after the other (which goes first
// alternates), so both see the same moment of a loaded machine; a batch gives the median of each
// and their ratio. The figures are the medians of the batches: one slow spawn in a hundred moves
// neither. Wall time is the claim; the children's own CPU time is reported beside it, as on a
// machine whose cores are all taken the wall time of both grows by the wait for a core, which
// brings the wall ratio towards 1 while the CPU ratio holds.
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
    std::vector<double> cases, floors, ratios, case_cpu, floor_cpu, cpu_ratios;
    for (auto _ : state) {
        std::vector<double> k, t, kc, tc;
        auto floor = [&] {
            Spawned s = spawn_and_wait(bare);
            t.push_back(s.wall_ns);
            tc.push_back(s.cpu_ns);
        };
        for (int i = 0; i < pairs; ++i) {
            if (i % 2 == 0) floor();
            Spawned s = spawn_and_wait(kovhost);
            k.push_back(s.wall_ns);
            kc.push_back(s.cpu_ns);
            if (i % 2 != 0) floor();
        }
        cases.push_back(kov::bench::median(k));
        floors.push_back(kov::bench::median(t));
        ratios.push_back(cases.back() / floors.back());
        case_cpu.push_back(kov::bench::median(kc));
        floor_cpu.push_back(kov::bench::median(tc));
        cpu_ratios.push_back(floor_cpu.back() > 0 ? case_cpu.back() / floor_cpu.back() : 0);
        state.SetIterationTime(cases.back() * 1e-9);
    }
    kov::bench::report(state, kov::bench::median(cases), kov::bench::median(floors));
    state.counters["ratio"] = kov::bench::median(ratios);
    state.counters["case_cpu_ns"] = kov::bench::median(case_cpu);
    state.counters["floor_cpu_ns"] = kov::bench::median(floor_cpu);
    state.counters["cpu_ratio"] = kov::bench::median(cpu_ratios);
    std::remove(file);
}

BENCHMARK(StartupEmptyScript)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

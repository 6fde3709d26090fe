// The kovhost command as a child process of the bench.
#include "bench/kovhost_child.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kov::bench {

RunStats run_kovhost_script(const std::string &script, const std::string &options) {
    char file[] = "/tmp/kov_bench_script_XXXXXX";
    int fd = mkstemp(file);
    if (fd < 0) {
        std::perror("kov_bench: mkstemp");
        std::exit(1);
    }
    close(fd);
    std::ofstream(file) << script;
    const std::string command = std::string("'") + KOVHOST_BIN + "' run " + options + " " + file;
    std::FILE *out = popen(command.c_str(), "r");
    if (!out) {
        std::perror("kov_bench: popen");
        std::exit(1);
    }
    RunStats st;
    char *line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, out) >= 0) {
        ++st.lines;
        unsigned long long frames = 0, dropped = 0;
        if (std::sscanf(line, "stats record %*s frames %llu dropped %llu", &frames, &dropped) == 2) {
            st.recorded += frames;
            st.record_dropped += dropped;
            continue;
        }
        if (std::sscanf(line, "stats %*s frames %llu dropped %llu", &frames, &dropped) != 2) continue;
        ++st.boxes;
        st.frames += frames;
        st.dropped += dropped;
        double jitter = 0;
        if (const char *j = std::strstr(line, " jitter p99 ");
            j && std::sscanf(j, " jitter p99 %lf", &jitter) == 1)
            st.jitter_p99_ms.push_back(jitter);
    }
    std::free(line);
    int status = pclose(out);
    std::remove(file);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kov_bench: %s failed (status %d)\n", command.c_str(), status);
        std::exit(1);
    }
    return st;
}

}  // namespace kov::bench

// Recording a movie live: a 1280 x 720 world at 60 fps in real time, its frames read back as
// matrices and recorded to FFV1 in Matroska through the writer thread for 5 s, against the same
// run without the recording, in the same process run. Reports the share of frames the
// recording dropped (the aim: 1 % at most) and the time per frame drawn of each run, whose
// ratio says what recording costs the frame rate.
#include <filesystem>
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/kovhost_child.hpp"

namespace {

std::string script(bool record, const std::string &movie, double seconds) {
    std::string s =
        "new w zel.world @size 1280 720 @output_matrix 1\n"
        "mute w.0\nmute w.1\n";
    if (record) s += "record w.0 " + movie + "\n";
    s += "send w 1\nrun " + std::to_string(int(seconds * 1000)) + "ms\n";
    if (record) s += "record off\n";
    return s + "send w 0\n";
}

void RecordRealtime720p60(benchmark::State &state) {
    using kov::bench::median;
    const double seconds = kov::bench::smoke() ? 0.2 : 5.0;
    const std::string movie = (std::filesystem::temp_directory_path() / "kov_bench_record.mkv").string();
    // Per pair of runs: time per frame drawn (the run's length over the frames it drew), and
    // what the recording wrote and dropped.
    std::vector<double> case_ns, floor_ns, recorded, dropped_percent;
    for (auto _ : state) {
        kov::bench::RunStats bare =
            kov::bench::run_kovhost_script(script(false, movie, seconds), "--realtime --stats");
        kov::bench::RunStats with =
            kov::bench::run_kovhost_script(script(true, movie, seconds), "--realtime --stats");
        floor_ns.push_back(bare.frames > 0 ? seconds * 1e9 / double(bare.frames) : 0);
        case_ns.push_back(with.frames > 0 ? seconds * 1e9 / double(with.frames) : 0);
        recorded.push_back(double(with.recorded));
        const double offered = double(with.recorded + with.record_dropped);
        dropped_percent.push_back(offered > 0 ? 100.0 * double(with.record_dropped) / offered : 100.0);
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove(movie);
    kov::bench::report(state, median(case_ns), median(floor_ns));
    state.counters["recorded"] = median(recorded);
    state.counters["dropped_percent"] = median(dropped_percent);
}
BENCHMARK(RecordRealtime720p60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

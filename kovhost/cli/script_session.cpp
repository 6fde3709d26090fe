// A running script: what boxes send printed under their script names, the dispatch of each line
// to its command's row, and the end of the run.
#include "kovhost/cli/script_session.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "kov/kov.h"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/symbols.hpp"
#include "kovhost/cli/class_hint.hpp"
#include "kovhost/cli/host_bridge.hpp"
#include "kovhost/cli/pacing_plot.hpp"
#include "kovhost/cli/plugin_path.hpp"
#include "kovhost/cli/png_io.hpp"
#include "kovhost/cli/safe_write.hpp"
#include "kovhost/cli/script_commands.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::cli {

Session::Session(RunOptions options, std::FILE *out) : state_(std::move(options), out) {
    trace::set_retain(false);
    trace::set_sink([this](const std::string &line) {
        if (!state_.is_printed_outlet_line(line)) state_.print_line(line);
    });
    trace::set_enabled(state_.options.trace);
    host::set_outlet_sink([this](HostObject *owner, int index, const symbol *sel, std::span<const atom> av) {
        state_.on_outlet(owner, index, sel, av);
    });
    // Boxes that other boxes make find their plug-ins the same way the script's do.
    host::set_class_finder([this](symbol *class_name) {
        std::string error;
        bool found = state_.ensure_class(class_name, &error);
        if (!found) console_as("kovhost", error);
        return found;
    });
    // Clocks made from now on keep their recent firings for the figures printed at the end.
    if (state_.options.stats) sched::set_clock_samples_kept(sched::clock_stats_kept);
    sched::set_precise(state_.options.realtime && state_.options.precise);
    // Whoever reads the output sees each line before the host sleeps.
    sched::set_before_wait([out = state_.out] { std::fflush(out); });
    if (state_.options.realtime) sched::set_mode(sched::Mode::real_time);
}

Session::~Session() {
    sched::set_before_wait(nullptr);
    std::fflush(state_.out);
    sched::set_clock_samples_kept(0);
    sched::set_precise(false);
    host::set_class_finder(nullptr);
    host::set_outlet_sink(nullptr);
    trace::set_enabled(false);
    trace::set_sink(nullptr);
}

bool Session::execute(const std::vector<Word> &words, std::string *error) {
    if (words.empty()) return true;
    const Word &head = words[0];
    const CommandRow *row = head.kind == Word::Kind::symbol ? find_command(head.text) : nullptr;
    if (!row) {
        *error = "unknown command " + head.text;
        return false;
    }
    int given = static_cast<int>(words.size()) - 1;
    if (given < row->min_args || (row->max_args >= 0 && given > row->max_args)) {
        *error = std::string("usage: ") + row->usage;
        return false;
    }
    Args args(words.begin() + 1, words.end());
    return row->run(state_, args, error);
}

void Session::settle() {
    sched::run_idle();
}

bool Session::record_failed() const {
    std::lock_guard lock(state_.mu);
    return state_.record_failed;
}

size_t Session::finish() {
    // The run ends with the script: in real time the clocks stop here, so that working out the
    // figures of one box, or freeing it, cannot count as frames the others dropped meanwhile.
    const sched::SchedulerCpu cpu = sched::scheduler_cpu();
    if (state_.options.realtime) sched::set_mode(sched::Mode::virtual_time);
    sched::run_idle();
    state_.stop_recording();
    if (state_.options.stats) {
        std::vector<PacingSeries> plotted;
        for (const std::string &name : state_.box_order) {
            host::ClockFigures f;
            if (!host::clock_figures(state_.boxes[name].made, &f)) continue;
            f.dropped += host::frames_dropped_by(state_.boxes[name].object);
            if (!state_.options.stats_svg.empty()) plotted.push_back({name, f});
            char buf[640];
            int n = std::snprintf(
                buf, sizeof buf,
                "stats %s frames %llu dropped %llu rate %.1f fps lateness p50 %.3f ms p99 %.3f ms max "
                "%.3f ms rate_error %.0f ppm jitter p99 %.3f ms handoff p50 %.3f ms p99 %.3f ms",
                name.c_str(), static_cast<unsigned long long>(f.frames),
                static_cast<unsigned long long>(f.dropped), f.rate_fps, f.lateness_p50_ms, f.lateness_p99_ms,
                f.lateness_max_ms, f.rate_error_ppm, f.jitter_p99_ms, f.handoff_p50_ms, f.handoff_p99_ms);
            // The scheduler thread's share of one core: what --precise's spinning costs.
            if (cpu.wall_ms > 0 && n > 0 && size_t(n) < sizeof buf)
                std::snprintf(buf + n, sizeof buf - size_t(n), " scheduler_cpu %.1f %%",
                              100.0 * cpu.cpu_ms / cpu.wall_ms);
            state_.print_line(buf);
        }
        if (!state_.options.stats_svg.empty()) {
            const std::string svg = pacing_svg(plotted);
            std::string why;
            bool written = write_file_safely(
                state_.options.stats_svg,
                [&svg](std::FILE *f, std::string *error) {
                    if (std::fwrite(svg.data(), 1, svg.size(), f) == svg.size()) return true;
                    *error = "short write";
                    return false;
                },
                &why);
            if (!written)
                state_.plot_failed = "cannot write the plot " + state_.options.stats_svg + ": " + why;
        }
    }
    // Freed newest first, as a patch closing would, so nothing outlives what it refers to.
    for (auto it = state_.box_order.rbegin(); it != state_.box_order.rend(); ++it)
        host::free_box(state_.boxes[*it].handle);
    size_t freed = state_.box_order.size();
    {
        std::lock_guard lock(state_.mu);
        state_.boxes.clear();
        state_.names.clear();
        state_.box_order.clear();
    }
    host::release_matrices();
    sched::run_idle();
    return freed;
}

void SessionState::print_line(const std::string &line) {
    // One fwrite per line: in real time the clock thread's trace lines and the main thread's
    // output share the stream, whose lock keeps each line whole. The stream is flushed when
    // the main thread is about to wait, not per line: at thousands of lines a second a write
    // each would cost the main thread more than the frames.
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), out);
}

void SessionState::on_outlet(HostObject *owner, int index, const symbol *sel, std::span<const atom> av) {
    std::string name;
    std::unique_lock lock(mu);
    if (auto it = names.find(owner); it != names.end()) {
        name = it->second;
    } else if (!pending_name.empty() && owner && owner->trace_name() == pending_name) {
        name = pending_name;  // the box is still being made
    } else {
        return;  // not a box the script made
    }
    symbol *recorded = nullptr;
    const std::string_view what = sel ? std::string_view(sel->s_name) : std::string_view();
    // A texture's name is kept too, so that `save NAME.K` writes what an effect drew.
    if ((what == "zel_matrix" || what == "zel_gl_texture") && !av.empty() && av[0].a_type == KOV_A_SYM) {
        if (auto it = boxes.find(name); it != boxes.end())
            it->second.last_matrix_by_outlet[index] = av[0].a_w.w_sym;
        else
            pending_matrices[index] = av[0].a_w.w_sym;
        if (what == "zel_matrix" && recording && recording->box == name && recording->outlet == index)
            recorded = av[0].a_w.w_sym;
    }
    const bool printed = !options.quiet && !muted.count({name, index});
    lock.unlock();
    if (printed) print_line(name + "." + std::to_string(index) + ": " + format_message(sel, av));
    // Read while the message is on its way: what the matrix holds is the frame it announces.
    if (recorded) record_frame(recorded);
}

bool SessionState::is_printed_outlet_line(std::string_view line) const {
    // "~ NAME.K: ..." for a script's box is already printed as "NAME.K: ...".
    if (!line.starts_with("~ ")) return false;
    line.remove_prefix(2);
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return false;
    std::string_view head = line.substr(0, colon);
    size_t dot = head.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == head.size()) return false;
    for (char c : head.substr(dot + 1))
        if (c < '0' || c > '9') return false;
    std::string name(head.substr(0, dot));
    std::lock_guard lock(mu);
    return boxes.count(name) > 0 || name == pending_name;
}

SessionState::Box *SessionState::find_box(const Word &name, std::string *error) {
    auto it = boxes.find(name.text);
    if (it == boxes.end()) {
        *error = "no box named " + name.text;
        return nullptr;
    }
    return &it->second;
}

HostObject *SessionState::made_of_kind(Box &box, const Word &name, bool (*kind)(HostObject *),
                                       const char *what, std::string *error) {
    for (const host::Made &m : box.made)
        if (HostObject *o = m.alive(); o && kind(o)) return o;
    *error = name.text + " made no " + what;
    return nullptr;
}

bool SessionState::ensure_class(symbol *class_name, std::string *error) {
    if (host::box_class_known(class_name)) return true;
    if (std::string why = host::module_failure(class_name); !why.empty()) {
        *error = std::string("unknown class ") + class_name->s_name + ": " + why;
        return false;
    }
    if (!is_plain_class_name(class_name->s_name)) {
        *error = std::string("unknown class ") + class_name->s_name + " (a class name has no folders in it)";
        return false;
    }
    const std::vector<std::string> dirs = plugin_search_dirs(options.plugin_path);
    std::string file = find_plugin_file(dirs, class_name->s_name);
    if (file.empty()) {
        *error = std::string("unknown class ") + class_name->s_name + ": no " + class_name->s_name + ".so " +
                 looked_in(dirs);
        if (std::string near = nearest_class(class_name->s_name, dirs); !near.empty())
            *error += "; did you mean " + near + "?";
        return false;
    }
    if (!host::load_plugin(file, error)) return false;
    if (host::box_class_known(class_name)) return true;
    *error = file + " did not register the class " + class_name->s_name;
    return false;
}

SessionState::OutletName SessionState::outlet_named(const std::string &which, std::string *error) {
    OutletName named;
    size_t dot = which.rfind('.');
    if (dot == std::string::npos) return named;
    auto found = boxes.find(which.substr(0, dot));
    if (found == boxes.end()) return named;
    named.box = &found->second;
    named.box_name = found->first;
    std::string k = which.substr(dot + 1);
    named.numbered = !k.empty() && k.size() <= 5 &&
                     std::all_of(k.begin(), k.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!named.numbered) return named;
    const int index = std::stoi(k);
    // A K past the box's outlets would wait for a matrix that can never come.
    if (named.box->object) {
        const size_t outlets = outlets_of(*named.box->object).size();
        if (static_cast<size_t>(index) >= outlets) {
            *error = named.box_name + " has no outlet " + k +
                     (outlets == 0 ? std::string(": it has none")
                                   : ": its outlets are 0 to " + std::to_string(outlets - 1));
            return named;
        }
    }
    named.index = index;
    return named;
}

void SessionState::record_frame(symbol *matrix) {
    std::string unreadable;
    {
        std::lock_guard lock(mu);
        if (!recording) return;
        host::MatrixPixels px;
        if (!host::matrix_pixels(matrix, &px, &unreadable))
            unreadable = recording->target + ": " + unreadable;
        else if (recording->writer->push(px.data, px.width, px.height, px.stride, sched::now_ms()) !=
                 media::FrameWriter::Took::stopped)
            return;
    }
    // The writer has failed, or this frame cannot be had: what was written stays whole, and
    // a recording with a frame missing goes no further.
    stop_recording(unreadable);
}

void SessionState::stop_recording(const std::string &failed_frame) {
    std::optional<Recording> ending;
    {
        std::lock_guard lock(mu);
        ending.swap(recording);
    }
    if (!ending) return;
    // The queue is written out here, on main, with no lock held that outlet lines need.
    std::string failure = ending->writer->finish();
    if (failure.empty()) failure = failed_frame;
    if (options.stats)
        print_line("stats record " + ending->box + "." + std::to_string(ending->outlet) + " frames " +
                   std::to_string(ending->writer->written()) + " dropped " +
                   std::to_string(ending->writer->dropped()));
    if (failure.empty()) return;
    console_as("kovhost", "record: cannot write " + failure + "; recording stopped");
    std::lock_guard lock(mu);
    record_failed = true;
}

}  // namespace kov::cli

// A running patch script: the boxes it named, the matrices it made, what leaves their outlets,
// and the dispatch of each line to its command (the commands live in commands_*.cpp).
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kov/kov_types.h"
#include "kovhost/cli/host_bridge.hpp"
#include "kovhost/cli/script_parser.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/media/frame_writer.hpp"

namespace kov {
class HostObject;
}

namespace kov::cli {

struct RunOptions {
    bool realtime = false;
    bool precise = false;  // with realtime: sleep to shortly before each deadline, then spin
    bool stats = false;
    std::string stats_svg;  // --stats=FILE.svg: also draw the figures there
    bool trace = false;
    bool strict = false;  // exit 1 on any console line or context violation
    companions::RendererKind renderer = companions::RendererKind::gl;
    size_t max_memory = 0;                 // bytes matrices, textures and images may hold together; 0: no cap
    bool display = false;                  // windows on the screen instead of off-screen
    bool quiet = false;                    // no outlet lines: only answers, echoes and errors
    std::vector<std::string> plugin_path;  // --path folders, then KOVHOST_PATH, then the build's
    std::string script;                    // a file, or - for standard input
};

// What the script's commands share: the boxes by name and the session's output. The commands
// run on the main thread; outlet and trace lines may come from the clock thread in real time.
struct SessionState {
    struct Box {
        void *handle = nullptr;
        HostObject *object = nullptr;
        std::vector<host::Made> made;                   // what its constructor made
        std::map<int, symbol *> last_matrix_by_outlet;  // for `save NAME.K`
    };

    SessionState(RunOptions options, std::FILE *out) : options(std::move(options)), out(out) {}

    RunOptions options;
    // Outlet and trace lines read the names under this lock; the main thread changes them under it.
    mutable std::mutex mu;
    std::FILE *out;
    std::map<std::string, Box> boxes;
    std::vector<std::string> box_order;               // names in the order they were made
    std::map<const HostObject *, std::string> names;  // box object -> script name
    std::string pending_name;                  // the name of the box being made, for what it sends meanwhile
    std::map<int, symbol *> pending_matrices;  // matrices it sent meanwhile
    // `record NAME.K DIR|FILE`: every matrix that leaves outlet K of box NAME goes to the
    // writer, which writes DIR/NNNNNN.png or encodes FILE on its own thread.
    struct Recording {
        std::string box;
        int outlet = -1;
        std::string target;
        std::unique_ptr<media::FrameWriter> writer;
    };
    std::optional<Recording> recording;  // under mu
    // `mute NAME.K`: outlets whose messages are not printed (their cords still deliver).
    std::set<std::pair<std::string, int>> muted;  // under mu
    bool record_failed = false;                   // under mu
    std::string plot_failed;

    void print_line(const std::string &line);
    Box *find_box(const Word &name, std::string *error);
    // `NAME.K` as save and record take it. box is null when NAME is no box (or there is no dot);
    // numbered is false when K is not a number; index is -1, with the error said, when K is not
    // one of that box's outlets.
    struct OutletName {
        Box *box = nullptr;
        std::string box_name;
        bool numbered = false;
        int index = -1;
    };
    OutletName outlet_named(const std::string &which, std::string *error);
    HostObject *made_of_kind(Box &box, const Word &name, bool (*kind)(HostObject *), const char *what,
                             std::string *error);
    // Makes the class known, loading its plug-in from the search path when needed.
    bool ensure_class(symbol *class_name, std::string *error);
    void on_outlet(HostObject *owner, int index, const symbol *selector, std::span<const atom> args);
    bool is_printed_outlet_line(std::string_view line) const;
    void record_frame(symbol *matrix);
    // Ends the recording: what is queued is written, and a failure (the writer's, else
    // failed_frame) said in one line.
    void stop_recording(const std::string &failed_frame = "");
};

class Session {
  public:
    // out receives outlet output, `get` and friends, and trace lines.
    Session(RunOptions options, std::FILE *out);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs one parsed line; answers false with what went wrong.
    bool execute(const std::vector<Word> &words, std::string *error);
    // Runs queued work until every queue is empty.
    void settle();
    // The end of the script: --stats figures, then every box still alive is freed; answers
    // how many were.
    size_t finish();
    // Why the --stats=FILE.svg plot could not be written by finish(), or empty.
    const std::string &plot_failed() const { return state_.plot_failed; }
    // Whether a recorded frame could not be written (which also stopped the recording).
    bool record_failed() const;

  private:
    SessionState state_;
};

}  // namespace kov::cli

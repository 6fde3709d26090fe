// A running patch script: the boxes it named, the matrices it made, and one method per
// script command.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kov/kov_types.h"
#include "kovhost/cli/run_host.hpp"
#include "kovhost/cli/script_parser.hpp"
#include "kovhost/companions/renderer.hpp"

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
    std::vector<std::string> plugin_path;  // --path folders, then KOVHOST_PATH, then the build's
    std::string script;                    // a file, or - for standard input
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
    const std::string &plot_failed() const { return plot_failed_; }
    // Whether a recorded frame could not be written (which also stopped the recording).
    bool record_failed() const;

  private:
    struct Box {
        void *handle = nullptr;
        HostObject *object = nullptr;
        std::vector<host::Made> made;                   // what its constructor made
        std::map<int, symbol *> last_matrix_by_outlet;  // for `save NAME.K`
    };
    using Args = std::vector<Word>;
    using Command = bool (Session::*)(const Args &, std::string *);
    struct CommandRow {
        const char *name;
        Command run;
        int min_args;
        int max_args;  // -1: any number
        const char *usage;
    };
    static const CommandRow kCommands[];

    bool cmd_load(const Args &, std::string *);
    bool cmd_patcher(const Args &, std::string *);
    bool cmd_new(const Args &, std::string *);
    bool cmd_send(const Args &, std::string *);
    bool cmd_set(const Args &, std::string *);
    bool cmd_get(const Args &, std::string *);
    bool cmd_run(const Args &, std::string *);
    bool cmd_idle(const Args &, std::string *);
    bool cmd_key(const Args &, std::string *);
    bool cmd_mouse(const Args &, std::string *);
    bool cmd_move(const Args &, std::string *);
    bool cmd_finalpass(const Args &, std::string *);
    bool cmd_matrix(const Args &, std::string *);
    bool cmd_loadimage(const Args &, std::string *);
    bool cmd_save(const Args &, std::string *);
    bool cmd_record(const Args &, std::string *);
    bool cmd_assist(const Args &, std::string *);
    bool cmd_fileusage(const Args &, std::string *);
    bool cmd_trace(const Args &, std::string *);
    bool cmd_echo(const Args &, std::string *);
    bool cmd_free(const Args &, std::string *);
    bool cmd_call(const Args &, std::string *);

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
    bool ensure_class(symbol *class_name, std::string *error);
    void on_outlet(HostObject *owner, int index, const symbol *selector, std::span<const atom> args);
    void print_line(const std::string &line);
    bool is_printed_outlet_line(std::string_view line) const;

    RunOptions options_;
    // Outlet and trace lines may come from the clock thread in real time: they read the
    // names under this lock, and the main thread changes them under it.
    mutable std::mutex mu_;
    std::FILE *out_;
    std::map<std::string, Box> boxes_;
    std::vector<std::string> box_order_;               // names in the order they were made
    std::map<const HostObject *, std::string> names_;  // box object -> script name
    std::string pending_name_;                  // the name of the box being made, for what it sends meanwhile
    std::map<int, symbol *> pending_matrices_;  // matrices it sent meanwhile
    // `record NAME.K DIR`: every matrix that leaves outlet K of box NAME goes to DIR/NNNNNN.png.
    struct Recording {
        std::string box;
        int outlet = -1;
        std::string dir;
        unsigned long next = 1;
    };
    std::optional<Recording> recording_;  // under mu_
    bool record_failed_ = false;          // under mu_
    std::string plot_failed_;
    void record_frame(symbol *matrix);
};

}  // namespace kov::cli

// The script commands of `kovhost run`, one method each, and the printing of what boxes send.
#include "kovhost/cli/run_session.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string_view>

#include "kov/kov.h"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/api/symbols.hpp"
#include "kovhost/cli/attr_types.hpp"
#include "kovhost/cli/pacing_plot.hpp"
#include "kovhost/cli/plugin_path.hpp"
#include "kovhost/cli/png_io.hpp"
#include "kovhost/cli/progress.hpp"
#include "kovhost/cli/run_host.hpp"
#include "kovhost/cli/safe_write.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::cli {
namespace {

atom to_atom(const Word &w) {
    atom a{};
    switch (w.kind) {
        case Word::Kind::long_:
            atom_setlong(&a, w.l);
            break;
        case Word::Kind::float_:
            atom_setfloat(&a, w.f);
            break;
        case Word::Kind::symbol:
            atom_setsym(&a, intern(w.text));
            break;
    }
    return a;
}

std::vector<atom> to_atoms(const std::vector<Word> &words, size_t from) {
    std::vector<atom> out;
    for (size_t i = from; i < words.size(); ++i) out.push_back(to_atom(words[i]));
    return out;
}

bool want_long(const Word &w, const char *what, atom_long *out, std::string *error) {
    if (w.kind != Word::Kind::long_) {
        *error = std::string(what) + " must be an integer, not " + w.text;
        return false;
    }
    *out = w.l;
    return true;
}

bool want_byte(const Word &w, const char *what, uint8_t *out, std::string *error) {
    atom_long v = 0;
    if (!want_long(w, what, &v, error)) return false;
    if (v < 0 || v > 255) {
        *error = std::string(what) + " must be 0 to 255, not " + w.text;
        return false;
    }
    *out = static_cast<uint8_t>(v);
    return true;
}

bool has_png_suffix(std::string_view file) {
    if (file.size() < 4) return false;
    std::string_view end = file.substr(file.size() - 4);
    return std::equal(end.begin(), end.end(), ".png", [](char a, char b) { return (a | 0x20) == b; });
}

// A registered matrix's name: a plain symbol word.
bool want_name(const Word &w, const char *what, std::string *error) {
    if (w.kind != Word::Kind::symbol || w.text.empty()) {
        *error = std::string(what) + " must be a name, not " + w.text;
        return false;
    }
    return true;
}

}  // namespace

const Session::CommandRow Session::kCommands[] = {
    {"load", &Session::cmd_load, 1, 1, "load FILE"},
    {"patcher", &Session::cmd_patcher, 1, -1, "patcher ENTRY..."},
    {"new", &Session::cmd_new, 2, -1, "new NAME CLASS ARG..."},
    {"send", &Session::cmd_send, 2, -1, "send NAME WORD..."},
    {"set", &Session::cmd_set, 2, -1, "set NAME ATTR VALUE..."},
    {"get", &Session::cmd_get, 2, 2, "get NAME ATTR"},
    {"run", &Session::cmd_run, 1, 1, "run DURATION"},
    {"idle", &Session::cmd_idle, 0, 0, "idle"},
    {"key", &Session::cmd_key, 2, 2, "key NAME CODE"},
    {"mouse", &Session::cmd_mouse, 4, 5, "mouse NAME X Y BUTTON [MODIFIERS]"},
    {"move", &Session::cmd_move, 3, 3, "move NAME X Y"},
    {"finalpass", &Session::cmd_finalpass, 2, 2, "finalpass NAME TEXTURE"},
    {"matrix", &Session::cmd_matrix, 4, 8, "matrix M W H checker|gradient|rgba R G B A"},
    {"loadimage", &Session::cmd_loadimage, 2, 2, "loadimage M FILE.png"},
    {"save", &Session::cmd_save, 2, 2, "save M|NAME.K FILE.png"},
    {"record", &Session::cmd_record, 1, 2, "record NAME.K DIR | record off"},
    {"assist", &Session::cmd_assist, 3, 3, "assist NAME in|out K"},
    {"fileusage", &Session::cmd_fileusage, 1, 1, "fileusage NAME"},
    {"trace", &Session::cmd_trace, 1, 1, "trace on|off"},
    {"echo", &Session::cmd_echo, 0, -1, "echo WORD..."},
    {"free", &Session::cmd_free, 1, 1, "free NAME"},
    {"call", &Session::cmd_call, 2, 2, "call NAME SELECTOR"},
};

Session::Session(RunOptions options, std::FILE *out) : options_(std::move(options)), out_(out) {
    trace::set_retain(false);
    trace::set_sink([this](const std::string &line) {
        if (!is_printed_outlet_line(line)) print_line(line);
    });
    trace::set_enabled(options_.trace);
    host::set_outlet_sink([this](HostObject *owner, int index, const symbol *sel, std::span<const atom> av) {
        on_outlet(owner, index, sel, av);
    });
    // Boxes that other boxes make find their plug-ins the same way the script's do.
    host::set_class_finder([this](symbol *class_name) {
        std::string error;
        bool found = ensure_class(class_name, &error);
        if (!found) console_as("kovhost", error);
        return found;
    });
    // Clocks made from now on keep their recent firings for the figures printed at the end.
    if (options_.stats) sched::set_clock_samples_kept(sched::clock_stats_kept);
    sched::set_precise(options_.realtime && options_.precise);
    // Whoever reads the output sees each line before the host sleeps.
    sched::set_before_wait([out = out_] { std::fflush(out); });
    if (options_.realtime) sched::set_mode(sched::Mode::real_time);
}

Session::~Session() {
    sched::set_before_wait(nullptr);
    std::fflush(out_);
    sched::set_clock_samples_kept(0);
    sched::set_precise(false);
    host::set_class_finder(nullptr);
    host::set_outlet_sink(nullptr);
    trace::set_enabled(false);
    trace::set_sink(nullptr);
}

void Session::print_line(const std::string &line) {
    // One fwrite per line: in real time the clock thread's trace lines and the main thread's
    // output share the stream, whose lock keeps each line whole. The stream is flushed when
    // the main thread is about to wait, not per line: at thousands of lines a second a write
    // each would cost the main thread more than the frames.
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), out_);
}

bool Session::execute(const std::vector<Word> &words, std::string *error) {
    if (words.empty()) return true;
    const Word &head = words[0];
    const CommandRow *row = nullptr;
    for (const CommandRow &r : kCommands)
        if (head.kind == Word::Kind::symbol && head.text == r.name) row = &r;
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
    return (this->*row->run)(args, error);
}

void Session::settle() {
    sched::run_idle();
}

void Session::on_outlet(HostObject *owner, int index, const symbol *sel, std::span<const atom> av) {
    std::string name;
    std::unique_lock lock(mu_);
    if (auto it = names_.find(owner); it != names_.end()) {
        name = it->second;
    } else if (!pending_name_.empty() && owner && owner->trace_name() == pending_name_) {
        name = pending_name_;  // the box is still being made
    } else {
        return;  // not a box the script made
    }
    symbol *recorded = nullptr;
    if (sel && std::string_view(sel->s_name) == "zel_matrix" && !av.empty() && av[0].a_type == KOV_A_SYM) {
        if (auto it = boxes_.find(name); it != boxes_.end())
            it->second.last_matrix_by_outlet[index] = av[0].a_w.w_sym;
        else
            pending_matrices_[index] = av[0].a_w.w_sym;
        if (recording_ && recording_->box == name && recording_->outlet == index) recorded = av[0].a_w.w_sym;
    }
    lock.unlock();
    print_line(name + "." + std::to_string(index) + ": " + format_message(sel, av));
    // Read while the message is on its way: what the matrix holds is the frame it announces.
    if (recorded) record_frame(recorded);
}

bool Session::is_printed_outlet_line(std::string_view line) const {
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
    std::lock_guard lock(mu_);
    return boxes_.count(name) > 0 || name == pending_name_;
}

Session::Box *Session::find_box(const Word &name, std::string *error) {
    auto it = boxes_.find(name.text);
    if (it == boxes_.end()) {
        *error = "no box named " + name.text;
        return nullptr;
    }
    return &it->second;
}

HostObject *Session::made_of_kind(Box &box, const Word &name, bool (*kind)(HostObject *), const char *what,
                                  std::string *error) {
    for (const host::Made &m : box.made)
        if (HostObject *o = m.alive(); o && kind(o)) return o;
    *error = name.text + " made no " + what;
    return nullptr;
}

bool Session::ensure_class(symbol *class_name, std::string *error) {
    if (host::box_class_known(class_name)) return true;
    if (!is_plain_class_name(class_name->s_name)) {
        *error = std::string("unknown class ") + class_name->s_name + " (a class name has no folders in it)";
        return false;
    }
    const std::vector<std::string> dirs = plugin_search_dirs(options_.plugin_path);
    std::string file = find_plugin_file(dirs, class_name->s_name);
    if (file.empty()) {
        *error = std::string("unknown class ") + class_name->s_name + ": no " + class_name->s_name + ".so " +
                 looked_in(dirs);
        return false;
    }
    if (!host::load_plugin(file, error)) return false;
    if (host::box_class_known(class_name)) return true;
    *error = file + " did not register the class " + class_name->s_name;
    return false;
}

bool Session::cmd_load(const Args &a, std::string *error) {
    return host::load_plugin(a[0].text, error);
}

bool Session::cmd_patcher(const Args &a, std::string *) {
    for (const Word &w : a) host::patcher_put(intern(w.text));
    return true;
}

bool Session::cmd_new(const Args &a, std::string *error) {
    const Word &name = a[0];
    if (!want_name(name, "a box name", error)) return false;
    if (boxes_.count(name.text)) {
        *error = "a box named " + name.text + " already exists";
        return false;
    }
    symbol *class_name = intern(a[1].text);
    if (!ensure_class(class_name, error)) return false;
    std::vector<atom> args = to_atoms(a, 2);
    // "@name value..." groups: a value of the wrong type fails the line before anything is made.
    for (size_t i = 0; i < args.size();) {
        const atom &at = args[i];
        if (at.a_type != KOV_A_SYM || at.a_w.w_sym->s_name[0] != '@') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < args.size() && !(args[end].a_type == KOV_A_SYM && args[end].a_w.w_sym->s_name[0] == '@'))
            ++end;
        symbol *attr = intern(at.a_w.w_sym->s_name + 1);
        if (host::AttrDecl decl = host::class_attr_decl(class_name, attr); decl.type) {
            std::string why =
                attr_value_refusal(attr, decl.type, decl.count, std::span(args).subspan(i + 1, end - i - 1));
            if (!why.empty()) {
                *error = name.text + ": " + why;
                return false;
            }
        }
        i = end;
    }

    // Named from its first moment, so what it sends and receives while being made reads
    // with the script's name.
    {
        std::lock_guard lock(mu_);
        pending_name_ = name.text;
        pending_matrices_.clear();
    }
    void *handle = host::new_box(class_name, args, name.text);
    std::lock_guard lock(mu_);
    pending_name_.clear();
    if (!handle) {
        *error = "could not make " + name.text + " (" + class_name->s_name + ")";
        return false;
    }
    Box box;
    box.handle = handle;
    box.object = find_live(handle);
    box.made = host::made_by_last_box();
    box.last_matrix_by_outlet = std::move(pending_matrices_);
    pending_matrices_.clear();
    if (box.object) names_[box.object] = name.text;
    boxes_[name.text] = std::move(box);
    box_order_.push_back(name.text);
    return true;
}

bool Session::cmd_send(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box) return false;
    std::vector<atom> args;
    symbol *selector = nullptr;
    if (a.size() == 2 && a[1].kind == Word::Kind::long_) {
        selector = intern("int");
        args = to_atoms(a, 1);
    } else if (a.size() == 2 && a[1].kind == Word::Kind::float_) {
        selector = intern("float");
        args = to_atoms(a, 1);
    } else {
        selector = intern(a[1].text);
        args = to_atoms(a, 2);
    }
    // A message's count is a short: a longer one would arrive wrapped round, as another message.
    if (args.size() > size_t(SHRT_MAX)) {
        *error = "a message takes at most " + std::to_string(SHRT_MAX) + " arguments";
        return false;
    }
    typedmess(box->handle, selector, static_cast<short>(args.size()), args.data());
    return true;
}

bool Session::cmd_set(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box) return false;
    std::vector<atom> values = to_atoms(a, 2);
    symbol *attr = intern(a[1].text);
    if (!host::has_attr(box->handle, attr)) {
        *error = a[0].text + " has no attribute " + a[1].text;
        return false;
    }
    if (host::AttrDecl decl = host::attr_decl(box->handle, attr); decl.type) {
        *error = attr_value_refusal(attr, decl.type, decl.count, values);
        if (!error->empty()) {
            *error = a[0].text + ": " + *error;
            return false;
        }
    }
    kov_err err = object_attr_setvalueof(box->handle, attr, static_cast<int32_t>(values.size()),
                                         values.empty() ? nullptr : values.data());
    if (err != KOV_ERR_NONE) {
        *error = a[0].text + " has no settable attribute " + a[1].text;
        return false;
    }
    return true;
}

bool Session::cmd_get(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box) return false;
    symbol *attr = intern(a[1].text);
    if (!host::has_attr(box->handle, attr)) {
        *error = a[0].text + " has no attribute " + a[1].text;
        return false;
    }
    int32_t ac = 0;
    atom *av = nullptr;
    kov_err err = object_attr_getvalueof(box->handle, attr, &ac, &av);
    if (err != KOV_ERR_NONE) {
        if (av) zel_freebytes(av, static_cast<long>(ac) * static_cast<long>(sizeof(atom)));
        *error = a[0].text + " has no readable attribute " + a[1].text;
        return false;
    }
    bool f32 = host::attr_is_float32(box->handle, attr);
    std::string line = a[0].text + " " + format_symbol(attr);
    for (int32_t i = 0; i < ac; ++i) {
        line += ' ';
        if (f32 && av[i].a_type == KOV_A_FLOAT)
            line += format_float32(static_cast<float>(av[i].a_w.w_float));
        else
            line += format_atom(av[i]);
    }
    if (av) zel_freebytes(av, static_cast<long>(ac) * static_cast<long>(sizeof(atom)));
    print_line(line);
    return true;
}

bool Session::cmd_run(const Args &a, std::string *error) {
    auto ms = parse_duration(a[0].text, error);
    if (!ms) return false;
    run_for_showing_progress(*ms);
    return true;
}

bool Session::cmd_idle(const Args &, std::string *) {
    sched::run_idle();
    return true;
}

bool Session::cmd_key(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    atom_long code = 0;
    if (!box || !want_long(a[1], "the key code", &code, error)) return false;
    HostObject *window = made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    host::window_key(window, code);
    return true;
}

bool Session::cmd_mouse(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    atom_long x = 0, y = 0, button = 0, modifiers = 0;
    if (!box || !want_long(a[1], "X", &x, error) || !want_long(a[2], "Y", &y, error) ||
        !want_long(a[3], "BUTTON", &button, error) ||
        (a.size() > 4 && !want_long(a[4], "MODIFIERS", &modifiers, error)))
        return false;
    HostObject *window = made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    host::window_mouse(window, x, y, button, modifiers);
    return true;
}

bool Session::cmd_move(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    atom_long x = 0, y = 0;
    if (!box || !want_long(a[1], "X", &x, error) || !want_long(a[2], "Y", &y, error)) return false;
    HostObject *window = made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    host::window_move(window, x, y);
    return true;
}

bool Session::cmd_finalpass(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box || !want_name(a[1], "the texture", error)) return false;
    HostObject *node = made_of_kind(*box, a[0], host::is_scene_node, "scene node", error);
    if (!node) return false;
    symbol *texture = (a[1].text == "none" && !a[1].quoted) ? nullptr : intern(a[1].text);
    host::node_finalpass(node, texture);
    return true;
}

bool Session::cmd_matrix(const Args &a, std::string *error) {
    if (!want_name(a[0], "the matrix name", error)) return false;
    atom_long w = 0, h = 0;
    if (!want_long(a[1], "W", &w, error) || !want_long(a[2], "H", &h, error)) return false;
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) {
        *error = "matrix size must be 1 to " + std::to_string(kMaxImageSide) + " each way";
        return false;
    }
    RgbaImage img;
    std::string why;
    if (!img.allocate(static_cast<int>(w), static_cast<int>(h), &why)) {
        *error = "no room for matrix " + a[0].text + ": " + why;
        return false;
    }
    const std::string &pattern = a[3].text;
    size_t extra = a.size() - 4;
    if (pattern == "checker" && extra == 0) {
        // 8-pixel squares, white first, so the corners and scaling of a frame are visible.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t v = ((x / 8 + y / 8) % 2 == 0) ? 255 : 0;
                uint8_t *p = &img.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
    } else if (pattern == "gradient" && extra == 0) {
        // Red rises left to right, green top to bottom, blue constant.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = &img.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = static_cast<uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
                p[1] = static_cast<uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
                p[2] = 128;
                p[3] = 255;
            }
    } else if (pattern == "rgba" && extra == 4) {
        uint8_t c[4];
        for (int i = 0; i < 4; ++i)
            if (!want_byte(a[4 + i], "a colour component", &c[i], error)) return false;
        for (size_t i = 0; i < img.pixels.size(); i += 4) std::copy(c, c + 4, &img.pixels[i]);
    } else {
        *error = "usage: matrix M W H checker|gradient|rgba R G B A";
        return false;
    }
    return host::matrix_make(intern(a[0].text), std::move(img), error);
}

bool Session::cmd_loadimage(const Args &a, std::string *error) {
    if (!want_name(a[0], "the matrix name", error)) return false;
    RgbaImage img;
    std::string why;
    if (!read_png(a[1].text, &img, &why)) {
        *error = "cannot read " + a[1].text + ": " + why;
        return false;
    }
    return host::matrix_make(intern(a[0].text), std::move(img), error);
}

Session::OutletName Session::outlet_named(const std::string &which, std::string *error) {
    OutletName named;
    size_t dot = which.rfind('.');
    if (dot == std::string::npos) return named;
    auto found = boxes_.find(which.substr(0, dot));
    if (found == boxes_.end()) return named;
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

bool Session::cmd_save(const Args &a, std::string *error) {
    const std::string &which = a[0].text;
    symbol *matrix = nullptr;
    // NAME.K names a box's outlet when NAME is a box; otherwise the whole word is a matrix name.
    OutletName named = outlet_named(which, error);
    if (named.box) {
        if (!named.numbered) *error = "bad outlet in " + which;
        if (named.index < 0) return false;
        auto it = named.box->last_matrix_by_outlet.find(named.index);
        if (it == named.box->last_matrix_by_outlet.end()) {
            *error = "no zel_matrix has left " + which + " yet";
            return false;
        }
        matrix = it->second;
    } else {
        matrix = intern(which);
    }
    const std::string &file = a[1].text;
    if (!has_png_suffix(file)) {
        *error = "save writes PNG files: the name must end in .png, not " + file;
        return false;
    }
    RgbaImage img;
    if (!host::matrix_read(matrix, &img, error)) return false;
    std::string why;
    if (!write_png(a[1].text, img, &why)) {
        *error = "cannot write " + a[1].text + ": " + why;
        return false;
    }
    return true;
}

bool Session::cmd_record(const Args &a, std::string *error) {
    if (a.size() == 1) {
        if (!a[0].is_symbol("off")) {
            *error = "usage: record NAME.K DIR | record off";
            return false;
        }
        std::lock_guard lock(mu_);
        recording_.reset();
        return true;
    }
    const std::string &which = a[0].text;
    OutletName named = outlet_named(which, error);
    if (!named.box || !named.numbered) {
        *error = "record takes NAME.K, outlet K of a box NAME, not " + which;
        return false;
    }
    if (named.index < 0) return false;
    const std::string &dir = a[1].text;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        *error = "cannot record into " + dir + ": " + (ec ? ec.message() : "it is not a folder");
        return false;
    }
    std::lock_guard lock(mu_);
    recording_ = Recording{named.box_name, named.index, dir, 1};
    return true;
}

void Session::record_frame(symbol *matrix) {
    std::string file;
    {
        std::lock_guard lock(mu_);
        if (!recording_) return;
        char number[32];
        std::snprintf(number, sizeof number, "%06lu.png", recording_->next++);
        file = (std::filesystem::path(recording_->dir) / number).string();
    }
    RgbaImage img;
    std::string why;
    if (host::matrix_read(matrix, &img, &why) && write_png(file, img, &why)) return;
    // A sequence with a frame missing is no recording of what was sent: stop it, and say so once.
    {
        std::lock_guard lock(mu_);
        recording_.reset();
        record_failed_ = true;
    }
    console_as("kovhost", "record: cannot write " + file + ": " + why + "; recording stopped");
}

bool Session::record_failed() const {
    std::lock_guard lock(mu_);
    return record_failed_;
}

bool Session::cmd_assist(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box) return false;
    bool inlet = a[1].is_symbol("in");
    if (!inlet && !a[1].is_symbol("out")) {
        *error = "usage: assist NAME in|out K";
        return false;
    }
    atom_long index = 0;
    if (!want_long(a[2], "K", &index, error)) return false;
    if (index < 0) {
        *error = "K must not be negative";
        return false;
    }
    // Larger than any assistance text; the handler writes a terminated string or nothing.
    char text[512] = {};
    object_method_imp(box->handle, intern("assist"), box->handle, reinterpret_cast<void *>(inlet ? 1L : 2L),
                      reinterpret_cast<void *>(static_cast<intptr_t>(index)), text, nullptr, nullptr, nullptr,
                      nullptr);
    text[sizeof text - 1] = '\0';
    std::string line = a[0].text + " assist " + (inlet ? "in " : "out ") + std::to_string(index) + ":";
    if (text[0]) line += std::string(" ") + text;
    print_line(line);
    return true;
}

bool Session::cmd_fileusage(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box) return false;
    // Any distinct address serves as the context; the host records names against it.
    int context = 0;
    clear_file_usage(&context);
    object_method_imp(box->handle, intern("fileusage"), &context, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    std::string line = a[0].text + " fileusage";
    for (const std::string &f : file_usage(&context)) {
        line += ' ';
        line += format_symbol(intern(f));
    }
    clear_file_usage(&context);
    print_line(line);
    return true;
}

bool Session::cmd_trace(const Args &a, std::string *error) {
    if (a[0].is_symbol("on")) {
        trace::set_enabled(true);
    } else if (a[0].is_symbol("off")) {
        trace::set_enabled(false);
    } else {
        *error = "usage: trace on|off";
        return false;
    }
    return true;
}

bool Session::cmd_echo(const Args &a, std::string *) {
    std::string line;
    for (const Word &w : a) {
        if (!line.empty()) line += ' ';
        line += format_atom(to_atom(w));
    }
    print_line(line);
    return true;
}

bool Session::cmd_free(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box) return false;
    HostObject *object = box->object;
    host::free_box(box->handle);
    std::lock_guard lock(mu_);
    names_.erase(object);
    boxes_.erase(a[0].text);
    box_order_.erase(std::remove(box_order_.begin(), box_order_.end(), a[0].text), box_order_.end());
    return true;
}

// The private calls that take nothing but the box. Others (assist, fileusage, notify) read
// arguments the script has no way to give, and called bare they would follow null pointers.
constexpr std::string_view kBareCalls[] = {"getoutputmess", "get_phys_world", "attach_name", "detach_name",
                                           "dblclick"};

bool Session::cmd_call(const Args &a, std::string *error) {
    Box *box = find_box(a[0], error);
    if (!box) return false;
    if (std::find(std::begin(kBareCalls), std::end(kBareCalls), a[1].text) == std::end(kBareCalls)) {
        *error = "call takes only getoutputmess, get_phys_world, attach_name, detach_name or dblclick, not " +
                 a[1].text;
        return false;
    }
    void *answer = object_method_imp(box->handle, intern(a[1].text), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
    std::string line = a[0].text + " " + format_symbol(intern(a[1].text)) + ":";
    HostObject *o = find_live(answer);
    if (!answer) {
        line += " null";
    } else if (o && o->class_name() == "atomarray") {
        // A fresh atom array is handed to the caller: print its atoms and free it.
        int32_t ac = 0;
        atom *av = nullptr;
        if (object_getvalueof(answer, &ac, &av) == KOV_ERR_NONE && ac > 0)
            line.append(" ").append(format_atoms({av, size_t(ac)}));
        if (av) sysmem_freeptr(av);
        freeobject(answer);
    } else {
        line.append(" ").append(format_object(answer));  // borrowed: named, not freed
    }
    print_line(line);
    return true;
}

size_t Session::finish() {
    // The run ends with the script: in real time the clocks stop here, so that working out the
    // figures of one box, or freeing it, cannot count as frames the others dropped meanwhile.
    const sched::SchedulerCpu cpu = sched::scheduler_cpu();
    if (options_.realtime) sched::set_mode(sched::Mode::virtual_time);
    sched::run_idle();
    if (options_.stats) {
        std::vector<PacingSeries> plotted;
        for (const std::string &name : box_order_) {
            host::ClockFigures f;
            if (!host::clock_figures(boxes_[name].made, &f)) continue;
            if (!options_.stats_svg.empty()) plotted.push_back({name, f});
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
            print_line(buf);
        }
        if (!options_.stats_svg.empty()) {
            const std::string svg = pacing_svg(plotted);
            std::string why;
            bool written = write_file_safely(
                options_.stats_svg,
                [&svg](std::FILE *f, std::string *error) {
                    if (std::fwrite(svg.data(), 1, svg.size(), f) == svg.size()) return true;
                    *error = "short write";
                    return false;
                },
                &why);
            if (!written) plot_failed_ = "cannot write the plot " + options_.stats_svg + ": " + why;
        }
    }
    // Freed newest first, as a patch closing would, so nothing outlives what it refers to.
    for (auto it = box_order_.rbegin(); it != box_order_.rend(); ++it) host::free_box(boxes_[*it].handle);
    size_t freed = box_order_.size();
    {
        std::lock_guard lock(mu_);
        boxes_.clear();
        names_.clear();
        box_order_.clear();
    }
    host::release_matrices();
    sched::run_idle();
    return freed;
}

}  // namespace kov::cli

// zel.gl.effect: its program (from a file or @code), its inputs and uniforms, the pass it draws
// (on its own or as a world's final pass), and the box class's registration.
#include "kovhost/media/effect.hpp"

#include <fstream>
#include <sstream>

#include "kovhost/api/format.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/render/renderer.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::media {

using namespace zel;

namespace {
// A fragment program is a page or two; a file far past that is no shader.
constexpr std::streamoff kMaxProgramBytes = 1 << 20;
// With no @dim and nothing on the first inlet the output has this size.
constexpr int kDefaultWidth = 640, kDefaultHeight = 480;

// A shader's log on one console line: its lines joined.
std::string one_line(const std::string &log) {
    std::string out;
    for (char c : log) {
        if (c == '\n') {
            out += "; ";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}
}  // namespace

Effect::Effect() : LibraryObject("zel.gl.effect") {
    symbol *out_name = unique_name();
    add_attr("drawto", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    add_attr("final", AttrType::long_, {long_atom(0)});
    add_attr("dim", AttrType::long_, {long_atom(0), long_atom(0)});
    add_attr("out_name", AttrType::sym, {sym_atom(out_name)});
    add_attr("code", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    output_ = std::make_unique<Texture>(out_name, kDefaultWidth, kDefaultHeight);
    set_host_owned(*output_);
    inputs_.fill(_zel_sym_nothing);
    out_ = outlet_new(handle(), nullptr);
}

Effect::~Effect() = default;

symbol *Effect::final_for() const {
    return get_long(S<"final">()) != 0 ? get_sym(S<"drawto">()) : nullptr;
}

symbol *Effect::final_output() const {
    return program_ ? get_sym(S<"out_name">()) : nullptr;
}

void Effect::run_final(Texture &scene) {
    draw(&scene);
}

const MethodTable &Effect::methods() const {
    static constexpr Method rows[] = {
        on<&Effect::read_call>("read", Takes::typed),
        on<&Effect::param_call>("param", Takes::typed),
        on<&Effect::texture_call>("zel_gl_texture", Takes::typed),
        on<&Effect::bang_call>("bang", Takes::typed),
    };
    static const MethodTable table(rows);
    return table;
}

bool Effect::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"dim">()) {
        for (const atom &v : value)
            if (atom_getlong(&v) < 0 || atom_getlong(&v) > 16384) {
                report_error("dim needs two sizes between 1 and 16384 (0 0: the first input's size)");
                return false;
            }
    } else if (name == S<"out_name">()) {
        symbol *s = value[0].a_w.w_sym;
        void *holder = registered_handle(s);
        if (s == _zel_sym_nothing || (holder != nullptr && holder != output_->handle())) {
            report_error(std::string("out_name ") + s->s_name + " is empty or already in use");
            return false;
        }
    }
    return true;
}

void Effect::changed(symbol *name, const std::vector<atom> &old) {
    if (name == S<"code">()) {
        symbol *code = get_sym(S<"code">());
        if (code != _zel_sym_nothing) build(code->s_name, "@code");
    } else if (name == S<"out_name">() && old[0].a_w.w_sym != get_sym(S<"out_name">())) {
        atom v = sym_atom(get_sym(S<"out_name">()));
        output_->attr_set(_zel_sym_name, std::span<atom>(&v, 1));
    }
}

void Effect::build(const std::string &source, const std::string &from) {
    std::string log;
    std::unique_ptr<render::EffectProgram> made = render::renderer().make_effect(source, &log);
    if (!made) {
        if (log == render::kEffectNeedsGl)
            report_error(log);
        else
            report_error(from + " did not build (the program before is kept): " + one_line(log));
        return;
    }
    program_ = std::move(made);
}

void Effect::read_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (args.empty() || args[0].a_type != KOV_A_SYM) {
        report_error("read needs a file name");
        call.fail();
        return;
    }
    const char *path = args[0].a_w.w_sym->s_name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        report_error(std::string("cannot read ") + path + ": no such file, or not readable");
        call.fail();
        return;
    }
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxProgramBytes) {
        report_error(std::string("cannot read ") + path + ": larger than a fragment program (1 MB)");
        call.fail();
        return;
    }
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    build(text.str(), path);
}

void Effect::param_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (args.size() < 2 || args[0].a_type != KOV_A_SYM || args.size() > 17) {
        report_error("param needs a uniform's name and 1 to 16 numbers");
        call.fail();
        return;
    }
    render::EffectUniform u{args[0].a_w.w_sym->s_name, {}};
    for (const atom &a : args.subspan(1)) {
        if (a.a_type != KOV_A_LONG && a.a_type != KOV_A_FLOAT) {
            report_error("param " + u.name + " takes numbers, not " + format_atom(a));
            call.fail();
            return;
        }
        u.values.push_back(atom_getfloat(&a));
    }
    for (render::EffectUniform &p : params_)
        if (p.name == u.name) {
            p = std::move(u);
            return;
        }
    params_.push_back(std::move(u));
}

void Effect::texture_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (args.size() != 1 || args[0].a_type != KOV_A_SYM) {
        report_error("zel_gl_texture needs one texture name");
        call.fail();
        return;
    }
    // The first inlet is the one that draws; the others only say what to draw with.
    const int inlet = arriving_inlet(handle());
    inputs_[size_t(inlet)] = args[0].a_w.w_sym;
    if (inlet == 0) draw(nullptr);
}

void Effect::bang_call(Call &) {
    draw(nullptr);
}

void Effect::draw(Texture *scene) {
    if (!program_) {
        if (scene == nullptr)
            report_error(render::renderer().name() == std::string("raster")
                             ? render::kEffectNeedsGl
                             : "nothing to draw with: read a program or set @code first");
        return;
    }
    render::EffectInputs in;
    for (size_t i = 0; i < render::kEffectInputs; ++i) {
        if (i == 0 && scene != nullptr) {
            in.images[0] = &scene->surface();
            continue;
        }
        symbol *name = inputs_[i];
        if (name == _zel_sym_nothing) continue;
        Texture *t = find_texture(name);
        if (t == nullptr) {
            if (reported_missing_[i] != name)
                report_error("tex" + std::to_string(i) + ": no texture named " + name->s_name);
            reported_missing_[i] = name;
            continue;
        }
        reported_missing_[i] = nullptr;
        in.images[i] = &t->surface();
    }
    int w = int(get_long(S<"dim">(), 0)), h = int(get_long(S<"dim">(), 1));
    if (w <= 0 || h <= 0) {
        w = in.images[0] != nullptr ? in.images[0]->width() : kDefaultWidth;
        h = in.images[0] != nullptr ? in.images[0]->height() : kDefaultHeight;
    }
    if ((output_->width() != w || output_->height() != h) && !output_->resize(w, h)) return;
    in.uniforms = params_;
    in.time_seconds = sched::now_ms() / 1000.0;
    render::renderer().run_effect(*program_, output_->surface(), in);
    atom a = sym_atom(get_sym(S<"out_name">()));
    outlet_anything(out_, S<"zel_gl_texture">(), 1, &a);
}

namespace {

[[maybe_unused]] const bool registered = [] {
    register_native_box_class("zel.gl.effect", [](std::span<atom> args) -> std::unique_ptr<NativeObject> {
        // "zel.gl.effect [FILE.glsl] @attr value...".
        auto effect = std::make_unique<Effect>();
        kov_zel_attr_args(effect->handle(), long(args.size()), args.data());
        if (!args.empty() && args[0].a_type == KOV_A_SYM && args[0].a_w.w_sym->s_name[0] != '@') {
            atom a = args[0];
            effect->call_typed(S<"read">(), std::span<atom>(&a, 1), nullptr);
        }
        return effect;
    });
    return true;
}();

}  // namespace
}  // namespace kov::media

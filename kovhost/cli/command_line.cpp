// The kovhost command line through CLI11: every command is a subcommand of one parser, each
// option bound to a field of its command's options record. To add an option, add one line
// under its command below and the field it fills; to add a command, add a subcommand and
// one line where the parsed command is run.
#include "kovhost/cli/command_line.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/cli/ref.hpp"
#include "kovhost/cli/run_command.hpp"
#include "kovhost/cli/validate.hpp"

namespace kov::cli {
namespace {

// CLI11 shows a flag that may take `=VALUE` as `--stats{}`; say `--stats[=FILE.svg]` instead,
// from the option's own text.
class Formatter : public CLI::Formatter {
  public:
    std::string make_option_name(const CLI::Option *opt, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(opt, positional);
        if (name.ends_with("{}")) name.resize(name.size() - 2);
        return name;
    }
};

// A usage error: what was wrong, and where to read the usage. Exit status 2.
int usage_error(const std::string &command, const std::string &what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the usage.\n", command.c_str(), what.c_str(),
                 command.c_str());
    return 2;
}

// Help and --version are not errors; CLI11 prints those on standard output (the top app's
// help is the help of the command that was asked for, under its whole name).
int report(const CLI::App &app, const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::vector<CLI::App *> chosen = app.get_subcommands();
    return usage_error(chosen.empty() ? "kovhost" : "kovhost " + chosen.front()->get_name(), e.what());
}

// --path, which every command that loads plug-ins shares.
void add_path_option(CLI::App &cmd, std::vector<std::string> &folders) {
    cmd.add_option("--path", folders, "Look for plug-ins in DIR first (may be repeated)")->type_name("DIR");
}

// "512M", "2G", "64K", "1T" or a plain number of bytes; not 0, and nothing that overflows.
std::optional<size_t> parse_size(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    std::string_view unit = text.substr(digits);
    int shift = unit.empty()  ? 0
                : unit == "K" ? 10
                : unit == "M" ? 20
                : unit == "G" ? 30
                : unit == "T" ? 40
                              : -1;
    size_t value = 0;
    if (digits == 0 || shift < 0 ||
        std::from_chars(text.data(), text.data() + digits, value).ec != std::errc() || value == 0 ||
        value > (SIZE_MAX >> shift))
        return std::nullopt;
    return value << shift;
}

}  // namespace

int main_command(int argc, char **argv) {
    CLI::App app{"Loads Kov plug-ins, runs patch scripts and shows what a class offers.", "kovhost"};
    app.formatter(std::make_shared<Formatter>());
    app.set_version_flag("--version", "kovhost " KOV_VERSION);
    app.require_subcommand(1);
    app.fallthrough(false);

    // Only the command asked for is built, with its options: building all of them cost more
    // than running an empty script does. Every command is named when the first word is none
    // of them (the top level's help, its checks).
    const std::string_view asked = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    const bool one = asked == "ref" || asked == "run" || asked == "validate";
    auto command = [&](const char *name, const char *about) {
        return !one || asked == name ? app.add_subcommand(name, about) : nullptr;
    };
    RefOptions ref;
    CLI::App *ref_cmd =
        command("ref", "Print a class's methods and attributes, as its plug-in registered them.");
    RunOptions run;
    CLI::App *run_cmd = command("run", "Run a patch script and print what leaves the boxes' outlets.");
    ValidateOptions validate;
    CLI::App *validate_cmd = command(
        "validate", "Exercise every class a plug-in makes under the strictest checking, one line per check.");

    if (asked == "ref") {
        ref_cmd->add_flag("--json", ref.json, "Print the reference as one JSON object");
        add_path_option(*ref_cmd, ref.plugin_path);
        ref_cmd
            ->add_option("CLASS|PLUGIN_FILE", ref.target,
                         "A class name, or a plug-in file to list every class of")
            ->required();
    }

    CLI::Option *stats = nullptr;
    std::string renderer = "gl";
    std::string max_memory;
    bool virtual_time = false;
    if (asked == "run") {
        run_cmd->add_flag("--realtime", run.realtime, "Run clocks in real time instead of virtual time");
        run_cmd
            ->add_flag("--precise", run.precise,
                       "With --realtime: sleep until shortly before each deadline, then spin (costs CPU)")
            ->needs(run_cmd->get_option("--realtime"))
            ->option_text(" ");  // the description says it needs --realtime; CLI11's "Needs:" ran into it
        // A flag, not an option that may take a value: `--stats SCRIPT` must not read SCRIPT as a file
        // to draw; the plot is asked for only as --stats=FILE.svg.
        stats = run_cmd->add_flag(
            "--stats{}", run.stats_svg,
            "Print timing figures for every clock-driven object at the end; with =FILE.svg also draw them");
        stats->type_name("[=FILE.svg]");
        run_cmd->add_flag("--trace", run.trace, "Print the trace from the first line");
        run_cmd->add_flag(
            "--strict", run.strict,
            "Fail the run (exit 1) on a context violation or any console line from a box, a companion "
            "or the host: an error, an unknown creation attribute, a value of the wrong type");
        run_cmd
            ->add_option("--renderer", renderer, "Draw with OpenGL (gl, the default) or the software raster")
            ->check(CLI::IsMember({"gl", "raster"}).description(""))
            ->type_name("gl|raster");
        run_cmd
            ->add_option("--max-memory", max_memory,
                         "Cap what matrices, textures and images hold together (512M, 2G; default: none)")
            ->check(CLI::Validator(
                [](std::string &text) {
                    return parse_size(text) ? std::string() : "a size such as 512M or 2G, not " + text;
                },
                ""))
            ->type_name("SIZE");
        run_cmd->add_flag("--display", run.display,
                          "Show each window on the screen as a real window (in real time unless --virtual)");
        run_cmd->add_flag("--virtual", virtual_time, "Run clocks in virtual time, also with --display")
            ->excludes(run_cmd->get_option("--realtime"));
        run_cmd->add_flag("--quiet", run.quiet, "Print no outlet lines: only answers, echoes and errors");
        add_path_option(*run_cmd, run.plugin_path);
        run_cmd->add_option("SCRIPT|-", run.script, "The patch script, or - to read it from standard input")
            ->required();
    }

    if (asked == "validate") {
        validate_cmd->add_option("--level", validate.level, "How long to run: 1 (quick) to 5 (longest)")
            ->check(CLI::Range(1, 5).description(""))  // the type name says it
            ->type_name("1..5");
        validate_cmd
            ->add_option("--seed", validate.seed, "Seed for the random arguments, to reproduce a failure")
            ->check(CLI::Validator(
                [](std::string &text) {
                    const bool digits = !text.empty() && text.size() <= 20 &&
                                        text.find_first_not_of("0123456789") == std::string::npos;
                    return digits && (text.size() < 20 || text <= "18446744073709551615")
                               ? std::string()
                               : "a whole number from 0 to 18446744073709551615, not " + text;
                },
                ""))
            ->type_name("N");
        validate_cmd->add_flag("--json", validate.json, "Print the results as one JSON object");
        add_path_option(*validate_cmd, validate.plugin_path);
        validate_cmd
            ->add_option("CLASS|PLUGIN_FILE", validate.target,
                         "A class name, or a plug-in file to validate every class of")
            ->required();
    }

    // A first word that is no command would otherwise read as "a subcommand is required",
    // which hides the typo.
    if (argc < 2) return usage_error("kovhost", "no command given");
    std::string_view first = argv[1];
    if (first.starts_with('-') && first != "-h" && first != "--help" && first != "--version")
        return usage_error("kovhost", std::string("unknown option ") + argv[1]);
    if (!first.starts_with('-')) {
        bool known = true;
        try {
            app.get_subcommand(argv[1]);
        } catch (const CLI::OptionNotFound &) {
            known = false;
        }
        if (!known) return usage_error("kovhost", std::string("unknown command ") + argv[1]);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return report(app, e);
    }

    if (ref_cmd != nullptr && *ref_cmd) return ref_command(ref);
    if (validate_cmd != nullptr && *validate_cmd) return validate_command(validate);
    if (run_cmd != nullptr && *run_cmd) {
        run.stats = stats != nullptr && stats->count() > 0;
        if (!run.stats_svg.empty() && !run.stats_svg.ends_with(".svg"))
            return usage_error("kovhost run",
                               "--stats=FILE draws an SVG plot: FILE must end in .svg, not " + run.stats_svg);
        run.renderer = renderer == "raster" ? companions::RendererKind::raster : companions::RendererKind::gl;
        if (!max_memory.empty()) run.max_memory = *parse_size(max_memory);
        // A person watching the windows sees them in their own time, unless asked otherwise.
        if (run.display && !virtual_time) run.realtime = true;
        return run_command(run);
    }
    return 2;  // require_subcommand(1) leaves no other case
}

}  // namespace kov::cli

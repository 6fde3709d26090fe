// The script commands of `kovhost run` as tables, one per family of commands, and the word
// checks they share. A new command is one row and one handler in its family's commands_*.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kov/kov_types.h"
#include "kovhost/cli/script_parser.hpp"
#include "kovhost/cli/script_session.hpp"

namespace kov::cli {

using Args = std::vector<Word>;  // the words after the command's name
using Box = SessionState::Box;

// A command that fails returns false with the error line's text, or with none when an object
// has already said what was wrong in its own console line (one line for one fault).
struct CommandRow {
    const char *name;
    bool (*run)(SessionState &, const Args &, std::string *error);
    int min_args;
    int max_args;  // -1: any number
    const char *usage;
};

// One table per family, each in the file of the same name.
std::span<const CommandRow> box_commands();      // commands_boxes.cpp: load, patcher, new, free
std::span<const CommandRow> message_commands();  // commands_messages.cpp: send, set, get, call, assist...
std::span<const CommandRow> time_commands();     // commands_time.cpp: run, idle
std::span<const CommandRow> input_commands();    // commands_input.cpp: key, mouse, move
std::span<const CommandRow> image_commands();    // commands_images.cpp: matrix, loadimage, save, record...
std::span<const CommandRow> output_commands();   // commands_output.cpp: trace, echo
std::span<const CommandRow> cord_commands();     // commands_cords.cpp: connect, disconnect

// The row for a command's name, or null.
const CommandRow *find_command(std::string_view name);

// A script word as an atom: an integer, a float or a symbol.
atom to_atom(const Word &w);
std::vector<atom> to_atoms(const std::vector<Word> &words, size_t from);
// Checked words; on a refusal the error names `what` and the word.
bool want_long(const Word &w, const char *what, atom_long *out, std::string *error);
bool want_byte(const Word &w, const char *what, uint8_t *out, std::string *error);
// A registered matrix's or a box's name: a plain symbol word.
bool want_name(const Word &w, const char *what, std::string *error);

}  // namespace kov::cli

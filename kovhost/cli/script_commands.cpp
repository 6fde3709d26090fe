// Finding a script command's row among the families, and the word checks the commands share.
#include "kovhost/cli/script_commands.hpp"

#include "kov/kov.h"
#include "kovhost/api/symbols.hpp"

namespace kov::cli {

const CommandRow *find_command(std::string_view name) {
    for (std::span<const CommandRow> family :
         {box_commands(), message_commands(), time_commands(), input_commands(), image_commands(),
          output_commands(), cord_commands()})
        for (const CommandRow &row : family)
            if (name == row.name) return &row;
    return nullptr;
}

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

bool want_name(const Word &w, const char *what, std::string *error) {
    if (w.kind != Word::Kind::symbol || w.text.empty()) {
        *error = std::string(what) + " must be a name, not " + w.text;
        return false;
    }
    return true;
}

}  // namespace kov::cli

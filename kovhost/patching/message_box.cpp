// kov.message: holds a message with $1…$9 in it; a bang sends it, a number or list fills the
// placeholders with its values first ($1 the first) and sends it; any other message fills them
// with its arguments (`key 49 1 0` from kov.keys gives $1 the key's code). `set …` changes it.
// A placeholder never filled is 0. A message whose first word is a number goes as int, float or
// list; otherwise its first word is the selector.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "kovhost/api/symbols.hpp"
#include "kovhost/patching/patching_box.hpp"

namespace kov::patching {
namespace {

class MessageBox : public PatchingBox {
  public:
    static const BoxClass kClass;
    explicit MessageBox(std::span<atom> args) : PatchingBox(kClass, 1) {
        for (atom &a : filled_) atom_setlong(&a, 0);
        std::vector<atom> words = apply_creation_attrs(args);
        hold(words);
    }

    void on_bang(std::span<const atom> a) {
        if (count_is(*this, a, 0, "bang")) output();
    }
    void on_values(std::span<const atom> a) {
        if (a.size() > filled_.size()) {
            refuse("fills $1 to $9: at most 9 values, not " + std::to_string(a.size()));
            return;
        }
        for (size_t i = 0; i < a.size(); ++i) filled_[i] = a[i];
        output();
    }
    void on_set(std::span<const atom> a) { hold(a); }

  private:
    // A quoted word with blanks in it holds several words of the message.
    void hold(std::span<const atom> words) {
        held_.clear();
        for (const atom &w : words) {
            if (w.a_type == KOV_A_SYM &&
                std::string_view(w.a_w.w_sym->s_name).find(' ') != std::string_view::npos) {
                std::string_view text = w.a_w.w_sym->s_name;
                while (!text.empty()) {
                    size_t end = text.find(' ');
                    std::string word(text.substr(0, end));
                    if (!word.empty()) held_.push_back(word_atom(word));
                    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
                }
            } else {
                held_.push_back(w);
            }
        }
    }
    // A word that reads wholly as an integer is a long, wholly as a number a float, else a symbol.
    static atom word_atom(const std::string &w) {
        atom a{};
        char *end = nullptr;
        errno = 0;
        long long l = std::strtoll(w.c_str(), &end, 10);
        if (*end == '\0' && errno == 0) {
            atom_setlong(&a, l);
            return a;
        }
        errno = 0;
        double f = std::strtod(w.c_str(), &end);
        if (*end == '\0' && errno == 0)
            atom_setfloat(&a, f);
        else
            atom_setsym(&a, intern(w));
        return a;
    }
    // "$N" for N in 1..9: its index, else -1.
    static int placeholder(const atom &a) {
        if (a.a_type != KOV_A_SYM) return -1;
        const char *s = a.a_w.w_sym->s_name;
        return s[0] == '$' && s[1] >= '1' && s[1] <= '9' && s[2] == '\0' ? s[1] - '1' : -1;
    }
    void output() {
        if (held_.empty()) {
            send_bang(0);
            return;
        }
        std::vector<atom> out(held_);
        for (atom &a : out)
            if (int i = placeholder(a); i >= 0) a = filled_[static_cast<size_t>(i)];
        if (out[0].a_type == KOV_A_SYM) {
            send(0, out[0].a_w.w_sym, std::span(out).subspan(1));
        } else if (out.size() == 1) {
            send(0, intern(out[0].a_type == KOV_A_LONG ? "int" : "float"), out);
        } else {
            send(0, intern("list"), out);
        }
    }

    std::vector<atom> held_;
    std::array<atom, 9> filled_{};
};

const BoxMethod kMethods[] = {
    {"bang", "", method(&MessageBox::on_bang)},         {"int", "long", method(&MessageBox::on_values)},
    {"float", "float", method(&MessageBox::on_values)}, {"list", "any", method(&MessageBox::on_values)},
    {"set", "any", method(&MessageBox::on_set)},        {"anything", "any", method(&MessageBox::on_values)},
};

}  // namespace

constinit const BoxClass MessageBox::kClass = {
    "kov.message", kMethods, {}, [](std::span<atom> args) {
        return std::unique_ptr<NativeObject>(std::make_unique<MessageBox>(args));
    }};
const BoxClass &message_class() {
    return MessageBox::kClass;
}

}  // namespace kov::patching

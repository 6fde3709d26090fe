// The host boundary's contract: the tags and ownership sentences in include/kov/ against the
// contract table, every entry called from every context against the table's answer, and an
// exception inside an entry turned into its failed result.
#include "kovhost/api/contract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sched.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::test {
namespace {

using contract::Entry;
using sched::Context;

std::string read_header(const std::string &name) {
    std::ifstream in(std::string(KOV_SOURCE_DIR) + "/include/kov/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string collapse_blanks(const std::string &text) {
    return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

// The tag words kov_types.h defines: "  WORD   meaning" lines of its thread-tag comment.
std::multiset<std::string> defined_tag_words() {
    std::string types = read_header("kov_types.h");
    auto from = types.find("Thread tags.");
    auto to = types.find("*/", from);
    std::string block = types.substr(from, to - from);
    std::multiset<std::string> words;
    std::regex line(R"(\n {5}(\w+) +\S)");
    for (std::sregex_iterator it(block.begin(), block.end(), line), end; it != end; ++it)
        words.insert((*it)[1].str());
    return words;
}

struct Declared {
    std::string header;
    std::string tag;      // "main, low"
    std::string comment;  // the whole comment, blanks collapsed
};

// Every function declaration and callback type in the host headers, with the comment just
// above it. A declaration with no comment gets an empty one, which the tests then refuse.
std::map<std::string, Declared> declarations() {
    std::map<std::string, Declared> out;
    std::regex decl(
        R"((?:/\*((?:[^*]|\*(?!/))*)\*/\n)?(?:typedef [^(\n]*\(\*(\w+)\)|[a-z_][\w ]*?[ *](\w+))\()");
    for (const char *header : {"kov_api.h", "zel_api.h", "kov_types.h"}) {
        std::string text = read_header(header);
        for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it) {
            std::string name = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
            std::string comment = collapse_blanks((*it)[1].str());
            std::smatch tag;
            Declared d{header, "", comment};
            if (std::regex_search(comment, tag, std::regex(R"(^ ?runs on: ([a-z, ]+)\.)"))) d.tag = tag[1];
            out[name] = d;
        }
    }
    return out;
}

unsigned context_bits(const std::string &tag) {
    static const std::map<std::string, unsigned> bits = {{"main", sched::in_main},
                                                         {"low", sched::in_low},
                                                         {"clock", sched::in_clock},
                                                         {"other", sched::in_other},
                                                         {"any", sched::in_any}};
    unsigned b = 0;
    std::stringstream words(tag);
    for (std::string w; std::getline(words >> std::ws, w, ',');) {
        auto it = bits.find(w);
        b |= it == bits.end() ? 0x100 : it->second;  // an undefined word never matches a row
    }
    return b;
}

TEST(HeaderTags, EveryTagWordIsDefinedOnce) {
    std::multiset<std::string> words = defined_tag_words();
    for (const char *w : {"main", "low", "clock", "other", "any"}) EXPECT_EQ(words.count(w), 1u) << w;
    EXPECT_EQ(words.size(), 5u);
}

TEST(HeaderTags, EveryDeclarationCarriesATagOfDefinedWords) {
    std::multiset<std::string> words = defined_tag_words();
    auto decls = declarations();
    ASSERT_GT(decls.size(), contract::kEntryCount);
    for (const auto &[name, d] : decls) {
        ASSERT_FALSE(d.tag.empty()) << name << " in " << d.header << " has no runs-on tag";
        std::stringstream ws(d.tag);
        for (std::string w; std::getline(ws >> std::ws, w, ',');)
            EXPECT_EQ(words.count(w), 1u) << name << ": tag word '" << w << "' is not defined";
    }
}

TEST(HeaderTags, EachEntryMatchesItsRowInContextsAndOwnership) {
    auto decls = declarations();
    std::set<std::string> rows;
    for (const Entry &e : contract::kEntries) {
        rows.insert(std::string(e.name));
        auto it = decls.find(std::string(e.name));
        ASSERT_NE(it, decls.end()) << e.name << " has a row but no declaration";
        EXPECT_EQ(context_bits(it->second.tag), e.contexts) << e.name << ": runs on: " << it->second.tag;
        EXPECT_NE(it->second.comment.find(e.ownership), std::string::npos)
            << e.name << " does not say: " << e.ownership;
    }
    for (const auto &[name, d] : decls)
        if (d.header != "kov_types.h") {
            EXPECT_TRUE(rows.contains(name)) << name << " has no row";
        }
}

// One call of every entry, with arguments it refuses or that do nothing lasting.
struct Call {
    const char *name;
    void (*call)();
};

#define KOV_CALL(entry, ...)                       \
    Call {                                         \
#entry, [] {                                     \
            atom a{};                                    \
            (void)a;                                     \
            static_assert(noexcept(entry(__VA_ARGS__))); \
            (void)entry(__VA_ARGS__);                    \
        } \
    }

const Call kCalls[] = {
    KOV_CALL(gensym, "contract"),
    KOV_CALL(atom_setlong, &a, 1),
    KOV_CALL(atom_setfloat, &a, 1.0),
    KOV_CALL(atom_setsym, &a, nullptr),
    KOV_CALL(atom_setobj, &a, nullptr),
    KOV_CALL(atom_getlong, &a),
    KOV_CALL(atom_getfloat, &a),
    KOV_CALL(atom_getsym, &a),
    KOV_CALL(atom_getobj, &a),
    KOV_CALL(atom_arg_getfloat, nullptr, 0, 0, nullptr),
    KOV_CALL(class_new, nullptr, nullptr, nullptr, 0, nullptr, 0),
    KOV_CALL(class_addmethod, nullptr, nullptr, nullptr, 0),
    KOV_CALL(kov_zel_class_addmethod_defer_low, nullptr, nullptr, nullptr),
    KOV_CALL(class_register, nullptr, nullptr),
    KOV_CALL(kov_zel_class_obex_setup, nullptr, 0),
    KOV_CALL(kov_zel_class_wrap_standard, nullptr, nullptr, 0),
    KOV_CALL(kov_zel_mop_setup_probing, nullptr),
    KOV_CALL(kov_zel_class_addattr, nullptr, nullptr),
    KOV_CALL(object_addattr_parse, nullptr, nullptr, nullptr, 0, nullptr),
    KOV_CALL(newinstance, nullptr, 0, nullptr),
    KOV_CALL(object_new_typed, nullptr, nullptr, 0, nullptr),
    KOV_CALL(freeobject, nullptr),
    KOV_CALL(object_free, nullptr),
    KOV_CALL(kov_zel_object_alloc, nullptr, nullptr),
    KOV_CALL(kov_zel_object_free, nullptr),
    KOV_CALL(typedmess, nullptr, nullptr, 0, nullptr),
    KOV_CALL(object_method_typed, nullptr, nullptr, 0, nullptr, nullptr),
    KOV_CALL(object_method_imp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr),
    KOV_CALL(object_getvalueof, nullptr, nullptr, nullptr),
    KOV_CALL(object_attr_getvalueof, nullptr, nullptr, nullptr, nullptr),
    KOV_CALL(object_attr_setvalueof, nullptr, nullptr, 0, nullptr),
    KOV_CALL(object_attr_getlong, nullptr, nullptr),
    KOV_CALL(object_attr_getsym, nullptr, nullptr),
    KOV_CALL(object_attr_setlong, nullptr, nullptr, 0),
    KOV_CALL(object_attr_setsym, nullptr, nullptr, nullptr),
    KOV_CALL(object_attr_setchar, nullptr, nullptr, 0),
    KOV_CALL(object_attr_setfloat_array, nullptr, nullptr, 0, nullptr),
    KOV_CALL(object_attr_touch, nullptr, nullptr),
    KOV_CALL(kov_zel_attr_args, nullptr, 0, nullptr),
    KOV_CALL(kov_zel_attr_args_offset, 0, nullptr),
    KOV_CALL(object_obex_lookup, nullptr, nullptr, nullptr),
    KOV_CALL(outlet_new, nullptr, nullptr),
    KOV_CALL(bangout, nullptr),
    KOV_CALL(outlet_bang, nullptr),
    KOV_CALL(outlet_anything, nullptr, nullptr, 0, nullptr),
    KOV_CALL(outlet_int, nullptr, 0),
    KOV_CALL(outlet_float, nullptr, 0.0),
    KOV_CALL(kov_zel_obex_dumpout_set, nullptr, nullptr),
    KOV_CALL(kov_zel_obex_dumpout, nullptr, nullptr, 0, nullptr),
    KOV_CALL(clock_new, nullptr, nullptr),
    KOV_CALL(clock_delay, nullptr, 0),
    KOV_CALL(clock_fdelay, nullptr, 0.0),
    KOV_CALL(clock_unset, nullptr),
    KOV_CALL(qelem_new, nullptr, nullptr),
    KOV_CALL(qelem_set, nullptr),
    KOV_CALL(qelem_free, nullptr),
    KOV_CALL(defer, nullptr, nullptr, nullptr, 0, nullptr),
    KOV_CALL(defer_low, nullptr, nullptr, nullptr, 0, nullptr),
    KOV_CALL(zel_getbytes, -1),
    KOV_CALL(zel_freebytes, nullptr, 0),
    KOV_CALL(sysmem_freeptr, nullptr),
    KOV_CALL(atomarray_new, -1, nullptr),
    KOV_CALL(fileusage_addfilename, nullptr, 0, nullptr),
    KOV_CALL(zel_object_new_imp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr),
    KOV_CALL(zel_object_free, nullptr),
    KOV_CALL(zel_object_method_imp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr),
    KOV_CALL(kov_zel_obex_zelob_get, nullptr),
    KOV_CALL(zel_attr_getlong, nullptr, nullptr),
    KOV_CALL(zel_attr_getsym, nullptr, nullptr),
    KOV_CALL(zel_attr_getlong_array, nullptr, nullptr, 0, nullptr),
    KOV_CALL(zel_attr_getfloat_array, nullptr, nullptr, 0, nullptr),
    KOV_CALL(zel_attr_setlong, nullptr, nullptr, 0),
    KOV_CALL(zel_attr_setsym, nullptr, nullptr, nullptr),
    KOV_CALL(zel_attr_setlong_array, nullptr, nullptr, 0, nullptr),
    KOV_CALL(zel_atom_setlong, &a, 1),
    KOV_CALL(zel_atom_setsym, &a, nullptr),
    KOV_CALL(zel_atom_getlong, &a),
    KOV_CALL(zel_atom_getsym, &a),
    KOV_CALL(zel_atom_arg_getsym, nullptr, 0, 0, nullptr),
    KOV_CALL(zel_object_register, nullptr, nullptr),
    KOV_CALL(zel_object_unregister, nullptr),
    KOV_CALL(zel_object_findregistered, nullptr),
    KOV_CALL(zel_symbol_unique),
    KOV_CALL(zel_object_attach, nullptr, nullptr),
    KOV_CALL(zel_object_detach, nullptr, nullptr),
    KOV_CALL(zel_object_notify, nullptr, nullptr, nullptr),
    KOV_CALL(kov_zel_ob3d_seterrorob, nullptr),
    KOV_CALL(zel_video_recreate_outlet, nullptr, 0, nullptr),
};
static_assert(std::size(kCalls) == contract::kEntryCount, "one call per row");

class Contract : public HostTest {};

// Whether calling from context c was reported as a violation.
bool refused_from(const Call &call, Context c) {
    if (c == Context::other) {
        std::thread foreign(call.call);
        foreign.join();
    } else {
        sched::ContextScope scope(c);
        call.call();
    }
    return !sched::take_violations().empty();
}

TEST_F(Contract, EveryEntryFromEveryContextIsAnsweredAsItsRowSays) {
    allow_console();  // the refused arguments have their own console lines
    std::set<std::string> called;
    for (const Call &call : kCalls) {
        const Entry *e = contract::find(call.name);
        ASSERT_NE(e, nullptr) << call.name;
        EXPECT_TRUE(called.insert(call.name).second) << call.name << " called twice";
        for (auto [c, bit] : {std::pair{Context::main, sched::in_main},
                              {Context::low, sched::in_low},
                              {Context::clock, sched::in_clock},
                              {Context::other, sched::in_other}})
            EXPECT_EQ(refused_from(call, c), (e->contexts & bit) == 0)
                << call.name << " from " << sched::context_word(c);
    }
    idle();
}

// Knows "boom", which throws as a method of the host's running out of memory would.
class Thrower : public NativeObject {
  public:
    Thrower() : NativeObject("test.thrower") {}
    kov_err call_typed(symbol *sel, std::span<atom> args, atom *result) override {
        if (sel == gensym("boom")) throw std::bad_alloc();
        if (sel == gensym("oops")) throw std::runtime_error("a broken invariant");
        return HostObject::call_typed(sel, args, result);
    }
};

const bool registered = [] {
    register_native_box_class("test.thrower", [](std::span<atom>) { return std::make_unique<Thrower>(); });
    return true;
}();

TEST_F(Contract, AnExceptionInsideAnEntryIsItsFailedResultAndOneConsoleLine) {
    void *x = make("test.thrower");
    ASSERT_NE(x, nullptr);
    atom rv;
    EXPECT_EQ(object_method_typed(x, gensym("boom"), 0, nullptr, &rv), KOV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(object_method_typed(x, gensym("oops"), 0, nullptr, &rv), KOV_ERR_GENERIC);
    EXPECT_EQ(typedmess(x, gensym("boom"), 0, nullptr), nullptr);
    auto lines = take_console();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("object_method_typed failed: std::bad_alloc"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("object_method_typed failed: a broken invariant"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("typedmess failed"), std::string::npos) << lines[2];
}

void *tick(void *) {
    return nullptr;
}

// Each host allocator called as a plug-in would: unarmed it makes something, which the case
// frees; with the countdown at 1 it answers its failed result.
struct Allocation {
    const char *name;
    bool (*made)(void *box);  // called twice: armed, then not
};

kov_class *const probe_class = [] {
    return class_new("contract.alloc", reinterpret_cast<kov_method>(tick), nullptr,
                     static_cast<long>(sizeof(kov_object) + sizeof(void *)), nullptr, 0);
}();

const Allocation kAllocations[] = {
    {"class_new",
     [](void *) {
         return class_new("contract.alloc2", reinterpret_cast<kov_method>(tick), nullptr, 64, nullptr, 0) !=
                nullptr;
     }},
    {"newinstance",
     [](void *) {
         void *x = newinstance(gensym("test.thrower"), 0, nullptr);
         freeobject(x);
         return x != nullptr;
     }},
    {"object_new_typed",
     [](void *) {
         void *x = object_new_typed(_zel_sym_box, gensym("test.thrower"), 0, nullptr);
         if (x) object_free(x);
         return x != nullptr;
     }},
    {"kov_zel_object_alloc",
     [](void *) {
         void *x = kov_zel_object_alloc(probe_class, nullptr);
         freeobject(x);
         return x != nullptr;
     }},
    {"atomarray_new",
     [](void *) {
         void *x = atomarray_new(0, nullptr);
         freeobject(x);
         return x != nullptr;
     }},
    {"outlet_new", [](void *box) { return outlet_new(box, nullptr) != nullptr; }},
    {"bangout", [](void *box) { return bangout(box) != nullptr; }},
    {"clock_new",
     [](void *box) {
         void *c = clock_new(box, reinterpret_cast<kov_method>(tick));
         if (c) object_free(c);
         return c != nullptr;
     }},
    {"qelem_new",
     [](void *box) {
         void *q = qelem_new(box, reinterpret_cast<kov_method>(tick));
         qelem_free(q);
         return q != nullptr;
     }},
    {"zel_getbytes",
     [](void *) {
         void *p = zel_getbytes(8);
         zel_freebytes(p, 8);
         return p != nullptr;
     }},
    {"zel_object_new_imp",
     [](void *) {
         void *n = zel_object_new_imp(gensym("zel_gl_node"), gensym("contract_ctx"), nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
         if (n) zel_object_free(n);
         return n != nullptr;
     }},
    {"zel_video_recreate_outlet",
     [](void *box) {
         void *o = outlet_new(box, "zel_matrix");
         kov_err e = zel_video_recreate_outlet(box, 1, &o);
         EXPECT_TRUE(e == KOV_ERR_NONE || e == KOV_ERR_OUT_OF_MEMORY) << e;
         return e == KOV_ERR_NONE;
     }},
};

TEST_F(Contract, EveryAllocatorHonoursTheCountdown) {
    allow_console();
    void *box = make("test.thrower");
    ASSERT_NE(box, nullptr);
    std::set<std::string> covered;
    for (const Allocation &a : kAllocations) {
        covered.insert(a.name);
        EXPECT_NE(std::ranges::find(contract::kAllocators, std::string_view(a.name)),
                  std::end(contract::kAllocators))
            << a.name;
        const long before = allocations_made();
        EXPECT_TRUE(a.made(box)) << a.name << " unarmed";
        EXPECT_GE(allocations_made() - before, 1) << a.name << " was not counted";
        // zel_video_recreate_outlet makes its old outlet first: the countdown names the new one.
        fail_allocation_after(std::string_view(a.name) == "zel_video_recreate_outlet" ? 2 : 1);
        EXPECT_FALSE(a.made(box)) << a.name << " armed";
        fail_allocation_after(0);
    }
    for (std::string_view name : contract::kAllocators)
        EXPECT_TRUE(covered.contains(std::string(name))) << name;
    idle();
}

}  // namespace
}  // namespace kov::test

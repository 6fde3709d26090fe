// Checking levels: none checks nothing, minimal checks contexts, maximal also tracks
// ownership. Each ownership rule broken once, at maximal (reported, and the bad free not
// carried out) and at minimal (not reported).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kovhost/library/registry.hpp"
#include "kovhost/sched/sched.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::test {
namespace {

using sched::Level;

class CheckingLevels : public HostTest {
  protected:
    // The violations a misuse caused at a level, the console lines it printed being expected.
    std::vector<std::string> violations_at(Level level, const std::function<void()> &misuse) {
        allow_console();
        sched::set_check_level(level);
        misuse();
        sched::set_check_level(Level::minimal);
        return sched::take_violations();
    }
};

struct Misuse {
    const char *rule;  // what the maximal level's report starts with
    // Makes what it needs, then breaks the rule.
    std::function<void()> run;
    // Whether the default level reports it too: all but the two free functions' pairing (they
    // share malloc here) and a listener left at free are mistakes that would otherwise crash.
    bool minimal_reports = true;
};

TEST_F(CheckingLevels, MaximalReportsEachOwnershipRuleBrokenAndMinimalAllThatWouldCrash) {
    const Misuse cases[] = {
        {"wrong allocator: sysmem_freeptr given a block that zel_freebytes takes back",
         [] { sysmem_freeptr(zel_getbytes(8)); }, false},
        {"wrong allocator: zel_freebytes given atomarray",
         [] {
             void *array = atomarray_new(0, nullptr);
             zel_freebytes(array, 0);
             freeobject(array);
         }},
        {"wrong allocator: sysmem_freeptr given a pointer the host never handed out",
         [] {
             static long not_a_block[4];
             sysmem_freeptr(not_a_block);
         }},
        {"double free: zel_freebytes given a block already freed",
         [] {
             void *p = zel_getbytes(8);
             zel_freebytes(p, 8);
             zel_freebytes(p, 8);
         }},
        {"double free: zel_object_free given zel_gl_node#",
         [] {
             void *node = zel_object_new_imp(gensym("zel_gl_node"), gensym("levels_ctx"), nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr);
             zel_object_free(node);
             zel_object_free(node);
         }},
        {"use after free: object_getvalueof called on atomarray",
         [] {
             void *array = atomarray_new(0, nullptr);
             freeobject(array);
             int32_t ac = 0;
             atom *av = nullptr;
             object_getvalueof(array, &ac, &av);
         }},
        {"use after free: zel_object_method_imp called on zel_gl_render#",
         [] {
             atom args[2];
             atom_setsym(&args[0], gensym("levels_ctx"));
             atom_setlong(&args[1], 1);
             symbol *cls = gensym("zel_gl_render");
             void *render = zel_object_new_imp(cls, cls, reinterpret_cast<void *>(2), args, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
             zel_object_free(render);
             zel_object_method_imp(render, gensym("erase"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
         }},
        {"listens after free: atomarray",
         [] {
             void *listener = atomarray_new(0, nullptr);
             zel_object_attach(gensym("levels_name"), listener);
             freeobject(listener);
         },
         false},
    };
    const size_t attached = zel::attachment_count();
    for (const Misuse &m : cases) {
        SCOPED_TRACE(m.rule);
        std::vector<std::string> v = violations_at(Level::maximal, m.run);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].rfind(m.rule, 0), 0u) << v[0];
        std::vector<std::string> at_minimal = violations_at(Level::minimal, m.run);
        if (m.minimal_reports) {
            ASSERT_EQ(at_minimal.size(), 1u);
            EXPECT_EQ(at_minimal[0].rfind(m.rule, 0), 0u) << at_minimal[0];
        } else {
            EXPECT_EQ(at_minimal, std::vector<std::string>{});
        }
    }
    EXPECT_EQ(zel::attachment_count(), attached) << "a freed listener is dropped at every level";
}

TEST_F(CheckingLevels, NoneLeavesEvenContextsUnchecked) {
    auto alloc_in_clock = [] {
        sched::ContextScope clock(sched::Context::clock);
        zel_freebytes(zel_getbytes(8), 8);
    };
    EXPECT_EQ(violations_at(Level::minimal, alloc_in_clock).size(), 2u);
    EXPECT_EQ(violations_at(Level::none, alloc_in_clock), std::vector<std::string>{});
    EXPECT_EQ(violations_at(Level::maximal, alloc_in_clock).size(), 2u);
}

}  // namespace
}  // namespace kov::test

// Every way a world's companions get a new name: the world goes on hearing the renderer,
// the physics world and the window under whatever names they end up with, and its free
// leaves nothing listening.
#include <functional>
#include <initializer_list>

#include "kovhost/api/object_state.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class Renames : public WorldTest {
  protected:
    // Each companion that notifies the world sends "ping"; returns the senders not heard.
    std::string unheard() {
        std::string missing;
        for (void *sender : std::initializer_list<void *>{render(), phys(), win().handle()}) {
            trace::clear();
            zel_object_notify(sender, gensym("ping"), nullptr);
            if (trace_count("~ w notify ping from " + find_live(sender)->trace_name()) != 1)
                missing += " " + find_live(sender)->trace_name();
        }
        return missing;
    }
};

TEST_F(Renames, EveryPathKeepsTheWorldHearingItsCompanionsAndItsFreeDetachesAll) {
    struct Case {
        const char *path;
        std::function<void(void *)> rename;
    };
    const Case cases[] = {
        {"sendrender name",
         [this](void *w) {
             send(w, "sendrender", {A("name"), A("r2")});
         }},
        {"sendphys name",
         [this](void *w) {
             send(w, "sendphys", {A("name"), A("p2")});
         }},
        {"sendnode name",
         [this](void *w) {
             send(w, "sendnode", {A("name"), A("n2")});
         }},
        {"sendwindow name",
         [this](void *w) {
             send(w, "sendwindow", {A("name"), A("ctx2")});
         }},
        {"drawto", [](void *w) { set_attr(w, "drawto", {A("ctx2")}); }},
        {"name", [](void *w) { set_attr(w, "name", {A("n2")}); }},
        {"phys_worldname", [](void *w) { set_attr(w, "phys_worldname", {A("p2")}); }},
        {"each companion renamed twice",
         [this](void *w) {
             for (const char *n : {"a", "b"}) {
                 std::string s(n);
                 send(w, "sendrender", {A("name"), A(("r" + s).c_str())});
                 send(w, "sendphys", {A("name"), A(("p" + s).c_str())});
                 set_attr(w, "drawto", {A(("ctx" + s).c_str())});
             }
         }},
        // The window refuses a name the renderer holds: the world keeps listening under the
        // window's own name.
        {"drawto a name another companion holds",
         [this](void *w) {
             send(w, "sendrender", {A("name"), A("taken")});
             set_attr(w, "drawto", {A("taken")});
         }},
        {"phys_worldname a name another companion holds",
         [this](void *w) {
             send(w, "sendrender", {A("name"), A("taken")});
             set_attr(w, "phys_worldname", {A("taken")});
         }},
    };
    sched::set_check_level(sched::Level::maximal);
    const std::size_t attached_before = zel::attachment_count();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        void *w = make_world();
        ASSERT_NE(w, nullptr);
        c.rename(w);
        idle();
        EXPECT_EQ(unheard(), "");
        free_box(w);
        idle();
        for (const std::string &v : sched::take_violations()) ADD_FAILURE() << v;
        EXPECT_EQ(zel::attachment_count(), attached_before);
        take_console();  // the refused names
    }
}

}  // namespace
}  // namespace kov::test

// What the rendering-loop tests share: a host with the plug-in loaded, a zel.world box named
// "w", and readers for its attributes, its outlets and its companions' trace names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/host_fixture.hpp"
#include "plugin/world/world_object.h"

namespace kov::test {

class WorldTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        load_test_plugin();
    }

    // The record behind a box: the companions' handles live there.
    static world_object *rec(void *box) { return static_cast<world_object *>(box); }

    void *make_world(Atoms args = {}) {
        void *w = make("zel.world", std::move(args), "w");
        EXPECT_NE(w, nullptr);
        idle();
        return w;
    }

    // One value of an attribute, through the host's attribute call.
    static atom get1(void *box, const char *attr) {
        int32_t ac = 0;
        atom *av = nullptr;
        atom out{};
        EXPECT_EQ(object_attr_getvalueof(box, gensym(attr), &ac, &av), KOV_ERR_NONE) << attr;
        if (ac >= 1 && av) out = av[0];
        if (av) zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
        return out;
    }
    static atom_long get_long(void *box, const char *attr) { return atom_getlong(ptr(get1(box, attr))); }
    static double get_float(void *box, const char *attr) { return atom_getfloat(ptr(get1(box, attr))); }

    static void set(void *box, const char *attr, Atoms v) {
        object_attr_setvalueof(box, gensym(attr), static_cast<int32_t>(v.size()),
                               v.empty() ? nullptr : v.data());
    }

    // "zel_gl_texture" or "zel_matrix": the type of the box's leftmost outlet.
    static std::string left_outlet_type(void *box) {
        auto outs = outlets_of(*find_live(box));
        if (outs.empty() || outs[0]->type() == nullptr) return "";
        return outs[0]->type()->s_name;
    }

    // The trace name of a companion, as trace lines start: "~ NAME".
    static std::string tn(void *handle) { return "~ " + find_live(handle)->trace_name(); }

    // Trace lines that start with prefix.
    static std::vector<std::string> lines_starting(const std::string &prefix) {
        std::vector<std::string> out;
        for (const std::string &l : trace::lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    static void expect_in_order(const std::vector<std::string> &expected) {
        trace::Match m = trace::match_in_order(expected);
        EXPECT_TRUE(m.ok) << m.explanation;
    }

  private:
    static const atom *ptr(const atom &a) { return &a; }
};

// Records the virtual (or monotonic) time of every message leaving one outlet of a box.
class OutletClock {
  public:
    OutletClock(void *box, int outlet) {
        id_ = add_outlet_probe([this, box, outlet](HostObject &o, int k, symbol *, std::span<const atom>) {
            if (o.handle() == box && k == outlet) times.push_back(sched::now_ms());
        });
    }
    ~OutletClock() { remove_outlet_probe(id_); }
    OutletClock(const OutletClock &) = delete;
    OutletClock &operator=(const OutletClock &) = delete;
    std::vector<double> times;

  private:
    int id_;
};

}  // namespace kov::test

// The drawing index: a frame finds what draws into its context by the context's own list,
// lowest layer first and in creation order among equals, kept up to date as drawables change
// layer or context and are freed.
#include <gtest/gtest.h>

#include <vector>

#include "kov/kov.h"
#include "kovhost/api/object.hpp"
#include "kovhost/companions/drawables.hpp"
#include "tests/support/host_fixture.hpp"

namespace {

using kov::companions::Drawable;
using kov::companions::drawables_in;

class DrawingIndex : public kov::test::HostTest {
  protected:
    // A corner-pin drawing into context, and the drawable behind it.
    Drawable *pin(symbol *context, long layer) {
        void *p = zel_object_new_imp(gensym(ZEL_CLASS_CORNERPIN), context, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
        if (layer != 0) object_attr_setlong(p, gensym("layer"), layer);
        handles_.push_back(p);
        auto *d = dynamic_cast<Drawable *>(kov::from_handle(p, "test"));
        drawables_.push_back(d);
        return d;
    }
    void *handle_of(const Drawable *d) const {
        for (size_t i = 0; i < drawables_.size(); ++i)
            if (drawables_[i] == d) return handles_[i];
        return nullptr;
    }
    void TearDown() override {
        for (void *h : handles_)
            if (h != nullptr) zel_object_free(h);
        HostTest::TearDown();
    }
    void free_pin(const Drawable *d) {
        for (size_t i = 0; i < drawables_.size(); ++i)
            if (drawables_[i] == d) {
                zel_object_free(handles_[i]);
                handles_[i] = nullptr;
            }
    }

  private:
    std::vector<void *> handles_;
    std::vector<Drawable *> drawables_;
};

using List = std::vector<Drawable *>;

TEST_F(DrawingIndex, EachContextListsOnlyItsOwnByLayerThenCreation) {
    symbol *a = gensym("index_a"), *b = gensym("index_b");
    Drawable *top = pin(a, 2);
    Drawable *first = pin(a, 0);
    Drawable *other = pin(b, 0);
    Drawable *second = pin(a, 0);
    Drawable *bottom = pin(a, -1);
    EXPECT_EQ(drawables_in(a), (List{bottom, first, second, top}));
    EXPECT_EQ(drawables_in(b), (List{other}));
    EXPECT_TRUE(drawables_in(gensym("index_none")).empty());
}

TEST_F(DrawingIndex, FollowsLayerAndContextChangesAndFrees) {
    symbol *a = gensym("index_a"), *b = gensym("index_b");
    Drawable *one = pin(a, 0), *two = pin(a, 0), *three = pin(b, 5);
    // A new layer moves it within its context; back to its old layer it sits by creation again.
    object_attr_setlong(handle_of(one), gensym("layer"), 3);
    EXPECT_EQ(drawables_in(a), (List{two, one}));
    object_attr_setlong(handle_of(one), gensym("layer"), 0);
    EXPECT_EQ(drawables_in(a), (List{one, two}));
    // A new context takes it out of the old one's list.
    object_attr_setsym(handle_of(two), gensym("drawto"), b);
    EXPECT_EQ(drawables_in(a), (List{one}));
    EXPECT_EQ(drawables_in(b), (List{two, three}));
    // A refused value changes nothing.
    object_attr_setsym(handle_of(two), gensym("layer"), gensym("high"));
    take_console();
    EXPECT_EQ(drawables_in(b), (List{two, three}));
    free_pin(two);
    EXPECT_EQ(drawables_in(b), (List{three}));
    free_pin(one);
    EXPECT_TRUE(drawables_in(a).empty());
}

}  // namespace

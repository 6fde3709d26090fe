// The shared test fixture: a clean host per test, the built plug-in loaded once through
// the loader, and small helpers to make boxes, send them messages and watch their outlets.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kov/kov.h"
#include "kovhost/api/object.hpp"

namespace kov::test {

// One atom from a long, a float or a symbol's text: A(1), A(0.5), A("foo").
atom A(atom_long v);
atom A(int v);
atom A(double v);
atom A(const char *s);
using Atoms = std::vector<atom>;

// "SELECTOR ARG…" as the command line prints it, for comparing messages.
std::string text_of(const symbol *selector, std::span<const atom> args);

// Everything that left the outlets of one box, in order.
class OutletRecorder {
  public:
    explicit OutletRecorder(void *box = nullptr);  // null: every box
    ~OutletRecorder();
    OutletRecorder(const OutletRecorder &) = delete;
    OutletRecorder &operator=(const OutletRecorder &) = delete;

    struct Message {
        int outlet;
        std::string text;  // "SELECTOR ARG…"
    };
    const std::vector<Message> &messages() const { return messages_; }
    // "K: SELECTOR ARG…" lines, the way kovhost prints them without the box name.
    std::vector<std::string> lines() const;
    void clear() { messages_.clear(); }

  private:
    void *box_;
    int id_;
    std::vector<Message> messages_;
};

// A clean host for each test: the scheduler reset, a fresh patcher, the trace on and
// emptied, console lines kept instead of printed. A test fails if it caused a context
// violation, or left console lines it did not take with take_console().
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Console lines so far; they no longer count as unexpected.
    std::vector<std::string> take_console();
    // Any console line is fine in this test.
    void allow_console() { console_allowed_ = true; }

    // Loads the built zel.world plug-in once per process; fails the test when it can't.
    static void load_test_plugin();

    // A box of a class in the box namespace (null when it can't be made). Boxes still
    // alive at the end of the test are freed.
    void *make(std::string_view class_name, Atoms args = {}, std::string_view name = {});
    void free_box(void *box);
    void *send(void *box, std::string_view selector, Atoms args = {});
    // Runs queued work until every queue is empty.
    void idle();

  private:
    std::vector<void *> boxes_;
    std::vector<std::string> console_;
    bool console_allowed_ = false;
};

}  // namespace kov::test

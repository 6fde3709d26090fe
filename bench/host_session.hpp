// A host for benchmarks: the scheduler in virtual time, the console kept quiet, the built
// plug-in loaded once, and worlds made and freed as a patch would.
#pragma once

#include <string>
#include <vector>

#include "kov/kov.h"
#include "kovhost/library/matrix.hpp"

namespace kov::bench {

// Resets the host and loads zel.world from the build; aborts when it can't.
void start_host();
// Runs everything queued (low, deferred) until the queues are empty.
void idle();
// A zel.world box made with the text's arguments ("@size 64 48"), and the scheduler idled.
void *make_world(const std::string &args = "");
void free_world(void *world);
// Sends a message with no arguments, then idles, as a frame or a query would be delivered.
void send_and_idle(void *box, symbol *selector);

// m made width x height and filled with an opaque gradient, as a picture on a world's inlet.
void fill_gradient(zel::Matrix &m, int width, int height);
// Shows m on the world's inlet, as a patch does ("zel_matrix NAME"), and idles.
void show_matrix(void *world, const zel::Matrix &m);

// A symbol atom and a float atom, for the arguments benchmarks build boxes with.
inline atom sym(const char *s) {
    atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
inline atom num(double v) {
    atom a;
    atom_setfloat(&a, v);
    return a;
}

// n worlds kept alive for the life of this object.
class Worlds {
  public:
    Worlds(long n, const std::string &args);
    ~Worlds();
    Worlds(const Worlds &) = delete;
    Worlds &operator=(const Worlds &) = delete;
    const std::vector<void *> &all() const { return worlds_; }

  private:
    std::vector<void *> worlds_;
};

}  // namespace kov::bench

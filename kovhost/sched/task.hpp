// A queued piece of work: a move-only callable kept in place when it is small, so that
// posting the usual few pointers (or a few pointers and a vector of arguments) allocates
// nothing. A larger callable, or one that might throw while moved, is kept on the heap.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace kov::sched {

class Task {
  public:
    // Room for seven pointers: an object, a function, a selector, a vector of atoms and a
    // name fit.
    static constexpr std::size_t kInline = 7 * sizeof(void *);

    Task() noexcept = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
    Task(F &&f) {  // implicit, as std::function's: any callable converts
        using Fn = std::decay_t<F>;
        if constexpr (fits<Fn>()) {
            ::new (static_cast<void *>(buf_)) Fn(std::forward<F>(f));
            ops_ = &inline_ops<Fn>;
        } else {
            ::new (static_cast<void *>(buf_)) Fn *(new Fn(std::forward<F>(f)));
            ops_ = &heap_ops<Fn>;
        }
    }
    Task(Task &&other) noexcept { take(other); }
    Task &operator=(Task &&other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    void operator()() { ops_->call(buf_); }
    // Destroys the callable (and what it captured) now; the task is empty afterwards.
    void reset() noexcept {
        if (ops_) ops_->destroy(buf_);
        ops_ = nullptr;
    }

  private:
    struct Ops {
        void (*call)(void *self);
        void (*move)(void *to, void *from) noexcept;  // constructs at to, destroys from
        void (*destroy)(void *self) noexcept;
    };

    template <class Fn>
    static constexpr bool fits() {
        return sizeof(Fn) <= kInline && alignof(Fn) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Fn>;
    }

    template <class Fn>
    static constexpr Ops inline_ops = {
        [](void *self) { (*static_cast<Fn *>(self))(); },
        [](void *to, void *from) noexcept {
            ::new (to) Fn(std::move(*static_cast<Fn *>(from)));
            static_cast<Fn *>(from)->~Fn();
        },
        [](void *self) noexcept { static_cast<Fn *>(self)->~Fn(); },
    };
    template <class Fn>
    static constexpr Ops heap_ops = {
        [](void *self) { (**static_cast<Fn **>(self))(); },
        [](void *to, void *from) noexcept { ::new (to) Fn *(*static_cast<Fn **>(from)); },
        [](void *self) noexcept { delete *static_cast<Fn **>(self); },
    };

    void take(Task &other) noexcept {
        ops_ = other.ops_;
        if (ops_) ops_->move(buf_, other.buf_);
        other.ops_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char buf_[kInline];
    const Ops *ops_ = nullptr;
};

}  // namespace kov::sched

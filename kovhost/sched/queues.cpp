// The main and low queues and queue elements: posting, forgetting an owner's work, and the
// main thread running what is queued.
#include <functional>
#include <vector>

#include "kovhost/sched/state.hpp"

namespace kov::sched {

// Runs one queued item, main work first: low work runs only when main has none. Work that
// another thread posted at or after limit is left queued. Called with the lock held; returns
// false when nothing could run.
bool run_one(State &s, std::unique_lock<std::mutex> &lock, std::uint64_t limit) {
    auto eligible = [limit](const ItemQueue &queue) {
        return !queue.empty() && (queue.head->seq < limit || queue.head->from_main);
    };
    Context ctx;
    Item *item;
    if (eligible(s.main_queue)) {
        ctx = Context::main;
        item = s.main_queue.pop_front();
    } else if (eligible(s.low_queue)) {
        ctx = Context::low;
        item = s.low_queue.pop_front();
    } else {
        return false;
    }
    if (Qelem *q = item->q) {
        q->pending = false;
        q->running = true;
        q->runner = std::this_thread::get_id();
        ++q->runs;
        if (q->keeps_handoffs()) q->handoffs.push(s.now_locked() - q->posted_ms);
        lock.unlock();
        {
            ContextScope scope(ctx);
            q->run();
        }
        lock.lock();
        q->running = false;
        if (q->destroy_after_run) {
            s.drop_qelem_entry(q);
            s.forget_entry(&OwnerEntries::qelems, q->owner, q);
            s.qelems.erase(q);
        }
        s.done_cv.notify_all();
        return true;
    }
    std::unique_ptr<Item> owned(item);
    lock.unlock();
    {
        ContextScope scope(ctx);
        owned->fn();
    }
    owned->fn.reset();  // destroy captured state outside the lock
    lock.lock();
    s.give_spare(owned.release());
    return true;
}

namespace {

// The main thread's own: set and called there only.
std::function<void()> between_work_fn;
bool in_between_work = false;

// The main thread's own: called before it blocks waiting for work.
std::function<void()> before_wait_fn;

}  // namespace

steady::time_point last_between_work;

void between_work(std::unique_lock<std::mutex> &lock) {
    if (!between_work_fn || in_between_work) return;
    in_between_work = true;
    lock.unlock();
    between_work_fn();
    lock.lock();
    in_between_work = false;
    last_between_work = steady::now();
}

void before_wait(std::unique_lock<std::mutex> &lock) {
    if (!before_wait_fn) return;
    lock.unlock();
    before_wait_fn();
    lock.lock();
}

void drain(State &s, std::unique_lock<std::mutex> &lock) {
    std::uint64_t limit = s.mode == Mode::real_time ? s.post_seq : no_limit;
    while (run_one(s, lock, limit)) {
    }
}

namespace {
void post(ItemQueue State::*queue, const void *owner, Task &fn) {
    State &s = state();
    std::lock_guard lock(s.mu);
    Item *item = s.take_spare();
    item->owner = owner;
    item->fn = std::move(fn);
    s.enqueue(s.*queue, item);
}
}  // namespace

void post_low(const void *owner, Task fn) {
    post(&State::low_queue, owner, fn);
}

void post_main(const void *owner, Task fn) {
    post(&State::main_queue, owner, fn);
}

// Takes every plain item of owner off the queue into dropped. Queued work is what is pending
// now, not what the patch holds, so this pass does not grow with the patch.
void take_items_of(ItemQueue &queue, const void *owner, std::vector<std::unique_ptr<Item>> &dropped) {
    for (Item *i = queue.head; i != nullptr;) {
        Item *next = i->next;
        if (i->owner == owner && !i->q) {
            queue.unlink(i);
            dropped.emplace_back(i);
        }
        i = next;
    }
}

void forget(const void *owner) {
    if (!owner) return;
    State &s = state();
    const std::thread::id me = std::this_thread::get_id();
    std::vector<std::unique_ptr<Item>> dropped;  // destroyed after the lock is released
    std::unique_lock lock(s.mu);
    // A callback of the owner's clocks under way on another thread could still post work for
    // it: wait for it to return, then purge again.
    while (true) {
        take_items_of(s.main_queue, owner, dropped);
        take_items_of(s.low_queue, owner, dropped);
        bool busy = false;
        if (auto it = s.by_owner.find(owner); it != s.by_owner.end()) {
            for (Clock *c : it->second.clocks) {
                s.unarm(c);
                if (!c->firing) continue;
                c->cancel_queued();
                busy = busy || (c->running() && c->runner != me);
            }
            for (Qelem *q : it->second.qelems)
                if (q->pending) s.drop_qelem_entry(q);
        }
        if (!busy) break;
        s.forgetting.push_back(owner);
        s.done_cv.wait(lock);
        s.forgetting.erase(std::find(s.forgetting.begin(), s.forgetting.end(), owner));
    }
    lock.unlock();
}

Qelem *qelem_create(const void *owner, std::function<void()> run) {
    State &s = state();
    auto owned = std::make_unique<Qelem>(owner, std::move(run), clock_samples_kept());
    Qelem *q = owned.get();
    std::lock_guard lock(s.mu);
    s.qelems.emplace(q, std::move(owned));
    s.by_owner[owner].qelems.push_back(q);
    return q;
}

void qelem_post(Qelem *q) {
    if (!q) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    if (q->destroy_after_run) return;
    ++q->posts;
    if (q->pending) {
        ++q->coalesced;
        return;
    }
    q->pending = true;
    if (q->keeps_handoffs()) q->posted_ms = s.now_locked();
    s.enqueue(s.low_queue, &q->entry);
}

void qelem_destroy(Qelem *q) {
    if (!q) return;
    State &s = state();
    std::unique_lock lock(s.mu);
    s.drop_qelem_entry(q);
    if (q->running) {
        if (q->runner == std::this_thread::get_id()) {
            q->destroy_after_run = true;
            return;
        }
        s.done_cv.wait(lock, [q] { return !q->running; });
        s.drop_qelem_entry(q);
    }
    s.forget_entry(&OwnerEntries::qelems, q->owner, q);
    auto gone = s.qelems.extract(q);
    lock.unlock();
}

bool qelem_pending(const Qelem *q) {
    State &s = state();
    std::lock_guard lock(s.mu);
    return q && q->pending;
}

QelemStats qelem_stats(const Qelem *q) {
    State &s = state();
    std::lock_guard lock(s.mu);
    QelemStats st;
    if (!q) return st;
    st.posts = q->posts;
    st.runs = q->runs;
    st.coalesced = q->coalesced;
    q->handoffs.each_oldest_first([&st](double ms) { st.handoff_ms.push_back(ms); });
    return st;
}

void set_between_work(std::function<void()> fn) {
    assert(on_main_thread());
    between_work_fn = std::move(fn);
}

void set_before_wait(std::function<void()> fn) {
    assert(on_main_thread());
    before_wait_fn = std::move(fn);
}

std::size_t pending_count() {
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.main_queue.size + s.low_queue.size + s.timers.size();
}

}  // namespace kov::sched

// list_workers.cpp - hands a list's entries out to worker threads in batches and writes their
// lines in the order of the list.
#include "list_workers.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>

#include "platform/file_turns.h"

namespace {

// A thousand names of a few hundred bytes, and their lines: a few hundred KiB, and enough
// for 64 workers to go on while one file waits out a lock. Where memory is short, a few
// turns a worker: what a calling thread left alone holds beyond what a run on one thread
// holds then fits in what the heap has spare.
constexpr size_t window_turns = 1024;
constexpr size_t short_window_turns_each = 4;
constexpr uint64_t plenty_bytes = uint64_t(256) << 20;
constexpr uint64_t heaps_room_each = uint64_t(256) << 20;
constexpr unsigned most_heaps = 8;
// Names can be far longer than that (a Windows path up to 32,767 letters, in two readings);
// past this many bytes of names in hand the window counts as full, and a turn that held a
// long name gives its memory back once written.
constexpr size_t window_name_bytes = size_t(4) << 20;
constexpr size_t kept_name_capacity = 4096;
// A turn's lines are mostly one or two; a slot keeps room for a few.
constexpr size_t kept_lines = 2;

// A batch should take about this long: handing one over costs a few microseconds where a
// worker has to be woken, and a name that is missing takes one or two. A quarter of the
// window at most, so that a few workers still share quick turns.
constexpr int64_t batch_ns = 100000;

// What the run keeps free for the work beside the workers' stacks: the largest directory of a
// classic file takes a run under 2 MiB; and what each worker may take besides its stack.
constexpr uint64_t work_room_bytes = uint64_t(4) << 20;
constexpr uint64_t worker_room_bytes = uint64_t(1) << 20;
constexpr uint64_t guard_page_bytes = 4096;
// The window's slots, their names and a few lines each: what a run on one thread does not
// hold, and a calling thread that goes on alone does.
constexpr uint64_t alone_room_bytes = uint64_t(1) << 20;

// A worker costs some tens of microseconds to start: where the turns are quick, one more
// starts for each millisecond the run has gone on.
constexpr int64_t start_paid_ns = 1000000;

constexpr uint64_t no_wake = UINT64_MAX;

size_t name_bytes(const list_entry& e) {
    return e.name.size() + e.code_page_reading.size();
}

list_turn& slot(list_workers& w, uint64_t number) {
    return w.turns[number & (w.window - 1)];
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Raised once when written reaches what the calling thread waits for.
void wake_caller_if_due(list_workers& w, uint64_t written) {
    if (written >= w.wake_at.load() && w.wake_at.exchange(no_wake) != no_wake) raise_semaphore(w.caller_wake);
}

// The lines of the oldest turns, for as long as they are done, by one worker at a time. A
// worker that finds another writing leaves its finished turn to it: the writer looks again
// after it stops, so a turn finished meanwhile is not left behind.
void write_finished(list_workers& w) {
    while (!w.writer_busy.exchange(true)) {
        uint64_t next = w.written.load(std::memory_order_relaxed);
        uint64_t name_bytes_done = w.name_bytes_done.load(std::memory_order_relaxed);
        for (;;) {
            list_turn& turn = slot(w, next);
            if (turn.finished.load() != next + 1) break;
            write_captured(turn.lines);
            count(w.counted, turn.set);
            if (!turn.set) w.not_set_written.fetch_add(1, std::memory_order_relaxed);
            name_bytes_done += name_bytes(turn.entry);
            if (turn.entry.name.capacity() > kept_name_capacity) std::string().swap(turn.entry.name);
            if (turn.entry.code_page_reading.capacity() > kept_name_capacity)
                std::string().swap(turn.entry.code_page_reading);
            turn.lines.clear();
            if (turn.lines.capacity() > kept_lines) message_capture().swap(turn.lines);
            // Once counted as written, the slot is the calling thread's to fill again.
            w.name_bytes_done.store(name_bytes_done, std::memory_order_release);
            w.written.store(++next);
            wake_caller_if_due(w, next);
        }
        w.writer_busy.store(false);
        if (slot(w, next).finished.load() != next + 1) return;
    }
}

// The next batch: turns given back first, as they are the oldest, then new ones; false once
// no more will come.
bool claim(list_workers& w, turn_range& r) {
    lock_mutex(w.claims);
    for (;;) {
        const size_t batch = w.batch.load(std::memory_order_relaxed);
        if (w.again_count > 0) {
            unsigned oldest = 0;
            for (unsigned i = 1; i < w.again_count; ++i)
                if (w.again[i].from < w.again[oldest].from) oldest = i;
            turn_range& a = w.again[oldest];
            r = {a.from, std::min(a.to, a.from + batch)};
            a.from = r.to;
            if (a.from == a.to) w.again[oldest] = w.again[--w.again_count];
            break;
        }
        if (w.claimed < w.queued) {
            r = {w.claimed, std::min(w.queued, w.claimed + batch)};
            w.claimed = r.to;
            break;
        }
        if (w.stopping) {
            unlock_mutex(w.claims);
            return false;
        }
        ++w.idle;
        unlock_mutex(w.claims);
        wait_semaphore(w.work_ready);
        lock_mutex(w.claims);
    }
    // Another worker asleep takes what is left.
    if ((w.again_count > 0 || w.claimed < w.queued) && w.idle > 0) {
        --w.idle;
        raise_semaphore(w.work_ready);
    }
    unlock_mutex(w.claims);
    return true;
}

// Hands the turns back to be done again by the workers left, or by the calling thread.
void give_back(list_workers& w, turn_range r) {
    lock_mutex(w.claims);
    w.again[w.again_count++] = r;
    --w.live;
    if (w.idle > 0) {
        --w.idle;
        raise_semaphore(w.work_ready);
    }
    unlock_mutex(w.claims);
}

// One turn with its lines kept; false, and nothing kept, when its memory ran out.
bool run_turn(list_workers& w, list_turn& turn) {
    capture_messages(&turn.lines);
    bool done = true;
    try {
        turn.set = w.run_entry(*w.cl, turn.kind, turn.entry);
    } catch (...) {
        done = false;
    }
    capture_messages(nullptr);
    if (!done) turn.lines.clear();
    return done;
}

// Doubles the batch while a whole one took less than it should, and cuts it at once to what
// would have taken that long when one took longer.
void fit_batch(list_workers& w, uint64_t turns, int64_t took_ns) {
    const size_t batch = w.batch.load(std::memory_order_relaxed);
    size_t next = batch;
    if (took_ns < batch_ns && turns >= batch)
        next = std::min(2 * batch, w.window / 4);
    else if (took_ns > 2 * batch_ns)
        next = size_t(std::max<uint64_t>(1, turns * uint64_t(batch_ns) / uint64_t(took_ns)));
    // Stored only when they change: every worker and the calling thread read them.
    if (next != batch) w.batch.store(next, std::memory_order_relaxed);
    const bool slow = took_ns >= int64_t(turns) * batch_ns;
    if (slow != w.slow.load(std::memory_order_relaxed)) w.slow.store(slow, std::memory_order_relaxed);
}

// False when the memory ran out: the turn and the rest of the batch are given back.
// The batch is timed without the lines this worker writes, which may be other workers'.
bool run_batch(list_workers& w, turn_range r) {
    int64_t took_ns = 0;
    for (uint64_t n = r.from; n < r.to; ++n) {
        list_turn& turn = slot(w, n);
        const int64_t start = now_ns();
        const bool done = run_turn(w, turn);
        took_ns += now_ns() - start;
        if (!done) {
            give_back(w, {n, r.to});
            return false;
        }
        turn.finished.store(n + 1);
        // The writer of the turn before looks at this one once it has written that one.
        if (w.written.load() == n) write_finished(w);
    }
    fit_batch(w, r.to - r.from, took_ns);
    return true;
}

void work(void* context) {
    list_worker& me = *static_cast<list_worker*>(context);
    list_workers& w = *me.run;
    turn_range r{};
    while (claim(w, r)) {
        if (!run_batch(w, r)) {
            // Fewer workers, and this one's stack back once the calling thread joins it.
            me.gone.store(true);
            w.gone_count.fetch_add(1);
            raise_semaphore(w.caller_wake);
            return;
        }
    }
}

// The workers' counts are looked at again only when the last look says the window is full.
bool window_full(list_workers& w) {
    const auto full = [&w] {
        return w.filled - w.seen_written >= w.window ||
               (w.filled > w.seen_written && w.name_bytes_handed - w.seen_name_bytes_done >= window_name_bytes);
    };
    if (!full()) return false;
    w.seen_name_bytes_done = w.name_bytes_done.load(std::memory_order_acquire);
    w.seen_written = w.written.load(std::memory_order_acquire);
    return full();
}

// Fewer threads than asked for, where the system gives no more, only make the run slower.
bool start_one(list_workers& w) {
    list_worker& worker = w.workers[w.started];
    worker.run = &w;
    worker.gone = false;
    worker.joined = false;
    lock_mutex(w.claims);
    ++w.live;
    unlock_mutex(w.claims);
    if (!start_worker(worker.thread, work, &worker)) {
        lock_mutex(w.claims);
        --w.live;
        unlock_mutex(w.claims);
        w.most = w.started;
        return false;
    }
    ++w.started;
    return true;
}

// Hands out what is kept; how many turns wait for a worker, with none free.
uint64_t hand_out_turns(list_workers& w) {
    lock_mutex(w.claims);
    w.queued = w.filled;
    const bool woken = w.idle > 0;
    if (woken) {
        --w.idle;
        raise_semaphore(w.work_ready);
    }
    const uint64_t waiting = woken ? 0 : w.queued - w.claimed + w.again_count;
    unlock_mutex(w.claims);
    return waiting;
}

// Where turns wait with no worker free: as many more as they need where the turns wait on
// their storage, or where the workers are stuck; else, as quick turns keep the cores busy and
// more workers than cores would only take turns at them, one more a millisecond up to a core
// each.
void start_wanted(list_workers& w, bool stuck) {
    if (w.started >= w.most) return;
    const uint64_t waiting = hand_out_turns(w);
    if (waiting == 0) return;
    if (stuck || w.slow.load(std::memory_order_relaxed)) {
        for (uint64_t n = 0; n < waiting && w.started < w.most; ++n)
            if (!start_one(w)) return;
    } else if (w.started < w.cores && now_ns() - w.started_at_ns >= w.started * start_paid_ns) {
        start_one(w);
    }
}

// Sleeps until written reaches target, or a worker is gone. The target is stored before
// written is looked at, and written before the target, so that one of the two sees the other.
// Where more workers may start, a millisecond at most: one in which no line was written, with
// every worker busy and turns waiting, means the workers are stuck on slow turns.
void wait_for_written(list_workers& w, uint64_t target) {
    const uint64_t before = w.written.load();
    w.wake_at.store(target);
    bool raised = true;
    if (before < target && w.gone_count.load() == w.joined_gone) {
        if (w.started < w.most)
            raised = wait_semaphore_for(w.caller_wake, 1);
        else
            wait_semaphore(w.caller_wake);
    }
    w.wake_at.store(no_wake);
    start_wanted(w, !raised && w.written.load() == before);
}

void join_gone(list_workers& w) {
    if (w.gone_count.load() == w.joined_gone) return;
    for (unsigned i = 0; i < w.started; ++i) {
        list_worker& worker = w.workers[i];
        if (worker.joined || !worker.gone.load()) continue;
        join_worker(worker.thread);
        worker.joined = true;
        ++w.joined_gone;
    }
    // Memory is short: no more start.
    w.most = w.started;
}

bool none_left(const list_workers& w) {
    return w.joined_gone == w.started;
}

// As many workers as the memory left leaves room for, each its stack and some room besides,
// with room for the work of the run besides.
unsigned workers_that_fit(unsigned asked) {
    const uint64_t each = worker_stack_bytes + guard_page_bytes + worker_room_bytes;
    if (memory_to_spare(work_room_bytes + asked * each)) return asked;
    unsigned fits = 0;
    unsigned fails = asked;
    while (fails - fits > 1) {
        const unsigned mid = fits + (fails - fits) / 2;
        if (memory_to_spare(work_room_bytes + mid * each))
            fits = mid;
        else
            fails = mid;
    }
    return fits;
}

// The slots that hold no turn give their memory back, and so does the room held for this.
void go_alone(list_workers& w) {
    const uint64_t written = w.written.load();
    for (uint64_t n = w.filled; n < written + w.window; ++n) {
        list_turn& turn = slot(w, n);
        std::string().swap(turn.entry.name);
        std::string().swap(turn.entry.code_page_reading);
        message_capture().swap(turn.lines);
    }
    release_memory(w.alone_room);
    // One thread takes no turns at a file.
    stop_taking_turns();
}

void destroy_sync(list_workers& w) {
    destroy_semaphore(w.caller_wake);
    destroy_semaphore(w.work_ready);
    destroy_mutex(w.claims);
}

}  // namespace

bool start_list_workers(const command_line& cl, unsigned count, entry_fn run_entry, bool slow, list_workers& w) {
    w.cl = &cl;
    w.run_entry = run_entry;
    // Only as many as the memory leaves room for; the first starts now, the others as turns
    // wait for them.
    const unsigned fit = workers_that_fit(std::min(count, max_jobs));
    if (fit == 0) return false;
    // A heap a worker, where their address space is there many times over.
    ready_heap_for_workers(!memory_to_spare(heaps_room_each * fit), std::min(fit, most_heaps));
    w.window = window_turns;
    if (!memory_to_spare(plenty_bytes)) {
        w.window = 16;
        while (w.window < short_window_turns_each * fit) w.window *= 2;
    }
    w.turns.reset(new (std::nothrow) list_turn[w.window]);
    if (!w.turns) return false;
    for (size_t i = 0; i < w.window; ++i) w.turns[i].finished = 0;
    w.started = 0;
    w.queued = w.claimed = 0;
    w.idle = w.live = 0;
    w.stopping = false;
    w.again_count = 0;
    w.filled = 0;
    w.name_bytes_handed = 0;
    w.seen_written = w.seen_name_bytes_done = 0;
    w.joined_gone = 0;
    w.batch = 1;
    w.slow = slow;
    w.writer_busy = false;
    w.written = 0;
    w.not_set_written = 0;
    w.name_bytes_done = 0;
    w.wake_at = no_wake;
    w.gone_count = 0;
    w.counted = {};
    bool made = make_mutex(w.claims);
    if (made && !make_semaphore(w.work_ready)) {
        destroy_mutex(w.claims);
        made = false;
    }
    if (made && !make_semaphore(w.caller_wake)) {
        destroy_semaphore(w.work_ready);
        destroy_mutex(w.claims);
        made = false;
    }
    if (made && !hold_memory(alone_room_bytes, w.alone_room)) {
        destroy_sync(w);
        made = false;
    }
    if (!made) {
        w.turns.reset();
        return false;
    }
    w.most = fit;
    w.cores = std::max(1u, processor_count());
    w.started_at_ns = now_ns();
    if (!start_one(w)) {
        release_memory(w.alone_room);
        destroy_sync(w);
        w.turns.reset();
        return false;
    }
    return true;
}

void hand_out_kept(list_workers& w) {
    if (w.queued == w.filled) return;
    if (w.started < w.most)
        start_wanted(w, false);
    else
        hand_out_turns(w);
}

bool hand_out(list_workers& w, entry_kind kind, const list_entry& entry) {
    join_gone(w);
    if (none_left(w)) return false;
    while (window_full(w)) {
        hand_out_kept(w);
        // Until a quarter of the window is free, so that the calling thread and the writer
        // do not take turns a name at a time; past the bytes of names, until one more turn.
        const bool by_turns = w.filled - w.seen_written >= w.window;
        wait_for_written(w, by_turns ? w.filled - w.window + w.window / 4 : w.seen_written + 1);
        join_gone(w);
        if (none_left(w)) return false;
    }
    // The slot was the turn a window before, whose lines are written; no worker looks at it
    // until the count says it is handed out, and the writer not until it is finished.
    list_turn& turn = slot(w, w.filled);
    try {
        turn.entry = entry;
    } catch (...) {
        return false;
    }
    turn.kind = kind;
    w.name_bytes_handed += name_bytes(entry);
    ++w.filled;
    if (w.filled - w.queued >= w.batch.load(std::memory_order_relaxed)) hand_out_kept(w);
    return true;
}

tally written_so_far(const list_workers& w) {
    // Read after done, the files not set may already count a turn written since: a status
    // line may be a file ahead there, never more than done.
    const uint64_t done = w.written.load();
    const uint64_t not_set = std::min(w.not_set_written.load(std::memory_order_relaxed), done);
    tally t;
    t.not_set = not_set;
    t.set = done - not_set;
    return t;
}

tally finish_list_workers(list_workers& w) {
    hand_out_kept(w);
    for (;;) {
        join_gone(w);
        if (w.written.load() == w.filled || none_left(w)) break;
        wait_for_written(w, w.filled);
    }
    // With no worker left, the turns not yet written are this thread's, in the list's order;
    // it prints as a run on one thread does, with no more memory than that run has.
    if (w.written.load() < w.filled) go_alone(w);
    for (uint64_t n = w.written.load(); n < w.filled; ++n) {
        list_turn& turn = slot(w, n);
        if (turn.finished.load() == n + 1)
            write_captured(turn.lines);
        else
            turn.set = w.run_entry(*w.cl, turn.kind, turn.entry);
        count(w.counted, turn.set);
        turn.lines.clear();
    }
    lock_mutex(w.claims);
    w.stopping = true;
    for (; w.idle > 0; --w.idle) raise_semaphore(w.work_ready);
    unlock_mutex(w.claims);
    for (unsigned i = 0; i < w.started; ++i) {
        list_worker& worker = w.workers[i];
        if (!worker.joined) join_worker(worker.thread);
        worker.joined = true;
    }
    release_memory(w.alone_room);
    destroy_sync(w);
    w.turns.reset();
    return w.counted;
}

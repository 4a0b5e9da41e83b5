// list_workers.cpp - hands a list's entries out to worker threads and writes their lines in
// the order of the list.
#include "list_workers.h"

#include <string>

namespace {

// A thousand names of a few hundred bytes, and their lines: a few hundred KiB, and enough
// for 64 workers to go on while one file waits out a lock.
constexpr size_t window_turns = 1024;
// Names can be far longer than that (a Windows path up to 32,767 letters, in two readings);
// past this many bytes of names in hand the window counts as full, and a turn that held a
// long name gives its memory back once written.
constexpr size_t window_name_bytes = size_t(4) << 20;
constexpr size_t kept_name_capacity = 4096;

size_t name_bytes(const list_entry& e) {
    return e.name.size() + e.code_page_reading.size();
}

uint64_t queued_now(list_workers& w) {
    lock_mutex(w.claims);
    const uint64_t queued = w.queued;
    unlock_mutex(w.claims);
    return queued;
}

uint64_t written_now(list_workers& w) {
    lock_mutex(w.writing);
    const uint64_t written = w.written;
    unlock_mutex(w.writing);
    return written;
}

bool window_full(list_workers& w, uint64_t queued) {
    lock_mutex(w.writing);
    const bool full = queued - w.written >= w.window || (queued > w.written && w.name_bytes_held >= window_name_bytes);
    unlock_mutex(w.writing);
    return full;
}

// Under writing: the lines of the oldest turns, for as long as they are done.
void write_finished(list_workers& w) {
    const uint64_t queued = queued_now(w);
    while (w.written < queued) {
        list_turn& turn = w.turns[w.written % w.window];
        if (!turn.done) return;
        write_captured(turn.lines);
        ++(turn.set ? w.counted.set : w.counted.not_set);
        ++w.written;
        w.name_bytes_held -= name_bytes(turn.entry);
        if (turn.entry.name.capacity() > kept_name_capacity) std::string().swap(turn.entry.name);
        if (turn.entry.code_page_reading.capacity() > kept_name_capacity)
            std::string().swap(turn.entry.code_page_reading);
        message_capture().swap(turn.lines);
        raise_semaphore(w.written_one);
    }
}

void work(void* context) {
    list_workers& w = *static_cast<list_workers*>(context);
    for (;;) {
        wait_semaphore(w.handed_out);
        lock_mutex(w.claims);
        const bool has_turn = w.claimed < w.queued;
        const uint64_t number = w.claimed;
        if (has_turn) ++w.claimed;
        unlock_mutex(w.claims);
        if (!has_turn) return;
        list_turn& turn = w.turns[number % w.window];
        capture_messages(&turn.lines);
        turn.set = w.run_entry(*w.cl, turn.kind, turn.entry);
        capture_messages(nullptr);
        lock_mutex(w.writing);
        turn.done = true;
        write_finished(w);
        unlock_mutex(w.writing);
    }
}

}  // namespace

bool start_list_workers(const command_line& cl, unsigned count, entry_fn run_entry, list_workers& w) {
    w.cl = &cl;
    w.run_entry = run_entry;
    w.window = window_turns;
    w.turns.reset(new list_turn[w.window]);
    w.queued = w.claimed = w.written = 0;
    w.name_bytes_held = 0;
    w.counted = {};
    if (!make_mutex(w.claims)) return false;
    if (!make_mutex(w.writing)) {
        destroy_mutex(w.claims);
        return false;
    }
    if (!make_semaphore(w.handed_out)) {
        destroy_mutex(w.writing);
        destroy_mutex(w.claims);
        return false;
    }
    if (!make_semaphore(w.written_one)) {
        destroy_semaphore(w.handed_out);
        destroy_mutex(w.writing);
        destroy_mutex(w.claims);
        return false;
    }
    // Fewer threads than asked for, where the system gives no more, only make the run slower.
    for (unsigned i = 0; i < count; ++i) {
        worker_thread t{};
        if (!start_worker(t, work, &w)) break;
        w.threads.push_back(t);
    }
    if (w.threads.empty()) {
        destroy_semaphore(w.written_one);
        destroy_semaphore(w.handed_out);
        destroy_mutex(w.writing);
        destroy_mutex(w.claims);
        return false;
    }
    return true;
}

void hand_out(list_workers& w, entry_kind kind, const list_entry& entry) {
    // Only this thread changes the count, so it may read it as it is. Each written turn
    // raises written_one once; one raised while nobody waited leaves a raise behind, and the
    // loop looks again.
    const uint64_t queued = w.queued;
    while (window_full(w, queued)) wait_semaphore(w.written_one);
    // The slot was the turn a window before, whose lines are written; no worker looks at it
    // until the count says it is handed out.
    list_turn& turn = w.turns[queued % w.window];
    turn.kind = kind;
    turn.entry = entry;
    turn.lines.clear();
    turn.done = false;
    lock_mutex(w.writing);
    w.name_bytes_held += name_bytes(entry);
    unlock_mutex(w.writing);
    lock_mutex(w.claims);
    ++w.queued;
    unlock_mutex(w.claims);
    raise_semaphore(w.handed_out);
}

tally finish_list_workers(list_workers& w) {
    while (written_now(w) < w.queued) wait_semaphore(w.written_one);
    for (size_t i = 0; i < w.threads.size(); ++i) raise_semaphore(w.handed_out);
    for (worker_thread& t : w.threads) join_worker(t);
    destroy_semaphore(w.written_one);
    destroy_semaphore(w.handed_out);
    destroy_mutex(w.writing);
    destroy_mutex(w.claims);
    return w.counted;
}

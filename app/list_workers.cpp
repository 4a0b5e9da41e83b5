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

// The lines of the oldest turns, for as long as they are done, by one worker at a time. A
// worker that finds another writing leaves its finished turn to it: the writer looks again
// after it stops, so a turn finished meanwhile is not left behind.
void write_finished(list_workers& w) {
    while (!w.writer_busy.exchange(true)) {
        uint64_t next = w.written.load(std::memory_order_relaxed);
        uint64_t name_bytes_done = w.name_bytes_done.load(std::memory_order_relaxed);
        for (;;) {
            list_turn& turn = w.turns[next % w.window];
            if (turn.finished.load(std::memory_order_acquire) != next + 1) break;
            write_captured(turn.lines);
            count(w.counted, turn.set);
            name_bytes_done += name_bytes(turn.entry);
            if (turn.entry.name.capacity() > kept_name_capacity) std::string().swap(turn.entry.name);
            if (turn.entry.code_page_reading.capacity() > kept_name_capacity)
                std::string().swap(turn.entry.code_page_reading);
            message_capture().swap(turn.lines);
            // Once counted as written, the slot is the calling thread's to fill again.
            w.name_bytes_done.store(name_bytes_done, std::memory_order_release);
            w.written.store(++next, std::memory_order_release);
            raise_semaphore(w.written_one);
        }
        w.writer_busy.store(false);
        if (w.turns[next % w.window].finished.load() != next + 1) return;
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
        turn.finished.store(number + 1);
        write_finished(w);
    }
}

bool window_full(const list_workers& w) {
    const uint64_t written = w.written.load(std::memory_order_acquire);
    const uint64_t name_bytes_held = w.name_bytes_handed - w.name_bytes_done.load(std::memory_order_acquire);
    return w.queued - written >= w.window || (w.queued > written && name_bytes_held >= window_name_bytes);
}

}  // namespace

bool start_list_workers(const command_line& cl, unsigned count, entry_fn run_entry, list_workers& w) {
    w.cl = &cl;
    w.run_entry = run_entry;
    w.window = window_turns;
    w.turns.reset(new list_turn[w.window]);
    w.queued = w.claimed = 0;
    w.writer_busy = false;
    w.written = 0;
    w.name_bytes_done = 0;
    w.name_bytes_handed = 0;
    w.counted = {};
    for (size_t i = 0; i < w.window; ++i) w.turns[i].finished = 0;
    if (!make_mutex(w.claims)) return false;
    if (!make_semaphore(w.handed_out)) {
        destroy_mutex(w.claims);
        return false;
    }
    if (!make_semaphore(w.written_one)) {
        destroy_semaphore(w.handed_out);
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
        destroy_mutex(w.claims);
        return false;
    }
    return true;
}

void hand_out(list_workers& w, entry_kind kind, const list_entry& entry) {
    // Each written turn raises written_one once; one raised while nobody waited leaves a
    // raise behind, and the loop looks again.
    while (window_full(w)) wait_semaphore(w.written_one);
    // The slot was the turn a window before, whose lines are written; no worker looks at it
    // until the count says it is handed out, and the writer not until it is finished.
    list_turn& turn = w.turns[w.queued % w.window];
    turn.kind = kind;
    turn.entry = entry;
    w.name_bytes_handed += name_bytes(entry);
    lock_mutex(w.claims);
    ++w.queued;
    unlock_mutex(w.claims);
    raise_semaphore(w.handed_out);
}

tally finish_list_workers(list_workers& w) {
    while (w.written.load(std::memory_order_acquire) < w.queued) wait_semaphore(w.written_one);
    for (size_t i = 0; i < w.threads.size(); ++i) raise_semaphore(w.handed_out);
    for (worker_thread& t : w.threads) join_worker(t);
    destroy_semaphore(w.written_one);
    destroy_semaphore(w.handed_out);
    destroy_mutex(w.claims);
    return w.counted;
}

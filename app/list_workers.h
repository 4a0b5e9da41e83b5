// list_workers.h - a list's files on worker threads, their lines written in the list's order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "name_list.h"
#include "options.h"
#include "platform/message.h"
#include "platform/workers.h"

struct tally {
    unsigned long long set = 0;
    unsigned long long not_set = 0;
};

enum class entry_kind {
    name,      // a file to set
    has_nul,   // a line that no file name can be
    too_long,  // longer than any path
};

// What one turn does with an entry, printing as a run on one thread prints; true when the
// file was set.
using entry_fn = bool (*)(const command_line& cl, entry_kind kind, const list_entry& entry);

// One entry from the time it is handed out until its lines are written.
struct list_turn {
    entry_kind kind;
    list_entry entry;
    message_capture lines;
    bool set;
    std::atomic<bool> done;
};

// The turns handed out and not yet written are at most a window's worth, of turns and of
// the bytes of their names: a file that takes long holds back the lines after it, and the
// other workers go on until the window is full, so the memory held stays the same whatever
// the length of the list.
struct list_workers {
    const command_line* cl;
    entry_fn run_entry;
    std::unique_ptr<list_turn[]> turns;
    size_t window;
    std::vector<worker_thread> threads;
    ::mutex claims;
    semaphore handed_out;    // raised once a turn, and once a worker when no more will come
    semaphore finished;      // raised once a finished turn
    uint64_t queued;         // turns handed out (under claims)
    uint64_t claimed;        // turns taken by a worker (under claims)
    uint64_t written;        // turns whose lines are written (the calling thread's only)
    size_t name_bytes_held;  // the names of the turns not yet written (the calling thread's only)
    tally counted;
};

// Starts up to count workers; false when not one could start, and the run goes on on the
// calling thread.
bool start_list_workers(const command_line& cl, unsigned count, entry_fn run_entry, list_workers& w);

// Hands the entry to the next free worker; first writes the lines of finished turns, and
// waits while the window is full.
void hand_out(list_workers& w, entry_kind kind, const list_entry& entry);

// Writes the lines of every turn in order, stops the workers and returns what was counted.
tally finish_list_workers(list_workers& w);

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
#include "tally.h"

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
    // 1 + the turn's number once it is done: a slot holds one turn after another, and an
    // earlier one's mark must not pass for this one's.
    std::atomic<uint64_t> finished;
};

// The turns handed out and not yet written are at most a window's worth, of turns and of
// the bytes of their names: a file that takes long holds back the lines after it, and the
// other workers go on until the window is full, so the memory held stays the same whatever
// the length of the list. The worker that finishes the oldest turn writes its lines, and
// those of the turns after it that finished first: a file's lines come out once it and the
// files before it are done, as in a run on one thread, and not only when the list's next
// name arrives.
struct list_workers {
    const command_line* cl;
    entry_fn run_entry;
    std::unique_ptr<list_turn[]> turns;
    size_t window;
    std::vector<worker_thread> threads;
    ::mutex claims;
    semaphore handed_out;   // raised once a turn, and once a worker when no more will come
    semaphore written_one;  // raised once a turn whose lines are written
    uint64_t queued;        // turns handed out (under claims; changed by the calling thread)
    uint64_t claimed;       // turns taken by a worker (under claims)
    // One worker at a time writes; one that finds another writing leaves its turn to it, so
    // no worker waits on another's writes.
    std::atomic<bool> writer_busy;
    std::atomic<uint64_t> written;          // turns whose lines are written
    std::atomic<uint64_t> name_bytes_done;  // of the names of those turns
    uint64_t name_bytes_handed;             // of the names handed out (the calling thread's)
    tally counted;                          // by the writer; read once the workers are joined
};

// Starts up to count workers; false when not one could start, and the run goes on on the
// calling thread.
bool start_list_workers(const command_line& cl, unsigned count, entry_fn run_entry, list_workers& w);

// Hands the entry to the next free worker; waits while the window is full.
void hand_out(list_workers& w, entry_kind kind, const list_entry& entry);

// Waits for the lines of every turn, stops the workers and returns what was counted.
tally finish_list_workers(list_workers& w);

// list_workers.h - a list's files on worker threads, their lines written in the list's order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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
// file was set. It may throw std::bad_alloc, and then leaves nothing held: the turn is done
// again from its start.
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

// Turns from .. to (not included), taken by a worker as one batch, or given back by a worker
// whose memory ran out, to be done again.
struct turn_range {
    uint64_t from;
    uint64_t to;
};

struct list_workers;

struct list_worker {
    list_workers* run;
    worker_thread thread;
    std::atomic<bool> gone;  // its memory ran out and it returned; not yet joined
    bool joined;
};

// The turns handed out and not yet written are at most a window's worth, of turns and of
// the bytes of their names: a file that takes long holds back the lines after it, and the
// other workers go on until the window is full, so the memory held stays the same whatever
// the length of the list. The worker that finishes the oldest turn writes its lines, and
// those of the turns after it that finished first: a file's lines come out once it and the
// files before it are done, as in a run on one thread, and not only when the list's next
// name arrives.
//
// A worker takes a batch of turns at a time, which grows while the turns are quick and
// shrinks as soon as they are slow: handing a name over costs more than a name that is
// missing takes, and less than a file on a cold disk takes. Workers start as turns find none
// free: as many as wait where the turns wait on their storage, and where they are quick one
// a millisecond, up to one a core. A worker whose memory runs out gives its turn back, with
// the rest of its batch, and returns; the others do them again, and with none left the
// calling thread does them and the rest of the list.
struct list_workers {
    const command_line* cl;
    entry_fn run_entry;
    std::unique_ptr<list_turn[]> turns;
    size_t window;  // how many turns are in hand at most: a power of two
    list_worker workers[max_jobs];
    unsigned started;
    unsigned most;          // the workers that may start: as many as fit, none more once one is gone
    unsigned cores;         // where the turns are quick, no more workers start than there are cores
    int64_t started_at_ns;  // when the first one started
    // Given back when the calling thread goes on alone, for what the window still holds then.
    memory_hold alone_room;
    ::mutex claims;
    semaphore work_ready;   // raised once for each worker asleep that is to look for work
    semaphore caller_wake;  // raised when written reaches wake_at, and when a worker is gone
    // Under claims:
    uint64_t queued;   // turns handed out
    uint64_t claimed;  // turns taken by a worker
    unsigned idle;     // workers asleep on work_ready and not yet raised
    unsigned live;     // workers that still take turns
    bool stopping;     // no more turns will come
    turn_range again[max_jobs];
    unsigned again_count;
    // The calling thread's, on a cache line of their own: the workers' writes below would
    // otherwise move it between cores at every turn.
    alignas(64) uint64_t filled;  // turns put in their slots; those past queued not yet handed out
    uint64_t name_bytes_handed;   // of the names of the turns filled
    uint64_t seen_written;        // written, and name_bytes_done, as last looked at
    uint64_t seen_name_bytes_done;
    unsigned joined_gone;
    // Changed by the workers now and then.
    alignas(64) std::atomic<size_t> batch;  // how many turns a worker takes at once
    std::atomic<bool> slow;                 // the last batch's turns waited on their storage
    std::atomic<uint64_t> wake_at;          // the calling thread sleeps until written reaches it
    std::atomic<unsigned> gone_count;
    // The writer's. One worker at a time writes; one that finds another writing leaves its
    // turn to it, so no worker waits on another's writes.
    alignas(64) std::atomic<bool> writer_busy;
    std::atomic<uint64_t> written;          // turns whose lines are written
    std::atomic<uint64_t> name_bytes_done;  // of the names of those turns
    std::atomic<uint64_t> not_set_written;  // of those turns, the files not set
    tally counted;                          // read once the workers are joined
};

// Makes ready up to count workers, as many as the memory left leaves room for with room for
// the work besides, and starts the first; false when not one could start, and the run goes
// on on the calling thread. slow: the turns so far waited on their storage, so the others
// start as soon as turns wait for them.
bool start_list_workers(const command_line& cl, unsigned count, entry_fn run_entry, bool slow, list_workers& w);

// Puts the entry in the next turn, and hands the turns out once there are a batch of them;
// waits while the window is full. False when no worker can take it (every worker's memory
// ran out, or the calling thread's memory ran out for the copy): finish_list_workers, and
// the entry and the rest of the list on the calling thread.
bool hand_out(list_workers& w, entry_kind kind, const list_entry& entry);

// Hands out the turns kept back for a batch: before the calling thread waits for the list.
void hand_out_kept(list_workers& w);

// The files whose lines are written so far, for a status line on the calling thread.
tally written_so_far(const list_workers& w);

// Waits for the lines of every turn (and does on the calling thread, in the list's order,
// the turns that no worker is left to do), stops the workers, gives their memory back and
// returns what was counted.
tally finish_list_workers(list_workers& w);

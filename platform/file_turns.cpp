// file_turns.cpp - a slot a thread, and a semaphore a slot for the threads that wait on it.
#include "file_turns.h"

#include <new>

#include "workers.h"

namespace {

// A thread's turn at a file, known by its identity. Each thread holds at most one file at a
// time, so a slot a thread is enough; a thread that finds the file taken waits on the slot's
// semaphore, and the holder hands the turn to one waiter when it closes.
struct file_turn {
    bool held;
    uint64_t device;
    uint64_t inode;
    unsigned waiting;
    semaphore handed_over;
};

struct file_turns {
    bool on;
    ::mutex guard;
    file_turn* slots;  // one a thread; allocated so that a failure answers false, not throws
    size_t count;
};

file_turns turns{};

}  // namespace

bool take_turns_at_files(unsigned threads) {
    turns.slots = new (std::nothrow) file_turn[threads]();
    if (turns.slots == nullptr) return false;
    if (!make_mutex(turns.guard)) {
        delete[] turns.slots;
        return false;
    }
    for (size_t made = 0; made < threads; ++made) {
        if (!make_semaphore(turns.slots[made].handed_over)) {
            while (made > 0) destroy_semaphore(turns.slots[--made].handed_over);
            delete[] turns.slots;
            destroy_mutex(turns.guard);
            return false;
        }
    }
    turns.count = threads;
    turns.on = true;
    return true;
}

void stop_taking_turns() {
    if (!turns.on) return;
    turns.on = false;
    for (size_t i = 0; i < turns.count; ++i) destroy_semaphore(turns.slots[i].handed_over);
    delete[] turns.slots;
    turns.slots = nullptr;
    turns.count = 0;
    destroy_mutex(turns.guard);
}

size_t take_turn(uint64_t device, uint64_t inode) {
    if (!turns.on) return 0;
    lock_mutex(turns.guard);
    for (size_t i = 0; i < turns.count; ++i) {
        file_turn& t = turns.slots[i];
        if (t.held && t.device == device && t.inode == inode) {
            ++t.waiting;
            unlock_mutex(turns.guard);
            wait_semaphore(t.handed_over);
            return i + 1;
        }
    }
    size_t free_slot = 0;
    while (free_slot < turns.count && turns.slots[free_slot].held) ++free_slot;
    if (free_slot == turns.count) {
        // More threads than slots: not how the run sets them up.
        unlock_mutex(turns.guard);
        return 0;
    }
    file_turn& t = turns.slots[free_slot];
    t.held = true;
    t.device = device;
    t.inode = inode;
    unlock_mutex(turns.guard);
    return free_slot + 1;
}

void give_turn_back(size_t turn) {
    if (turn == 0) return;
    lock_mutex(turns.guard);
    file_turn& t = turns.slots[turn - 1];
    if (t.waiting > 0) {
        --t.waiting;
        raise_semaphore(t.handed_over);
    } else {
        t.held = false;
    }
    unlock_mutex(turns.guard);
}

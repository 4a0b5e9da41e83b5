// file_turns.h - the turns of a run's threads at one file, under -j.
#pragma once

#include <cstddef>
#include <cstdint>

// For a run whose threads may open one file at the same time (a list run with -j, where a
// name can be listed twice or two names can be links to one file), made before the threads
// start. An open for update of a file that another thread of the run holds waits, for as
// long as it takes, until that thread closes it; only then does the wait for the lock (on
// Windows, for a sharing violation to pass) start, lock_wait_seconds at most, as in a run on
// one thread. Otherwise the threads' turns would count against the wait, and a file listed
// many times, slow to read, would be refused as locked by a run on one thread never is.
// False, and no turns taken, when the system gives no semaphores for it.
bool take_turns_at_files(unsigned threads);

// Gives the turns' semaphores and mutex back once no thread of the run opens files any
// more; nothing when no turns were taken. Without it they outlive the run, and
// LeakSanitizer counts them as leaked once the process ends.
void stop_taking_turns();

// Waits until the file with this identity (device and inode, on Windows volume and file
// index) is this thread's, and returns 1 + the slot of the turn; 0 at once when the run
// takes no turns. Each thread holds at most one file at a time.
size_t take_turn(uint64_t device, uint64_t inode);

// Hands the file to one thread that waits for it, if any; nothing for turn 0.
void give_turn_back(size_t turn);

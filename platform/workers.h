// workers.h - threads, a counting semaphore and a mutex, with calls that Windows has had since XP.
#pragma once

#include <cstddef>
#include <cstdint>

// A count that one thread raises and another waits on; nothing is lost when the raise
// comes first.
struct semaphore {
    void* handle;
};

bool make_semaphore(semaphore& s);
void raise_semaphore(semaphore& s);
void wait_semaphore(semaphore& s);
// The same for ms milliseconds at most; false when they passed with no raise.
bool wait_semaphore_for(semaphore& s, unsigned ms);
void destroy_semaphore(semaphore& s);

// Held by one thread at a time.
struct mutex {
    void* handle;
};

bool make_mutex(mutex& m);
void lock_mutex(mutex& m);
void unlock_mutex(mutex& m);
void destroy_mutex(mutex& m);

struct worker_thread {
    void* handle;
};

// The stack of a worker: its calls are shallow. What a started worker costs in memory is
// this and a page.
constexpr size_t worker_stack_bytes = size_t(1) << 20;

// The processors the system has at work; 1 where it does not say.
unsigned processor_count();

// Made before the first worker starts. glibc gives each thread that allocates a heap of its
// own, up to 8 a core, each taking 64 MiB of address space, and keeps large blocks that were
// freed for later ones: where memory is short, the workers share one heap and give large
// blocks back as soon as they are freed, so that what one frees is room for the others; else
// they have up to heaps of them, so that they do not wait on each other's allocations.
void ready_heap_for_workers(bool memory_short, unsigned heaps);

// Runs work(context) on a thread of its own. False when the system gives no more threads,
// or no memory for its stack.
bool start_worker(worker_thread& t, void (*work)(void* context), void* context);

// Waits for the thread's work to return, and gives its stack back.
void join_worker(worker_thread& t);

// Memory set aside: counted against the process's limits (ulimit -v, ulimit -d) and its
// address space, and never touched, so that it costs no page.
struct memory_hold {
    void* at;
    uint64_t bytes;
};

// False when the limits or the address space leave no room for that many bytes more.
bool hold_memory(uint64_t bytes, memory_hold& h);

// Gives it back for what the process allocates next; nothing for a hold of 0 bytes.
void release_memory(memory_hold& h);

// Whether the process could take this many more bytes of memory at this moment. Nothing is
// kept.
bool memory_to_spare(uint64_t bytes);

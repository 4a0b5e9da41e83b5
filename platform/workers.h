// workers.h - threads, a counting semaphore and a mutex, with calls that Windows has had since XP.
#pragma once

// A count that one thread raises and another waits on; nothing is lost when the raise
// comes first.
struct semaphore {
    void* handle;
};

bool make_semaphore(semaphore& s);
void raise_semaphore(semaphore& s);
void wait_semaphore(semaphore& s);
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

// Runs work(context) on a thread of its own. False when the system gives no more threads.
bool start_worker(worker_thread& t, void (*work)(void* context), void* context);

// Waits for the thread's work to return.
void join_worker(worker_thread& t);

// workers_posix.cpp - threads, semaphores and mutexes of POSIX threads.
#include "workers.h"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

struct start {
    void (*work)(void*);
    void* context;
};

}  // namespace

bool make_semaphore(semaphore& s) {
    sem_t* sem = new sem_t;
    if (sem_init(sem, 0, 0) != 0) {
        delete sem;
        return false;
    }
    s.handle = sem;
    return true;
}

void raise_semaphore(semaphore& s) {
    sem_post(static_cast<sem_t*>(s.handle));
}

void wait_semaphore(semaphore& s) {
    while (sem_wait(static_cast<sem_t*>(s.handle)) != 0 && errno == EINTR) {
    }
}

void destroy_semaphore(semaphore& s) {
    sem_destroy(static_cast<sem_t*>(s.handle));
    delete static_cast<sem_t*>(s.handle);
}

bool make_mutex(mutex& m) {
    pthread_mutex_t* p = new pthread_mutex_t;
    if (pthread_mutex_init(p, nullptr) != 0) {
        delete p;
        return false;
    }
    m.handle = p;
    return true;
}

void lock_mutex(mutex& m) {
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(m.handle));
}

void unlock_mutex(mutex& m) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m.handle));
}

void destroy_mutex(mutex& m) {
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(m.handle));
    delete static_cast<pthread_mutex_t*>(m.handle);
}

namespace {

void* run_start(void* p) {
    const start s = *static_cast<start*>(p);
    delete static_cast<start*>(p);
    s.work(s.context);
    return nullptr;
}

// A worker's calls are shallow; the default of 8 MiB a thread would reserve half a gigabyte
// of address space for 64 of them, which a ulimit -v can refuse.
constexpr size_t worker_stack_bytes = 1 << 20;

}  // namespace

bool start_worker(worker_thread& t, void (*work)(void*), void* context) {
#ifdef M_ARENA_MAX
    // glibc gives a thread that allocates a heap of its own, and reserves 64 MiB of address
    // space for each: under a ulimit -v of a few GiB, which a run on one thread stays far
    // below, 64 workers' heaps take all of it, and a small allocation then fails. The
    // workers' allocations are few and small; they share the one heap.
    mallopt(M_ARENA_MAX, 1);
#endif
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, worker_stack_bytes);
    start* s = new start{work, context};
    pthread_t* thread = new pthread_t;
    const int r = pthread_create(thread, &attr, run_start, s);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        delete s;
        delete thread;
        return false;
    }
    t.handle = thread;
    return true;
}

void join_worker(worker_thread& t) {
    pthread_t* thread = static_cast<pthread_t*>(t.handle);
    pthread_join(*thread, nullptr);
    delete thread;
}

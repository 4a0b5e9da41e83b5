// workers_posix.cpp - threads, semaphores and mutexes of POSIX threads.
#include "workers.h"

#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif

// Every allocation here answers false when memory runs out, so that a run that asked for
// threads goes on with fewer, or on its own thread.

bool make_semaphore(semaphore& s) {
    sem_t* sem = new (std::nothrow) sem_t;
    if (sem == nullptr) return false;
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

bool wait_semaphore_for(semaphore& s, unsigned ms) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += long(ms % 1000) * 1000000;
    deadline.tv_sec += time_t(ms / 1000) + deadline.tv_nsec / 1000000000;
    deadline.tv_nsec %= 1000000000;
    for (;;) {
        if (sem_timedwait(static_cast<sem_t*>(s.handle), &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void destroy_semaphore(semaphore& s) {
    sem_destroy(static_cast<sem_t*>(s.handle));
    delete static_cast<sem_t*>(s.handle);
}

bool make_mutex(mutex& m) {
    pthread_mutex_t* p = new (std::nothrow) pthread_mutex_t;
    if (p == nullptr) return false;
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

#ifdef MAP_NORESERVE
constexpr int unreserved = MAP_NORESERVE;
#else
constexpr int unreserved = 0;
#endif

// A thread and the stack it runs on, which is the run's own: glibc keeps the stacks it maps
// for threads that have ended, up to 40 MiB, for threads yet to come, so a worker joined
// after its memory ran out would give nothing back to the run that goes on without it.
struct thread_record {
    pthread_t thread;
    void* mapping;
    size_t mapping_bytes;
    void (*work)(void*);
    void* context;
};

void* run_record(void* p) {
    const thread_record& r = *static_cast<thread_record*>(p);
    r.work(r.context);
    return nullptr;
}

size_t page_bytes() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : 4096;
}

}  // namespace

unsigned processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

void ready_heap_for_workers(bool memory_short, unsigned heaps) {
#ifdef M_ARENA_MAX
    if (memory_short) {
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    } else {
        mallopt(M_ARENA_MAX, int(heaps));
    }
#else
    (void)memory_short;
    (void)heaps;
#endif
}

bool start_worker(worker_thread& t, void (*work)(void*), void* context) {
    thread_record* r = new (std::nothrow) thread_record{};
    if (r == nullptr) return false;
    // The lowest page stays unmapped for use: a stack that overflows faults there.
    const size_t guard = page_bytes();
    r->mapping_bytes = worker_stack_bytes + guard;
    r->mapping = mmap(nullptr, r->mapping_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (r->mapping == MAP_FAILED) {
        delete r;
        return false;
    }
    r->work = work;
    r->context = context;
    pthread_attr_t attr;
    bool started = mprotect(r->mapping, guard, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setstack(&attr, static_cast<char*>(r->mapping) + guard, worker_stack_bytes) == 0 &&
                  pthread_create(&r->thread, &attr, run_record, r) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        munmap(r->mapping, r->mapping_bytes);
        delete r;
        return false;
    }
    t.handle = r;
    return true;
}

void join_worker(worker_thread& t) {
    thread_record* r = static_cast<thread_record*>(t.handle);
    pthread_join(r->thread, nullptr);
    munmap(r->mapping, r->mapping_bytes);
    delete r;
}

bool hold_memory(uint64_t bytes, memory_hold& h) {
    h = {nullptr, 0};
    if (bytes == 0) return true;
    if (bytes > uint64_t(SIZE_MAX)) return false;
    // Writable and private, as a heap and a stack are, so that every limit on those counts
    // it.
    void* p = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | unreserved, -1, 0);
    if (p == MAP_FAILED) return false;
    h = {p, bytes};
    return true;
}

void release_memory(memory_hold& h) {
    if (h.bytes != 0) munmap(h.at, size_t(h.bytes));
    h = {nullptr, 0};
}

bool memory_to_spare(uint64_t bytes) {
    memory_hold h{};
    if (!hold_memory(bytes, h)) return false;
    release_memory(h);
    return true;
}

// workers_windows.cpp - threads, semaphores and critical sections with the calls of Windows XP.
#include "workers.h"

#include <process.h>
#include <windows.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

struct start {
    void (*work)(void*);
    void* context;
};

}  // namespace

// Semaphores and plain threads, not the condition variables and slim locks of Vista: the
// program runs on XP.
bool make_semaphore(semaphore& s) {
    s.handle = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    return s.handle != nullptr;
}

void raise_semaphore(semaphore& s) {
    ReleaseSemaphore(s.handle, 1, nullptr);
}

void wait_semaphore(semaphore& s) {
    WaitForSingleObject(s.handle, INFINITE);
}

bool wait_semaphore_for(semaphore& s, unsigned ms) {
    return WaitForSingleObject(s.handle, ms) == WAIT_OBJECT_0;
}

void destroy_semaphore(semaphore& s) {
    CloseHandle(s.handle);
}

bool make_mutex(mutex& m) {
    CRITICAL_SECTION* c = new (std::nothrow) CRITICAL_SECTION;
    if (c == nullptr) return false;
    InitializeCriticalSection(c);
    m.handle = c;
    return true;
}

void lock_mutex(mutex& m) {
    EnterCriticalSection(static_cast<CRITICAL_SECTION*>(m.handle));
}

void unlock_mutex(mutex& m) {
    LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(m.handle));
}

void destroy_mutex(mutex& m) {
    DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(m.handle));
    delete static_cast<CRITICAL_SECTION*>(m.handle);
}

namespace {

// _beginthreadex, not CreateThread: the C runtime's per-thread state (errno among it) is set
// up for the thread and freed after it.
unsigned __stdcall run_start(void* p) {
    const start s = *static_cast<start*>(p);
    delete static_cast<start*>(p);
    s.work(s.context);
    return 0;
}

}  // namespace

unsigned processor_count() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1;
}

// The process heap serves every thread, and gives large blocks back when they are freed.
void ready_heap_for_workers(bool, unsigned) {}

bool start_worker(worker_thread& t, void (*work)(void*), void* context) {
    start* s = new (std::nothrow) start{work, context};
    if (s == nullptr) return false;
    // The size is what is reserved, as on POSIX systems, not what the program's header says.
    const uintptr_t h = _beginthreadex(nullptr, unsigned(worker_stack_bytes), run_start, s,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == 0) {
        delete s;
        return false;
    }
    t.handle = reinterpret_cast<void*>(h);
    return true;
}

void join_worker(worker_thread& t) {
    WaitForSingleObject(t.handle, INFINITE);
    CloseHandle(t.handle);
}

// Address space set aside: a 32-bit process has 2 GiB of it.
bool hold_memory(uint64_t bytes, memory_hold& h) {
    h = {nullptr, 0};
    if (bytes == 0) return true;
    if (bytes > uint64_t(SIZE_MAX)) return false;
    void* p = VirtualAlloc(nullptr, size_t(bytes), MEM_RESERVE, PAGE_NOACCESS);
    if (p == nullptr) return false;
    h = {p, bytes};
    return true;
}

void release_memory(memory_hold& h) {
    if (h.bytes != 0) VirtualFree(h.at, 0, MEM_RELEASE);
    h = {nullptr, 0};
}

bool memory_to_spare(uint64_t bytes) {
    memory_hold h{};
    if (!hold_memory(bytes, h)) return false;
    release_memory(h);
    return true;
}

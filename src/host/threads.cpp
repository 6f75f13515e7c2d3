// Cooperative threads: a start gate, parking at host waits, timed joins, no terminate, per-thread random numbers.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "host/host.h"
#include "host/sync_internal.h"

namespace host {

struct Thread {
    detail::Slot slot;
    ThreadEntry entry = nullptr;
    void* argument = nullptr;
    std::string name;
    // All below under the hub's mutex, except suspendRequested, which Checkpoint also reads without it.
    bool gated = false;  // created suspended and not resumed yet: the entry routine has not started
    std::atomic<bool> suspendRequested{false};
    bool ended = false;
    bool released = false;  // the handle was dropped while the thread ran: the thread frees its record at its end
    unsigned exitCode = 0;
    pid_t kernelId = 0;  // 0 until the thread runs
    int baseNice = 0;
    ThreadPriority priority = ThreadPriority::Normal;
};

namespace detail {
namespace {

thread_local uint32_t t_randNext = 1;

// Nice values for the priorities. Raising a priority (a negative nice) needs a privilege most users lack; the call
// then fails and the thread keeps its priority, which is all "best effort" promises.
int NiceDelta(ThreadPriority p) {
    switch (p) {
        case ThreadPriority::BelowNormal: return 5;
        case ThreadPriority::TimeCritical: return -10;
        case ThreadPriority::Normal: break;
    }
    return 0;
}

void ApplyPriorityLocked(Thread* t) {
    if (t->kernelId == 0) return;  // applied when the thread starts
    setpriority(PRIO_PROCESS, static_cast<id_t>(t->kernelId), t->baseNice + NiceDelta(t->priority));
}

const char* NameOf(const Thread* t) { return t->name.empty() ? "(unnamed)" : t->name.c_str(); }

void Run(Thread* t) {
    SetCurrentSlot(&t->slot);
    Hub& hub = TheHub();
    {
        std::unique_lock<std::mutex> lock(hub.mutex);
        t->kernelId = static_cast<pid_t>(syscall(SYS_gettid));
        t->baseNice = getpriority(PRIO_PROCESS, static_cast<id_t>(t->kernelId));
        if (t->priority != ThreadPriority::Normal) ApplyPriorityLocked(t);
        while (t->gated) Block(lock, &t->slot, WaitKind::Gate, Deadline{});
        ParkIfSuspendedLocked(lock, &t->slot);
    }
    const unsigned code = t->entry(t->argument);
    std::lock_guard<std::mutex> guard(hub.mutex);
    if (t->slot.heldLocks > 0)
        std::fprintf(stderr, "host: thread %s (id %u) ended holding %d lock(s)\n", NameOf(t), t->slot.id,
                     t->slot.heldLocks);
    t->ended = true;
    t->exitCode = code;
    // Joiners first, so they count as runnable before this thread stops counting for the virtual clock.
    SignalThreadEndLocked(t);
    UnregisterLocked(&t->slot);
    // Nothing of the record is touched after this, so ThreadRelease may free it as soon as the mutex is released.
    FreeThreadIfUnusedLocked(t);
}

}  // namespace

bool ThreadEndedLocked(const Thread* t) { return t->ended; }

void FreeThreadIfUnusedLocked(Thread* t) {
    if (t->released && t->ended && !ThreadWaitedOnLocked(t)) delete t;
}

bool SuspendRequestedLocked(const Slot* s) {
    return s->thread && s->thread->suspendRequested.load(std::memory_order_relaxed);
}

void ParkIfSuspendedLocked(std::unique_lock<std::mutex>& lock, Slot* s) {
    Thread* t = s->thread;
    if (!t) return;
    while (t->suspendRequested.load(std::memory_order_relaxed)) Block(lock, s, WaitKind::Park, Deadline{});
}

}  // namespace detail

using namespace detail;

Thread* ThreadCreate(ThreadEntry entry, void* argument, bool startSuspended, const char* name) {
    if (!entry) return nullptr;
    Thread* t = new Thread;
    t->entry = entry;
    t->argument = argument;
    if (name) t->name = name;
    t->slot.id = NextThreadId();
    t->slot.thread = t;
    t->gated = startSuspended;
    Hub& hub = TheHub();
    {
        // Counted from now on, so the virtual clock cannot move before the new thread had its chance to run; a gated
        // thread counts as blocked until it is resumed.
        std::lock_guard<std::mutex> guard(hub.mutex);
        RegisterLocked(&t->slot);
        if (startSuspended) {
            t->slot.blocked = true;
            ++hub.blocked;
        }
    }
    try {
        std::thread(Run, t).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "host: cannot start thread %s: %s\n", NameOf(t), error.what());
        std::lock_guard<std::mutex> guard(hub.mutex);
        UnregisterLocked(&t->slot);
        delete t;
        return nullptr;
    }
    return t;
}

bool ThreadSuspend(Thread* thread) {
    if (!thread) return false;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    if (thread->ended || thread->gated || thread->suspendRequested.load(std::memory_order_relaxed)) return false;
    thread->suspendRequested.store(true, std::memory_order_relaxed);
    // A thread waiting for a lock while it holds none parks instead of taking it; let it see the request.
    if (thread->slot.kind == WaitKind::Lock) WakeLocked(&thread->slot, kRecheck);
    return true;
}

bool ThreadResume(Thread* thread) {
    if (!thread) return false;
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> guard(hub.mutex);
    if (thread->ended) return false;
    Slot& s = thread->slot;
    if (thread->gated) {
        thread->gated = false;
        if (s.waiting) {
            WakeLocked(&s, kRecheck);
        } else if (s.blocked) {  // not at the gate yet
            s.blocked = false;
            --hub.blocked;
        }
        return true;
    }
    if (!thread->suspendRequested.load(std::memory_order_relaxed)) return false;
    thread->suspendRequested.store(false, std::memory_order_relaxed);
    if (s.kind == WaitKind::Park) WakeLocked(&s, kRecheck);
    return true;
}

bool ThreadIsSuspended(const Thread* thread) {
    if (!thread) return false;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    return !thread->ended && (thread->gated || thread->suspendRequested.load(std::memory_order_relaxed));
}

bool ThreadIsAlive(const Thread* thread) {
    if (!thread) return false;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    return !thread->ended;
}

bool ThreadJoin(Thread* thread, uint32_t timeoutMs) {
    if (!thread) return false;
    if (thread == CurrentThread()) return false;
    ThreadResume(thread);
    Waitable w = Waitable::Of(thread);
    return WaitAny(&w, 1, timeoutMs) == 0;
}

unsigned ThreadExitCode(const Thread* thread) {
    if (!thread) return 0;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    return thread->ended ? thread->exitCode : 0;
}

void ThreadRelease(Thread* thread, bool reportIfAlive) {
    if (!thread) return;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    thread->released = true;
    if (thread->ended) {
        FreeThreadIfUnusedLocked(thread);  // a thread still waiting on its end frees it when it wakes
        return;
    }
    if (reportIfAlive)
        std::fprintf(stderr, "host: thread %s (id %u) did not end; it keeps running and its memory is kept\n",
                     NameOf(thread), thread->slot.id);
}

int UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

int UsableProcessorIds(int* ids, int capacity) {
    cpu_set_t set;
    if (!ids || capacity <= 0 || sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < capacity; ++cpu)
        if (CPU_ISSET(cpu, &set)) ids[count++] = cpu;
    return count;
}

bool PinCurrentThread(int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

int CurrentProcessor() { return sched_getcpu(); }

void ThreadSetPriority(Thread* thread, ThreadPriority priority) {
    if (!thread) return;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    if (thread->ended) return;
    thread->priority = priority;
    ApplyPriorityLocked(thread);
}

uint32_t ThreadId(const Thread* thread) { return thread ? thread->slot.id : 0; }
uint32_t CurrentThreadId() { return CurrentSlot()->id; }
Thread* CurrentThread() { return CurrentSlot()->thread; }

void Checkpoint() {
    Slot* s = CurrentSlot();
    if (!s->thread || !s->thread->suspendRequested.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> lock(TheHub().mutex);
    ParkIfSuspendedLocked(lock, s);
}

void RandSeed(unsigned seed) { t_randNext = seed; }

int Rand() {
    t_randNext = t_randNext * 1103515245u + 12345u;
    return static_cast<int>((t_randNext / 65536u) % 32768u);
}

void RegisterForeignThread() {
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    RegisterLocked(CurrentSlot());
}

void UnregisterForeignThread() {
    Slot* s = CurrentSlot();
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    if (s->thread || s == TheHub().mainSlot) return;  // host threads and the main thread stay counted
    UnregisterLocked(s);
}

}  // namespace host

#include "core/threads.h"

#include <atomic>
#include <vector>

#include "core/engine_state.h"
#include "core/heap.h"

namespace hv {

ThreadTable g_threadTable{};
LockTable g_lockTable{};

namespace {

std::atomic<bool> g_threadsLeftRunning{false};
// Locks of the sweeps that left a thread running: that thread may still take them, so they are never destroyed, and
// this list keeps them reachable (the sweeps run on the main thread only). The list itself is never destroyed
// either, as the thread may outlive the program's static destructors.
std::vector<host::Lock*>& KeptLocks() {
    static auto* kept = new std::vector<host::Lock*>;
    return *kept;
}

ThreadRecord* FindRecord(host::Thread* handle, ThreadEntry entry) {
    for (ThreadRecord* r = &g_threadTable.first; r; r = r->next) {
        if (entry) {
            if (r->entry == entry) return r;
        } else if (handle && r->handle == handle) {
            return r;
        }
    }
    return nullptr;
}

// Drops the handle and, unless it is the table's own first record, unlinks and frees the record.
void ReleaseRecord(ThreadRecord* r) {
    if (r->handle) host::ThreadRelease(r->handle, true);
    r->handle = nullptr;
    r->entry = nullptr;
    r->id = 0;
    r->state = 0;
    if (r == &g_threadTable.first) return;
    if (r->prev) r->prev->next = r->next;
    if (r->next) r->next->prev = r->prev;
    HeapFreeSafe(r);
}

ThreadRecord* TakeFreeRecord() {
    ThreadRecord* first = &g_threadTable.first;
    if (!first->next && !first->handle) return first;
    ThreadRecord* last = first;
    while (last->next) last = last->next;
    ThreadRecord* r = HeapNew64<ThreadRecord>();
    if (!r) return nullptr;
    r->prev = last;
    last->next = r;
    return r;
}

}  // namespace

int ThreadTablesInit() {
    if (g_threadTable.initialised) return 1;
    g_threadTable.first = ThreadRecord{};
    for (int n = 0; n <= kLockSlots; ++n) {
        g_lockTable.slots[n].number = 0;
        g_lockTable.slots[n].held = 0;
        g_lockTable.slots[n].mutex = nullptr;
    }
    for (int n = 1; n <= kLocksCreated; ++n) {
        LockSlot& slot = g_lockTable.slots[n];
        slot.number = n;
        slot.mutex = host::LockCreate(n == SceneLock);
        if (!slot.mutex) {
            for (int k = 1; k < n; ++k) {
                host::LockDestroy(g_lockTable.slots[k].mutex);
                g_lockTable.slots[k].mutex = nullptr;
                g_lockTable.slots[k].number = 0;
            }
            return 0;
        }
    }
    g_threadTable.initialised = 1;
    return 1;
}

host::Thread* ThreadStart(ThreadEntry entry, int runNow, void* argument) {
    if (!g_threadTable.initialised || !entry) return nullptr;
    ScopedLock guard(ThreadTableLock);
    ThreadRecord* r = TakeFreeRecord();
    if (!r) return nullptr;
    host::Thread* t = host::ThreadCreate(entry, argument, runNow == 0);
    if (!t) {
        r->handle = nullptr;
        if (r != &g_threadTable.first) ReleaseRecord(r);
        return nullptr;
    }
    r->id = host::ThreadId(t);
    r->handle = t;
    r->entry = entry;
    r->state = runNow ? kThreadRunning : kThreadSuspended;
    return t;
}

int ThreadSuspend(host::Thread* handle, ThreadEntry entry) {
    ScopedLock guard(ThreadTableLock);
    ThreadRecord* r = FindRecord(handle, entry);
    if (!r || !r->handle || r->state != kThreadRunning) return 0;
    r->state = kThreadSuspended;
    host::ThreadSuspend(r->handle);
    return 1;
}

int ThreadResume(host::Thread* handle, ThreadEntry entry) {
    ScopedLock guard(ThreadTableLock);
    ThreadRecord* r = FindRecord(handle, entry);
    if (!r || !r->handle || r->state != kThreadSuspended) return 0;
    r->state = kThreadRunning;
    host::ThreadResume(r->handle);
    return 1;
}

int ThreadIsAlive(host::Thread* handle, ThreadEntry entry) {
    ScopedLock guard(ThreadTableLock);
    ThreadRecord* r = FindRecord(handle, entry);
    return (r && r->handle && host::ThreadIsAlive(r->handle)) ? 1 : 0;
}

int ThreadGetState(host::Thread* handle, ThreadEntry entry) {
    ScopedLock guard(ThreadTableLock);
    if (!ThreadIsAlive(handle, entry)) return 0;
    ThreadRecord* r = FindRecord(handle, entry);
    return r ? r->state : 0;
}

void ThreadForget(ThreadEntry entry, host::Thread* handle) {
    ScopedLock guard(ThreadTableLock);
    ThreadRecord* r = FindRecord(handle, entry);
    if (r && r->handle) ReleaseRecord(r);
}

int ThreadTablesShutdown() {
    if (!g_threadTable.initialised) return 1;
    // The records are detached under the lock, and the joins run without it: a thread that is ending may still
    // want the table (to forget itself), and holding the lock through its join would stall it until the time-out.
    ThreadRecord* firstCopy;
    {
        ScopedLock guard(ThreadTableLock);
        firstCopy = HeapNew64<ThreadRecord>();
        if (firstCopy) {
            *firstCopy = g_threadTable.first;
            if (firstCopy->next) firstCopy->next->prev = firstCopy;
        }
        g_threadTable.first = ThreadRecord{};
        g_threadTable.initialised = 0;
    }
    bool allEnded = true;
    ThreadRecord* r = firstCopy;
    while (r) {
        ThreadRecord* next = r->next;
        if (r->handle) {
            if (r->state == kThreadSuspended) {
                host::ThreadResume(r->handle);
                host::SleepMs(10);
            }
            if (host::ThreadJoin(r->handle, 100)) {
                host::ThreadRelease(r->handle, false);
            } else {
                allEnded = false;
                host::ThreadRelease(r->handle, true);  // reports the thread and keeps its record
            }
        }
        HeapFreeSafe(r);
        r = next;
    }
    if (!allEnded) g_threadsLeftRunning = true;
    // A thread left running may still take or hold a lock: the locks are then kept, only the slots emptied.
    for (int n = 1; n <= kLockSlots; ++n) {
        LockSlot& slot = g_lockTable.slots[n];
        if (slot.mutex) {
            if (g_threadsLeftRunning) KeptLocks().push_back(slot.mutex);
            else host::LockDestroy(slot.mutex);
        }
        slot.mutex = nullptr;
        slot.number = 0;
        slot.held = 0;
    }
    return allEnded ? 1 : 0;
}

bool ThreadsLeftRunning() { return g_threadsLeftRunning; }

void LockAcquire(int number) {
    if (number < 1 || number > kLockSlots) return;
    LockSlot& slot = g_lockTable.slots[number];
    if (!slot.mutex) return;
    if (host::LockAcquire(slot.mutex)) slot.held = 1;
}

void LockRelease(int number) {
    if (number < 1 || number > kLockSlots) return;
    LockSlot& slot = g_lockTable.slots[number];
    if (!slot.mutex) return;
    if (host::LockHeldByCurrent(slot.mutex)) slot.held = 0;
    host::LockRelease(slot.mutex);
}

}  // namespace hv

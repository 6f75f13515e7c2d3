// The thread table (every engine thread is started, suspended, resumed, queried and ended through it) and the
// numbered lock table.
//
// A thread handle is the host's thread; null stands for "no thread" (the -1 of the lookups). Lookups by entry routine
// find the first record started with it; otherwise by handle.
//
// Lock order: WindowProcLock is outermost; inside it SceneLock, ScriptLoadLock and ThreadTableLock may be taken;
// inside SceneLock the ThreadTableLock, ImageLock and TextLayoutLock. Nothing is acquired once the quit flag is set.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host.h"

namespace hv {

using ThreadEntry = host::ThreadEntry;  // unsigned (*)(void* argument)

enum ThreadRunState : uint8_t { kThreadRunning = 1, kThreadSuspended = 2 };

struct ThreadRecord {
    host::Thread* handle;  // null while the record is free
    uint32_t id;
    uint8_t state;  // ThreadRunState
    ThreadEntry entry;
    ThreadRecord* prev;
    ThreadRecord* next;
};

struct ThreadTable {
    ThreadRecord first;  // part of the table; the others are heap blocks
    int32_t initialised;
};

struct LockSlot {
    int32_t number;             // 0 while the slot is empty
    std::atomic<int32_t> held;  // 1 after an acquisition, 0 after a release
    host::Lock* mutex;          // null when the slot has none
};

constexpr int kLockSlots = 16;     // addressed by number 1 to 16
constexpr int kLocksCreated = 10;  // 1 to 10 get a lock; 11 to 16 stay empty

struct LockTable {
    LockSlot slots[kLockSlots + 1];  // index = lock number; index 0 unused
};

enum LockNumber : int {
    ImageLock = 3,       // loading and decoding an image into a surface
    SceneLock = 4,       // every scene change by a script thread and every frame of the render thread (fair)
    ScriptLoadLock = 5,  // loading and parsing a script file with its includes
    TextLayoutLock = 6,  // the glyph device, the font and the glyph cache
    WindowProcLock = 8,  // dispatching a main-thread message and switching window procedures
    ThreadTableLock = 10,
};

extern ThreadTable g_threadTable;
extern LockTable g_lockTable;

int ThreadTablesInit();  // 1/0; 1 at once when the tables exist

// Starts a thread (suspended unless runNow) with `argument`; null when it cannot be started or the tables do not exist.
host::Thread* ThreadStart(ThreadEntry entry, int runNow, void* argument);
int ThreadSuspend(host::Thread* handle, ThreadEntry entry);   // 1 when a running thread was suspended
int ThreadResume(host::Thread* handle, ThreadEntry entry);    // 1 when a suspended thread was resumed
int ThreadGetState(host::Thread* handle, ThreadEntry entry);  // 1 running, 2 suspended, 0 not in the table or ended
int ThreadIsAlive(host::Thread* handle, ThreadEntry entry);   // 1 while the thread has not ended
// Drops the record and the handle; the thread itself is not touched (a thread still alive is reported and its host
// record kept).
void ThreadForget(ThreadEntry entry, host::Thread* handle);

// Resumes every suspended thread left in the table, waits up to 100 ms for each, frees the records and deletes the
// locks. A thread that does not end is reported and left running with everything it may touch: its host record and
// the locks stay allocated. Returns 1 when every thread ended, 0 otherwise; 1 when the tables do not exist.
int ThreadTablesShutdown();
// True once a sweep had to leave a thread running (shutdown then keeps the engine events too).
bool ThreadsLeftRunning();

// Waits without time-out for lock `number`; returns at once without taking it when the quit flag is set.
void LockAcquire(int number);
// Releases one level of lock `number` held by the caller (or undoes one skipped acquisition).
void LockRelease(int number);

// Holds a numbered lock for a scope.
class ScopedLock {
  public:
    explicit ScopedLock(int number) : number_(number) { LockAcquire(number_); }
    ~ScopedLock() { LockRelease(number_); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

  private:
    int number_;
};

}  // namespace hv

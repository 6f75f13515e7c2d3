// The hub that every host wait goes through: one mutex, one record per waiting thread, and the virtual clock's
// bookkeeping. Internal to src/host/.
//
// Every blocking wait of the host (events, sleeps, joins, lock waits, the main queue, parking) goes through Block(),
// under the hub's mutex. A waiter is woken only by someone who sets its `woken` flag under that mutex, which makes two
// things exact:
//  - no wake-up can be lost: the waker's state change and the waiter's re-test are ordered by the same mutex;
//  - the virtual clock knows at every moment how many registered threads could run (registered - blocked). A woken
//    waiter counts as runnable from the moment it is woken, not from the moment it is scheduled, so time cannot jump
//    while a released thread has yet to run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "host/host.h"

namespace host::detail {

enum class WaitKind { None, Items, Sleep, Lock, Main, Call, Park, Gate };

// Result a waker hands to a waiter: an index into the waiter's items, a host result code, or kRecheck (the waiter
// re-tests its own conditions, e.g. after WakeAllWaiters).
constexpr int kRecheck = -100;

// One per thread that waits through the host: inside the Thread record for host threads, thread-local for others.
struct Slot {
    std::condition_variable cv;
    uint32_t id = 0;           // host thread id (CurrentThreadId)
    Thread* thread = nullptr;  // the host thread record, null for the main thread and foreign threads
    bool registered = false;   // counted by the virtual clock
    bool blocked = false;      // counted in Hub::blocked
    bool waiting = false;      // listed in Hub::waiters
    bool woken = false;
    int result = kRecheck;  // set by the waker
    WaitKind kind = WaitKind::None;
    bool hasDeadline = false;
    uint64_t deadline = 0;  // virtual milliseconds since Init
    std::chrono::steady_clock::time_point realDeadline{};
    const Waitable* items = nullptr;  // WaitKind::Items: the list being waited on
    int count = 0;
    const Lock* lock = nullptr;  // WaitKind::Lock
    int heldLocks = 0;           // host locks this thread owns (at any depth)
};

struct Deadline {
    bool has = false;
    uint64_t virt = 0;
    std::chrono::steady_clock::time_point real{};
};

struct MainCall;

struct Hub {
    std::mutex mutex;
    std::vector<Slot*> waiters;  // in blocking order: wake-ups that choose one waiter choose the earliest
    int registered = 0;          // threads the virtual clock counts
    int blocked = 0;             // of those, the ones blocked in a host wait
    // Read without the mutex by NowMs; written under it by Init (and virtualNow by the clock's jumps).
    std::atomic<bool> virtualClock{false};
    std::atomic<uint64_t> virtualNow{0};  // milliseconds since Init
    std::atomic<uint32_t> clockStart{0};  // NowMs at Init
    std::atomic<int64_t> realBaseNs{0};   // steady clock at Init
    std::atomic<const volatile int*> quitWord{nullptr};
    bool quitSeen = false;                 // WakeAllWaiters already ran for the quit word
    std::atomic<Slot*> mainSlot{nullptr};  // set by Init, read by IsMainThread without the mutex
    std::deque<MainMessage> queue;
};

Hub& TheHub();

// The calling thread's slot (created on first use for threads the host did not start).
Slot* CurrentSlot();
void SetCurrentSlot(Slot* slot);
uint32_t NextThreadId();

// All of the following require the hub's mutex, held by `lock`.
Deadline MakeDeadlineLocked(uint32_t timeoutMs);
bool ExpiredLocked(const Deadline& d);
// Blocks until a waker calls WakeLocked on `s` or the deadline passes (result kWaitTimeout). The caller fills the
// kind-specific fields of `s` first. Returns the result the waker handed over.
int Block(std::unique_lock<std::mutex>& lock, Slot* s, WaitKind kind, const Deadline& deadline);
void WakeLocked(Slot* s, int result);
// Virtual clock: when every registered thread is blocked, jumps to the earliest pending deadline and wakes those
// waiters. Called whenever `blocked` grows or `registered` shrinks.
void MaybeAdvanceLocked();
// Parks the calling host thread while it is asked to suspend (a no-op elsewhere).
void ParkIfSuspendedLocked(std::unique_lock<std::mutex>& lock, Slot* s);
bool ThreadEndedLocked(const Thread* t);
bool SuspendRequestedLocked(const Slot* s);
// Releases the waiters of `t` once its end is recorded.
void SignalThreadEndLocked(const Thread* t);
// True while a waiter's list names `t`, including a waiter that was woken and has not yet re-read its list: the
// record must outlive it.
bool ThreadWaitedOnLocked(const Thread* t);
// Frees `t` once it has ended, was released and no waiter names it any more.
void FreeThreadIfUnusedLocked(Thread* t);
bool QuitRequestedRelaxed();

void RegisterLocked(Slot* s);
void UnregisterLocked(Slot* s);

// Start and stop of the clock and the main queue, called by Init and Shutdown under the hub's mutex.
void ClockStartLocked(bool virtualClock, uint32_t startMs);
void MainQueueShutdownLocked();

}  // namespace host::detail

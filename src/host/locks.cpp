// Numbered recursive locks with an owner and a depth, skipped after quit; the fair ones hand over in arrival order.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_map>

#include "host/host.h"
#include "host/sync_internal.h"

namespace host {

// Every field is under the hub's mutex: a lock operation is a few compares and stores there, and a waiter blocks on
// the hub like every other host wait, so the virtual clock sees it.
struct Lock {
    struct Ticket {
        detail::Slot* slot;
        int depth;  // the depth the waiter takes the lock with (LockReacquire takes several levels at once)
    };
    bool fair = false;
    detail::Slot* owner = nullptr;
    int depth = 0;
    std::deque<Ticket> queue;  // fair locks: the waiters in arrival order
    // Acquisitions skipped after quit, per thread; the matching releases undo these first.
    std::unordered_map<const detail::Slot*, int> skipped;
};

namespace detail {
namespace {

void TakeLocked(Lock* lock, Slot* s, int depth) {
    lock->owner = s;
    lock->depth = depth;
    ++s->heldLocks;
}

// The lock is free: a fair lock goes straight to its oldest waiter, so a thread that releases and re-acquires at
// once queues behind it; an unfair one lets its earliest waiter compete for it.
void PassOnLocked(Lock* lock) {
    if (lock->owner) return;
    if (lock->fair) {
        while (!lock->queue.empty()) {
            const Lock::Ticket next = lock->queue.front();
            lock->queue.pop_front();
            // A waiter asked to suspend must not get the lock while parked: it parks and queues again on resume.
            if (next.slot->heldLocks == 0 && SuspendRequestedLocked(next.slot)) {
                WakeLocked(next.slot, kRecheck);
                continue;
            }
            TakeLocked(lock, next.slot, next.depth);
            WakeLocked(next.slot, kRecheck);
            return;
        }
        return;
    }
    for (Slot* s : TheHub().waiters) {
        if (s->kind == WaitKind::Lock && s->lock == lock && !s->woken) {
            WakeLocked(s, kRecheck);
            return;
        }
    }
}

void FreeLocked(Lock* lock) {
    --lock->owner->heldLocks;
    lock->owner = nullptr;
    lock->depth = 0;
    PassOnLocked(lock);
}

bool InQueueLocked(const Lock* lock, const Slot* s) {
    return std::any_of(lock->queue.begin(), lock->queue.end(), [s](const Lock::Ticket& t) { return t.slot == s; });
}

void LeaveQueueLocked(Lock* lock, Slot* s) {
    auto it = std::find_if(lock->queue.begin(), lock->queue.end(), [s](const Lock::Ticket& t) { return t.slot == s; });
    if (it != lock->queue.end()) lock->queue.erase(it);
}

// A fair waiter keeps its ticket across wake-ups that only ask it to look again (WakeAllWaiters, a suspension it
// does not park for), so it keeps its place in the arrival order; it gives the ticket up only to park or to skip.
bool AcquireLevels(Lock* lock, int depth) {
    Hub& hub = TheHub();
    Slot* s = CurrentSlot();
    std::unique_lock<std::mutex> guard(hub.mutex);
    for (;;) {
        if (QuitRequestedRelaxed()) {
            LeaveQueueLocked(lock, s);
            PassOnLocked(lock);
            lock->skipped[s] += depth;
            return false;
        }
        if (lock->owner == s) {
            lock->depth += depth;
            return true;
        }
        // A thread asked to suspend parks before it takes its first lock, never while it holds one.
        if (s->heldLocks == 0 && SuspendRequestedLocked(s)) {
            LeaveQueueLocked(lock, s);
            PassOnLocked(lock);
            ParkIfSuspendedLocked(guard, s);
            continue;
        }
        const bool queued = lock->fair && InQueueLocked(lock, s);
        if (!lock->owner && !queued && (!lock->fair || lock->queue.empty())) {
            TakeLocked(lock, s, depth);
            return true;
        }
        if (lock->fair && !queued) lock->queue.push_back({s, depth});
        if (!lock->owner) PassOnLocked(lock);  // a free fair lock goes to its oldest waiter, maybe this one
        if (lock->owner == s) return true;
        s->lock = lock;
        Block(guard, s, WaitKind::Lock, Deadline{});
        if (lock->owner == s) return true;  // handed over with its depth
    }
}

}  // namespace
}  // namespace detail

using namespace detail;

Lock* LockCreate(bool fair) {
    Lock* lock = new Lock;
    lock->fair = fair;
    return lock;
}

void LockDestroy(Lock* lock) {
    if (!lock) return;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    bool waited = !lock->queue.empty();
    for (const Slot* s : TheHub().waiters) waited = waited || (s->kind == WaitKind::Lock && s->lock == lock);
    if (lock->owner || waited) {
        // Its owner or a waiter would touch freed memory; keep it.
        std::fprintf(stderr, "host: a lock destroyed while held or waited for is kept\n");
        return;
    }
    delete lock;
}

bool LockAcquire(Lock* lock) { return lock && AcquireLevels(lock, 1); }

void LockRelease(Lock* lock) {
    if (!lock) return;
    Slot* s = CurrentSlot();
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    auto skipped = lock->skipped.find(s);
    if (skipped != lock->skipped.end()) {
        if (--skipped->second == 0) lock->skipped.erase(skipped);
        return;
    }
    if (lock->owner != s) return;
    if (--lock->depth == 0) FreeLocked(lock);
}

bool LockHeldByCurrent(const Lock* lock) {
    if (!lock) return false;
    Slot* s = CurrentSlot();
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    return lock->owner == s;
}

int LockDepth(const Lock* lock) {
    if (!lock) return 0;
    Slot* s = CurrentSlot();
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    return lock->owner == s ? lock->depth : 0;
}

int LockReleaseAll(Lock* lock) {
    if (!lock) return 0;
    Slot* s = CurrentSlot();
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    int depth = 0;
    auto skipped = lock->skipped.find(s);
    if (skipped != lock->skipped.end()) {
        depth = skipped->second;
        lock->skipped.erase(skipped);
    }
    if (lock->owner == s) {
        depth += lock->depth;
        FreeLocked(lock);
    }
    return depth;
}

void LockReacquire(Lock* lock, int depth) {
    if (lock && depth > 0) AcquireLevels(lock, depth);
}

}  // namespace host

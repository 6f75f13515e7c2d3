// The hub: blocking and waking, the virtual clock's jumps, events and WaitAny, the quit word.
#include <algorithm>
#include <cstdio>

#include "host/detail.h"
#include "host/host.h"
#include "host/sync_internal.h"

namespace host {

struct Event {
    bool manualReset = true;
    bool set = false;
    // Grows with every set and pulse. A waiter that was released for a re-test (kRecheck) counts an event whose
    // generation moved since it blocked as signalled, even if the event was reset again in between.
    uint64_t generation = 0;
};

namespace detail {
namespace {

thread_local Slot* t_slot = nullptr;
std::atomic<uint32_t> g_nextThreadId{1};

bool Contains(const Slot* s, const Event* e) {
    for (int i = 0; i < s->count; ++i)
        if (s->items[i].event == e) return true;
    return false;
}

// The lowest index of `s`'s list that is signalled now, counting `extra` (an event being set or pulsed) as
// signalled; -1 when none is.
int LowestSignalledLocked(const Slot* s, const Event* extra) {
    for (int i = 0; i < s->count; ++i) {
        const Waitable& w = s->items[i];
        if (w.event && (w.event == extra || w.event->set)) return i;
        if (w.thread && ThreadEndedLocked(w.thread)) return i;
    }
    return -1;
}

void WakeAllLocked() {
    Hub& hub = TheHub();
    for (Slot* s : hub.waiters)
        if (!s->woken) WakeLocked(s, kRecheck);
}

// The quit word is a plain engine word; the first EventSet or WakeAllWaiters that finds it set wakes every waiter so
// that lock waiters return and predicates are re-tested.
void NoticeQuitLocked() {
    Hub& hub = TheHub();
    if (hub.quitSeen || !QuitRequestedRelaxed()) return;
    hub.quitSeen = true;
    WakeAllLocked();
}

// Sets or pulses `e`: every waiter of a manual-reset event is released with its result fixed now (so what a released
// thread sees does not depend on when it gets scheduled); an auto-reset event is handed to its earliest waiter.
void SignalLocked(Event* e, bool pulse) {
    Hub& hub = TheHub();
    ++e->generation;
    if (e->manualReset) {
        for (Slot* s : hub.waiters)
            if (s->kind == WaitKind::Items && !s->woken && Contains(s, e)) WakeLocked(s, LowestSignalledLocked(s, e));
        e->set = !pulse;
        return;
    }
    for (Slot* s : hub.waiters) {
        if (s->kind != WaitKind::Items || s->woken || !Contains(s, e)) continue;
        int r = LowestSignalledLocked(s, e);
        WakeLocked(s, r);
        // Consumed only when the waiter takes this event; a lower item it takes instead leaves the event set.
        if (s->items[r].event != e && !pulse) e->set = true;
        return;
    }
    if (!pulse) e->set = true;
}

}  // namespace

void EventSetLocked(Event* event) {
    if (event) SignalLocked(event, false);
}

void SignalThreadEndLocked(const Thread* t) {
    for (Slot* s : TheHub().waiters) {
        if (s->kind != WaitKind::Items || s->woken) continue;
        for (int i = 0; i < s->count; ++i) {
            if (s->items[i].thread == t) {
                WakeLocked(s, LowestSignalledLocked(s, nullptr));
                break;
            }
        }
    }
}

bool ThreadWaitedOnLocked(const Thread* t) {
    for (const Slot* s : TheHub().waiters) {
        if (s->kind != WaitKind::Items) continue;
        for (int i = 0; i < s->count; ++i)
            if (s->items[i].thread == t) return true;
    }
    return false;
}

Hub& TheHub() {
    // Never destroyed: an engine thread still waiting when the process exits (one left running by a sweep, a sound
    // stream) must not wake into a hub that the static destructors have freed.
    static Hub* const hub = new Hub;
    return *hub;
}

uint32_t NextThreadId() { return g_nextThreadId.fetch_add(1); }

// The slot of a thread the host did not start. A registered foreign thread that ends without unregistering stops
// counting here, so the virtual clock is not held up by a thread that no longer exists.
struct ForeignSlot {
    Slot slot;
    ~ForeignSlot() {
        if (!slot.registered) return;
        std::lock_guard<std::mutex> guard(TheHub().mutex);
        if (TheHub().mainSlot.load(std::memory_order_relaxed) == &slot)
            TheHub().mainSlot.store(nullptr, std::memory_order_relaxed);
        UnregisterLocked(&slot);
    }
};

Slot* CurrentSlot() {
    if (!t_slot) {
        static thread_local ForeignSlot own;
        own.slot.id = NextThreadId();
        t_slot = &own.slot;
    }
    return t_slot;
}

void SetCurrentSlot(Slot* slot) { t_slot = slot; }

bool QuitRequestedRelaxed() {
    const volatile int* word = TheHub().quitWord.load(std::memory_order_acquire);
    return word && __atomic_load_n(word, __ATOMIC_ACQUIRE) != 0;
}

void RegisterLocked(Slot* s) {
    if (s->registered) return;
    s->registered = true;
    ++TheHub().registered;
}

void UnregisterLocked(Slot* s) {
    if (!s->registered) return;
    Hub& hub = TheHub();
    if (s->blocked) {
        s->blocked = false;
        --hub.blocked;
    }
    s->registered = false;
    --hub.registered;
    MaybeAdvanceLocked();
}

Deadline MakeDeadlineLocked(uint32_t timeoutMs) {
    Deadline d;
    if (timeoutMs == kInfinite) return d;
    d.has = true;
    d.virt = TheHub().virtualNow.load(std::memory_order_relaxed) + timeoutMs;
    d.real = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return d;
}

bool ExpiredLocked(const Deadline& d) {
    if (!d.has) return false;
    const Hub& hub = TheHub();
    if (hub.virtualClock) return hub.virtualNow.load(std::memory_order_relaxed) >= d.virt;
    return std::chrono::steady_clock::now() >= d.real;
}

void WakeLocked(Slot* s, int result) {
    if (!s->waiting || s->woken) return;
    s->woken = true;
    s->result = result;
    if (s->blocked) {
        s->blocked = false;
        --TheHub().blocked;
    }
    s->cv.notify_one();
}

void MaybeAdvanceLocked() {
    Hub& hub = TheHub();
    // Each round jumps to the earliest deadline; a round that wakes nobody (a sound notification whose waiter was
    // woken by something else meanwhile) goes on to the next one.
    while (hub.virtualClock && hub.blocked >= hub.registered) {
        uint64_t earliest = UINT64_MAX;
        for (const Slot* s : hub.waiters)
            if (!s->woken && s->hasDeadline) earliest = std::min(earliest, s->deadline);
        // A playing sound buffer's next notification that someone waits for is a deadline too.
        earliest = std::min(earliest, AudioNextEventLocked(hub.virtualNow.load(std::memory_order_relaxed)));
        // No deadline anywhere: every thread waits for another one, a deadlock the program has to live with.
        // Nothing is woken and nobody spins.
        if (earliest == UINT64_MAX) return;
        if (earliest > hub.virtualNow.load(std::memory_order_relaxed)) {
            AudioAdvanceLocked(earliest);
            hub.virtualNow.store(earliest, std::memory_order_relaxed);
        }
        for (Slot* s : hub.waiters)
            if (!s->woken && s->hasDeadline && s->deadline <= earliest) WakeLocked(s, kWaitTimeout);
    }
}

bool EventHasWaiterLocked(const Event* e) {
    for (const Slot* s : TheHub().waiters)
        if (s->kind == WaitKind::Items && !s->woken && Contains(s, e)) return true;
    return false;
}

int Block(std::unique_lock<std::mutex>& lock, Slot* s, WaitKind kind, const Deadline& deadline) {
    Hub& hub = TheHub();
    s->kind = kind;
    s->woken = false;
    s->result = kRecheck;
    s->hasDeadline = deadline.has;
    s->deadline = deadline.virt;
    s->realDeadline = deadline.real;
    s->waiting = true;
    hub.waiters.push_back(s);
    // A gated thread is counted as blocked from its creation on, before it first reaches here.
    if (s->registered && !s->blocked) {
        s->blocked = true;
        ++hub.blocked;
    }
    MaybeAdvanceLocked();
    while (!s->woken) {
        if (!hub.virtualClock && s->hasDeadline) {
            if (s->cv.wait_until(lock, s->realDeadline) == std::cv_status::timeout && !s->woken)
                WakeLocked(s, kWaitTimeout);
        } else {
            s->cv.wait(lock);
        }
    }
    hub.waiters.erase(std::find(hub.waiters.begin(), hub.waiters.end(), s));
    s->waiting = false;
    s->kind = WaitKind::None;
    s->items = nullptr;
    s->lock = nullptr;
    return s->result;
}

}  // namespace detail

using namespace detail;

Event* EventCreate(bool manualReset, bool initiallySet) {
    Event* e = new Event;
    e->manualReset = manualReset;
    e->set = initiallySet;
    return e;
}

void EventDestroy(Event* event) {
    if (!event) return;
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> guard(hub.mutex);
    for (const Slot* s : hub.waiters) {
        if (s->kind == WaitKind::Items && Contains(s, event)) {
            // Freeing it would leave the waiter reading freed memory; keep it.
            std::fprintf(stderr, "host: an event destroyed while a thread waits on it is kept\n");
            return;
        }
    }
    delete event;
}

void EventSet(Event* event) {
    if (!event) return;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    SignalLocked(event, false);
    NoticeQuitLocked();
}

void EventReset(Event* event) {
    if (!event) return;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    event->set = false;
}

void EventPulse(Event* event) {
    if (!event) return;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    SignalLocked(event, true);
    NoticeQuitLocked();
}

bool EventIsSet(const Event* event) {
    if (!event) return false;
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    return event->set;
}

int WaitAny(const Waitable* items, int count, uint32_t timeoutMs, const WaitOptions& options) {
    constexpr int kMaxItems = 64;
    if (!items || count <= 0 || count > kMaxItems) return kWaitFailed;
    for (int i = 0; i < count; ++i)
        if ((items[i].event == nullptr) == (items[i].thread == nullptr)) return kWaitFailed;

    Hub& hub = TheHub();
    std::unique_lock<std::mutex> lock(hub.mutex);
    Slot* s = CurrentSlot();
    ParkIfSuspendedLocked(lock, s);
    if (options.resetFirst)
        for (int i = 0; i < count; ++i)
            if (items[i].event) items[i].event->set = false;

    const Deadline deadline = MakeDeadlineLocked(timeoutMs);
    uint64_t generations[kMaxItems];
    int result = -1;
    for (;;) {
        for (int i = 0; i < count && result < 0; ++i) {
            const Waitable& w = items[i];
            if (w.event && w.event->set) {
                if (!w.event->manualReset) w.event->set = false;
                result = i;
            } else if (w.thread && ThreadEndedLocked(w.thread)) {
                result = i;
            }
        }
        if (result >= 0) break;
        if (options.predicate && options.predicate()) {
            result = kWaitPredicate;
            break;
        }
        if (timeoutMs == 0 || ExpiredLocked(deadline)) {
            result = kWaitTimeout;
            break;
        }
        for (int i = 0; i < count; ++i) generations[i] = items[i].event ? items[i].event->generation : 0;
        s->items = items;
        s->count = count;
        const int woken = Block(lock, s, WaitKind::Items, deadline);
        if (woken != kRecheck) {
            result = woken;  // an index fixed by the signaller (an auto-reset event already consumed), or the time-out
            break;
        }
        for (int i = 0; i < count && result < 0; ++i)
            if (items[i].event && items[i].event->manualReset && items[i].event->generation != generations[i])
                result = i;
        if (result >= 0) break;
    }
    // A thread released while this wait named it is freed by the last of its waiters.
    for (int i = 0; i < count; ++i) {
        bool named = false;  // a thread named twice is looked at once
        for (int j = 0; j < i && !named; ++j) named = items[j].thread == items[i].thread;
        if (items[i].thread && !named) FreeThreadIfUnusedLocked(items[i].thread);
    }
    ParkIfSuspendedLocked(lock, s);
    return result;
}

void WakeAllWaiters() {
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    TheHub().quitSeen = TheHub().quitSeen || QuitRequestedRelaxed();
    WakeAllLocked();
}

void SetQuitWord(const volatile int* word) {
    std::lock_guard<std::mutex> guard(TheHub().mutex);
    TheHub().quitWord.store(word, std::memory_order_release);
    TheHub().quitSeen = false;
    NoticeQuitLocked();
}

bool QuitRequested() { return QuitRequestedRelaxed(); }

}  // namespace host

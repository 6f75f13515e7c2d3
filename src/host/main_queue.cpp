// The main thread's queue: posts from any thread, synchronous calls, and the back-end pump.
#include <algorithm>
#include <chrono>
#include <functional>

#include "host/host.h"
#include "host/sync_internal.h"
#include "host/video.h"

namespace host {
namespace detail {

// A synchronous request. It lives on the caller's stack; the queue holds its address in MainMessage::a. The caller
// leaves only when the call is done, or, while it is still queued, after taking it out of the queue again.
struct MainCall {
    enum State { kQueued, kRunning, kDone };
    const std::function<int()>* fn = nullptr;
    int result = 0;
    int onQuit = 0;
    State state = kQueued;
    Slot* caller = nullptr;
};

namespace {

void WakeMainLocked() {
    Slot* main = TheHub().mainSlot.load(std::memory_order_relaxed);
    if (main && main->kind == WaitKind::Main) WakeLocked(main, kRecheck);
}

void RunCallLocked(std::unique_lock<std::mutex>& lock, const MainMessage& message) {
    MainCall* call = reinterpret_cast<MainCall*>(message.a);
    call->state = MainCall::kRunning;
    lock.unlock();
    const int result = (*call->fn)();
    lock.lock();
    call->result = result;
    call->state = MainCall::kDone;
    WakeLocked(call->caller, kRecheck);
}

}  // namespace

void MainQueueShutdownLocked() {
    Hub& hub = TheHub();
    for (const MainMessage& m : hub.queue) {
        if (m.kind != kMsgCall) continue;
        MainCall* call = reinterpret_cast<MainCall*>(m.a);
        call->result = call->onQuit;
        call->state = MainCall::kDone;
        WakeLocked(call->caller, kRecheck);
    }
    hub.queue.clear();
}

}  // namespace detail

using namespace detail;

void PostMain(const MainMessage& message) {
    {
        std::lock_guard<std::mutex> guard(TheHub().mutex);
        TheHub().queue.push_back(message);
        WakeMainLocked();
    }
    // A back-end that waits inside pumpEvents is woken there; outside the hub's mutex, as the back-end may post.
    if (const auto wake = Video().wakeMain) wake();
}

bool TakeMainMessage(MainMessage* out, uint32_t timeoutMs) {
    Hub& hub = TheHub();
    const auto pump = Video().pumpEvents;
    // A window back-end waits for its events (and PostMain's wakeMain) inside pumpEvents; otherwise the waiting is
    // done here, on the hub, where the virtual clock sees it.
    const bool pumpWaits = pump && Video().pumpWaits;
    if (pump) pump(0);
    std::unique_lock<std::mutex> lock(hub.mutex);
    Slot* s = CurrentSlot();
    const Deadline deadline = MakeDeadlineLocked(timeoutMs);
    for (;;) {
        if (!hub.queue.empty()) {
            const MainMessage message = hub.queue.front();
            hub.queue.pop_front();
            if (message.kind == kMsgCall) {
                RunCallLocked(lock, message);
                continue;
            }
            if (out) *out = message;
            return true;
        }
        if (timeoutMs == 0 || ExpiredLocked(deadline)) return false;
        if (pumpWaits) {
            uint32_t remaining = kInfinite;
            if (deadline.has) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline.real - std::chrono::steady_clock::now());
                remaining = static_cast<uint32_t>(std::max<int64_t>(1, left.count() + 1));
            }
            lock.unlock();
            pump(remaining);
            lock.lock();
            continue;
        }
        Block(lock, s, WaitKind::Main, deadline);
        if (pump && hub.queue.empty()) {
            lock.unlock();
            pump(0);  // presents a frame handed off meanwhile, collects injected input
            lock.lock();
        }
    }
}

int CallOnMain(const std::function<int()>& fn, int onQuit) {
    if (IsMainThread()) return fn();
    Hub& hub = TheHub();
    std::unique_lock<std::mutex> lock(hub.mutex);
    // Without a main thread nobody would ever take the call.
    if (!hub.mainSlot.load(std::memory_order_relaxed) || QuitRequestedRelaxed()) return onQuit;
    Slot* s = CurrentSlot();
    MainCall call;
    call.fn = &fn;
    call.onQuit = onQuit;
    call.caller = s;
    hub.queue.push_back(MainMessage{kMsgCall, 0, reinterpret_cast<intptr_t>(&call), 0});
    WakeMainLocked();
    if (const auto wake = Video().wakeMain) {
        lock.unlock();
        wake();
        lock.lock();
    }
    while (call.state != MainCall::kDone) {
        if (call.state == MainCall::kQueued && QuitRequestedRelaxed()) {
            hub.queue.erase(std::find_if(hub.queue.begin(), hub.queue.end(), [&call](const MainMessage& m) {
                return m.kind == kMsgCall && m.a == reinterpret_cast<intptr_t>(&call);
            }));
            return onQuit;
        }
        Block(lock, s, WaitKind::Call, Deadline{});
    }
    ParkIfSuspendedLocked(lock, s);
    return call.result;
}

}  // namespace host

// Start and stop of the host: options, the main thread, the clock, the back-end.
#include <cstdio>

#include "host/detail.h"
#include "host/host.h"
#include "host/sync_internal.h"

namespace host {
namespace {

HostOptions g_options;  // written by Init and Shutdown only, while no other host thread runs

}  // namespace

using namespace detail;

// The clock, the quit state and the main slot change under one hold of the hub's mutex, so a
// thread that takes the mutex sees either all of the new state or none of it.
bool Init(const HostOptions& options) {
    Hub& hub = TheHub();
    Slot* s = CurrentSlot();
    bool virtualClock = options.virtualClock;
    if (virtualClock && options.backEnd != BackEndKind::Headless) {
        std::fprintf(stderr, "host: the virtual clock needs the headless back-end; using the real clock\n");
        virtualClock = false;
    }
    {
        std::lock_guard<std::mutex> guard(hub.mutex);
        // When Init runs again on another thread, the earlier main thread's slot must leave the
        // count, or the virtual clock would go on waiting for it to block.
        if (Slot* previous = hub.mainSlot.load(std::memory_order_relaxed); previous && previous != s)
            UnregisterLocked(previous);
        g_options = options;
        ClockStartLocked(virtualClock, options.clockStartMs);
        hub.quitWord.store(nullptr, std::memory_order_release);
        hub.quitSeen = false;
        hub.mainSlot.store(s, std::memory_order_relaxed);
        RegisterLocked(s);
    }
    if (!VideoInit(options.backEnd)) {
        // Shutdown locks the hub's mutex itself, and std::mutex is not recursive, so this call has
        // to stay outside the block above.
        Shutdown();
        return false;
    }
    // Takes the corrected flag separately, since `options` may still ask for a virtual clock that
    // was refused.
    AudioInit(options, virtualClock);
    return true;
}

// Also runs after a failed VideoInit, so AudioShutdown must cope with audio that was never
// started.
void Shutdown() {
    RemoveQuitSignals();
    AudioShutdown();
    VideoShutdown();
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> guard(hub.mutex);
    MainQueueShutdownLocked();
    if (Slot* main = hub.mainSlot.load(std::memory_order_relaxed)) {
        hub.mainSlot.store(nullptr, std::memory_order_relaxed);
        if (!main->thread) UnregisterLocked(main);
    }
    hub.quitWord.store(nullptr, std::memory_order_release);
    hub.quitSeen = false;
}

const HostOptions& Options() { return g_options; }

// False on every thread before Init and after Shutdown, when the main slot is null.
bool IsMainThread() {
    Slot* main = TheHub().mainSlot.load(std::memory_order_relaxed);
    return main && main == CurrentSlot();
}

}  // namespace host

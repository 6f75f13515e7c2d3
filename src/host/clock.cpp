// The one clock: a wrapping 32-bit millisecond counter, real (monotonic) or virtual, and the time of day.
#include <ctime>
#include <thread>

#include "host/host.h"
#include "host/sync_internal.h"

namespace host {

namespace {

// The virtual clock's calendar starts here (2024-01-01 00:00:00 UTC), so dates are the same on every run.
constexpr int64_t kVirtualEpochSeconds = 1704067200;

}  // namespace

namespace detail {

void ClockStartLocked(bool virtualClock, uint32_t startMs) {
    Hub& hub = TheHub();
    hub.virtualClock.store(virtualClock);
    hub.virtualNow.store(0, std::memory_order_relaxed);
    hub.clockStart.store(startMs);
    hub.realBaseNs.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace detail

using namespace detail;

uint32_t NowMs() {
    Hub& hub = TheHub();
    uint64_t elapsed;
    if (hub.virtualClock.load(std::memory_order_relaxed)) {
        elapsed = hub.virtualNow.load(std::memory_order_relaxed);
    } else {
        const std::chrono::steady_clock::duration since(std::chrono::steady_clock::now().time_since_epoch().count() -
                                                        hub.realBaseNs.load(std::memory_order_relaxed));
        elapsed = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    return static_cast<uint32_t>(hub.clockStart.load(std::memory_order_relaxed) + elapsed);
}

bool ClockIsVirtual() { return TheHub().virtualClock.load(std::memory_order_relaxed); }

void SleepMs(uint32_t ms) {
    Hub& hub = TheHub();
    std::unique_lock<std::mutex> lock(hub.mutex);
    Slot* s = CurrentSlot();
    ParkIfSuspendedLocked(lock, s);
    if (ms == 0) {
        // A yield: no time passes on the virtual clock.
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    const Deadline deadline = MakeDeadlineLocked(ms);
    while (!ExpiredLocked(deadline)) Block(lock, s, WaitKind::Sleep, deadline);
    ParkIfSuspendedLocked(lock, s);
}

int64_t UnixSeconds() {
    if (ClockIsVirtual())
        return kVirtualEpochSeconds + static_cast<int64_t>(TheHub().virtualNow.load(std::memory_order_relaxed) / 1000);
    return static_cast<int64_t>(std::time(nullptr));
}

TimeOfDay LocalTimeOfDay() {
    std::tm tm{};
    int millisecond;
    if (ClockIsVirtual()) {
        // UTC, not the local zone: the same run gives the same dates everywhere.
        const uint64_t now = TheHub().virtualNow.load(std::memory_order_relaxed);
        const std::time_t t = static_cast<std::time_t>(kVirtualEpochSeconds + static_cast<int64_t>(now / 1000));
        gmtime_r(&t, &tm);
        millisecond = static_cast<int>(now % 1000);
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const std::time_t t = ts.tv_sec;
        localtime_r(&t, &tm);
        millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    }
    return TimeOfDay{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec,  millisecond};
}

}  // namespace host

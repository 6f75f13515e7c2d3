// Shared set-up of the host's synchronisation tests: a headless host on the virtual clock, and threads that run a
// closure.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "host/host.h"

namespace host_test {

class HostSync : public ::testing::Test {
  protected:
    virtual bool UseVirtualClock() const { return true; }
    virtual uint32_t ClockStart() const { return 0; }
    void SetUp() override {
        host::HostOptions options;
        options.backEnd = host::BackEndKind::Headless;
        options.virtualClock = UseVirtualClock();
        options.clockStartMs = ClockStart();
        ASSERT_TRUE(host::Init(options));
    }
    void TearDown() override { host::Shutdown(); }
};

inline host::Thread* Spawn(std::function<unsigned()> body, bool startSuspended = false, const char* name = nullptr) {
    auto* heap = new std::function<unsigned()>(std::move(body));
    return host::ThreadCreate(
        [](void* argument) -> unsigned {
            auto* fn = static_cast<std::function<unsigned()>*>(argument);
            const unsigned code = (*fn)();
            delete fn;
            return code;
        },
        heap, startSuspended, name);
}

// Joins without a time-out and drops the handle.
inline void JoinAndRelease(host::Thread* t) {
    ASSERT_TRUE(host::ThreadJoin(t, host::kInfinite));
    host::ThreadRelease(t);
}

}  // namespace host_test

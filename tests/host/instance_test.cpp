// The single-instance lock: a second start's raise request, and clients that connect and say nothing.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"

namespace {

class HostInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/halvorn-instance-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old ? old : "";
        hadRuntime_ = old != nullptr;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        host::HostOptions options;
        options.backEnd = host::BackEndKind::Headless;
        ASSERT_TRUE(host::Init(options));  // the real clock: the listener is not a host thread
    }
    void TearDown() override {
        host::InstanceLockRelease();
        host::Shutdown();
        if (hadRuntime_) setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // A client of the first instance's socket; -1 when it cannot connect.
    int Connect() const {
        const std::string path = dir_ + "/halvorn-test-" + std::to_string(getuid()) + ".sock";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
        return fd;
    }
    std::string dir_, oldRuntime_;
    bool hadRuntime_ = false;
};

TEST_F(HostInstance, SilentClientsDelayNeitherARaiseNorTheRelease) {
    ASSERT_EQ(host::InstanceLockAcquire("test"), 1);
    const int silent = Connect();
    ASSERT_GE(silent, 0);
    const int asking = Connect();
    ASSERT_GE(asking, 0);
    ASSERT_EQ(write(asking, "raise", 5), 5);
    close(asking);
    // Served after the silent client is given up, while that one is still connected.
    host::MainMessage m;
    ASSERT_TRUE(host::TakeMainMessage(&m, 10000));
    EXPECT_EQ(m.kind, host::kMsgRaise);
    const int another = Connect();
    ASSERT_GE(another, 0);
    host::InstanceLockRelease();  // returns although a client is connected and says nothing
    close(another);
    close(silent);
}

}  // namespace

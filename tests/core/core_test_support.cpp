// STAND-IN, tests only: the restart's load of the common variables file, so that the core tests need neither the
// script engine nor what it links.
#include "core_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/settings.h"
#include "core/variables.h"
#include "host/host.h"

namespace {

bool g_failLoad = false;

int VarsInitLoadCommonStandIn() { return g_failLoad ? 0 : 1; }

// Runs once around the whole test program. The load link is replaced before the host starts and
// put back after it has shut down.
class HostEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        saved_ = hv::g_coreLinks.varsInitLoadCommon;
        hv::g_coreLinks.varsInitLoadCommon = VarsInitLoadCommonStandIn;
        host::HostOptions options;
        options.backEnd = host::BackEndKind::Headless;
        // On the virtual clock the tests can expect exact millisecond counts from sleeps and
        // waits.
        options.virtualClock = true;
        options.answerYes = true;
        ASSERT_TRUE(host::Init(options));
    }
    void TearDown() override {
        host::Shutdown();
        hv::g_coreLinks.varsInitLoadCommon = saved_;
    }

  private:
    int (*saved_)() = nullptr;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace

namespace hv::test {

void ResetVariables() {
    hv::VarsClearGlobals();
    hv::VarsClearLocals();
}
void FailGlobalVariablesLoad(bool fail) { g_failLoad = fail; }

std::string FreshDir(const std::string& name) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time apart. Within one process,
    // asking for the same name again empties the earlier folder.
    fs::path dir = fs::temp_directory_path() / ("halvorn-core-test-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

namespace {
// The had field tells an unset variable from an empty one, because the first has to be removed
// again and not set to an empty text.
struct SavedEnv {
    const char* name;
    bool had;
    std::string value;
};
SavedEnv g_saved[] = {
    {"HOME", false, {}}, {"XDG_DATA_HOME", false, {}}, {"XDG_CONFIG_HOME", false, {}}, {"XDG_RUNTIME_DIR", false, {}}};
bool g_isolated = false;
}  // namespace

void IsolateUserFolders(const std::string& home) {
    // Only the first call saves the environment. A second call before the restore would otherwise
    // record the test folders as the user's own.
    if (!g_isolated) {
        for (SavedEnv& e : g_saved) {
            const char* v = std::getenv(e.name);
            e.had = v != nullptr;
            e.value = v ? v : "";
        }
        g_isolated = true;
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
}

void RestoreUserFolders() {
    // Without saved values each had field may still be false, and the loop would remove the user's
    // variables.
    if (!g_isolated) return;
    for (const SavedEnv& e : g_saved) {
        if (e.had) {
            setenv(e.name, e.value.c_str(), 1);
        } else {
            unsetenv(e.name);
        }
    }
    // Lets the next isolation save the environment afresh.
    g_isolated = false;
}

}  // namespace hv::test

/*
 * Runs the engine's start-up, main loop and shutdown inside the test process, against a temporary
 * game folder and home folder, and checks exit codes, step order and the state left behind. The
 * fixture copies the step tables and the link hooks before a test and puts them back afterwards,
 * so a test may swap single steps for recording or failing functions. Where a run gets as far as
 * its main loop, a poll hook handed in through the options makes it end, and PollState carries
 * what the hook saw back to the test body.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core_links.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/threads.h"
#include "core_test_support.h"
#include "host/host.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_calls;

// A step is called without arguments, so the template index picks the name to log: Record<3> is a
// function of its own that pushes "render thread". It returns 1, which the chain takes as success.
// N must stay below 5, the size of the name table.
template <int N>
int Record() {
    static const char* const kNames[] = {"glyph cache", "display", "windows", "render thread", "sound device"};
    g_calls.push_back(kNames[N]);
    return 1;
}

// Zero is the failure result both for a step and for the startGameScript link; EngineMain then
// returns 1.
int Fail() { return 0; }

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hv::test::ResetVariables();
        g_calls.clear();
        home_ = hv::test::FreshDir("startup-home");
        hv::test::IsolateUserFolders(home_);
        previousDir_ = fs::current_path();
        game_ = hv::test::FreshDir("startup-game");
        fs::current_path(game_);
        hv::g_settings = hv::SystemSettings{};
        savedLinks_ = hv::g_coreLinks;
        for (hv::EngineStep* t : tables_) {
            // A table ends at the entry with a null name. The copies of all four tables lie one
            // after another in original_, so TearDown has to walk them in the same order to put
            // each entry back in its place.
            for (hv::EngineStep* s = t; s->name; ++s) original_.push_back(*s);
        }
    }
    void TearDown() override {
        size_t i = 0;
        for (hv::EngineStep* t : tables_) {
            for (hv::EngineStep* s = t; s->name; ++s) *s = original_[i++];
        }
        hv::g_cpuFeatureProbe = host::CpuHasMmxAndSse;
        hv::g_coreLinks = savedLinks_;
        fs::current_path(previousDir_);
        hv::test::RestoreUserFolders();
        // Messages can outlive the run that posted them; emptying the queue keeps a leftover close
        // or raise from reaching the next test.
        while (host::TakeMainMessage(nullptr, 0)) {}
    }
    // Binary mode lets the CR LF pairs and Shift-JIS bytes reach the ini unchanged. A second call
    // replaces the ini but does not remove a main.txt written earlier.
    void WriteGame(const std::string& ini, bool withStartScript) {
        fs::create_directories(game_ + "/system");
        std::ofstream(game_ + "/system/System.ini", std::ios::binary) << ini;
        if (withStartScript) std::ofstream(game_ + "/main.txt") << "main {}\n";
    }

    std::string home_, game_;
    fs::path previousDir_;
    hv::EngineStep* tables_[4] = {hv::g_initSteps, hv::g_stopSteps, hv::g_restartSteps, hv::g_shutdownSteps};
    std::vector<hv::EngineStep> original_;
    hv::CoreLinks savedLinks_{};
};

// A hex escape runs on for as long as hex digits follow, so each one here is followed by another
// escape or by a character that is no hex digit, such as v, N or g.
const std::string kIni =
    "[\x83v\x83\x8D\x83_\x83N\x83g]\r\nbland=Maker\r\nname=Tale\r\nversion=1\r\n"  // プロダクト
    "[\x83X\x83N\x83\x8A\x83v\x83g]\r\nstart=main.txt\r\n";                        // スクリプト

// Filled by the poll hooks and read once EngineMain has returned; restartAgain is the one input
// and must be set before the start.
struct PollState {
    int turns = 0;
    int32_t runStateSeen = 0;
    uint32_t firstMs = 0, secondMs = 0;
    bool restartAgain = false;
};

// Notes the run state before asking to quit, and only on the first turn, so a later turn cannot
// overwrite it. Returning 0 asks the loop for no wait.
uint32_t QuitOnFirstPoll(void* user) {
    auto* s = static_cast<PollState*>(user);
    if (s->turns++ == 0) s->runStateSeen = hv::g_engine.runState;
    hv::EngineRequestQuit();
    return 0;
}

// Icon sprites stand in as the names they were made from; page007.png and names holding "missing" have no image.
std::vector<std::string> g_iconNames;
hv::Sprite* FakeIconSprite(const char* name, int32_t*) {
    if (std::string(name).find("missing") != std::string::npos || std::string(name) == "page007.png") return nullptr;
    g_iconNames.push_back(name);
    // The size after the push is at least 1, so the result is not null, which would read as the
    // end of a list. It is a number in pointer form and must not be dereferenced.
    return reinterpret_cast<hv::Sprite*>(g_iconNames.size());
}
size_t ListLength(const hv::ClickWaitIconList& list) {
    size_t n = 0;
    while (list.sprites && list.sprites[n]) ++n;
    return n;
}

TEST_F(StartupTest, ClickWaitIconsTakePlainNamesAndAnyCount) {
    // [アイコン] icon_line: one picture used twice; icon_page: 300 numbered frames from 0 to 300, 7 missing.
    WriteGame(std::string("[") + hv::kIniSectionIcon + "]\r\nicon_line=wait.png#2\r\nicon_page=page%03d.png#300\r\n",
              false);
    auto* savedMakeIcon = hv::g_coreLinks.makeIconSprite;
    hv::g_coreLinks.makeIconSprite = FakeIconSprite;
    g_iconNames.clear();
    for (int i = 0; i < 2; ++i) {
        // The missing frame, then a pattern that is not one integer conversion: that list stays empty.
        if (i == 1) {
            WriteGame(std::string("[") + hv::kIniSectionIcon + "]\r\nicon_line=%s.png#2\r\nicon_page=missing.png#3\r\n",
                      false);
            g_iconNames.clear();
        }
        hv::ClickWaitIcons icons{};
        ASSERT_EQ(hv::LoadClickWaitIcons(&icons), 1);
        if (i == 0) {
            EXPECT_EQ(ListLength(icons.line), 2u);
            EXPECT_EQ(ListLength(icons.page), 300u);
            // Two line icons plus 301 numbered pages less the missing one. Pages start at index 2,
            // so page006 sits at 8 and page008 follows at 9.
            ASSERT_EQ(g_iconNames.size(), 302u);
            EXPECT_EQ(g_iconNames[0], "wait.png");
            EXPECT_EQ(g_iconNames[1], "wait.png");
            EXPECT_EQ(g_iconNames[2], "page000.png");
            EXPECT_EQ(g_iconNames[9], "page008.png");
            EXPECT_EQ(g_iconNames[301], "page300.png");
        } else {
            EXPECT_EQ(ListLength(icons.line), 0u);
            EXPECT_EQ(ListLength(icons.page), 0u);
            // The name with "missing" returns before it is logged, so an empty log also shows that
            // the maker was not asked for the %s pattern.
            EXPECT_TRUE(g_iconNames.empty());
        }
        hv::FreeClickWaitIcons(&icons);  // no destroy routine: the stand-ins are not sprites
    }
    hv::g_coreLinks.makeIconSprite = savedMakeIcon;
}

TEST_F(StartupTest, StartsRunsAndQuitsCleanly) {
    WriteGame(kIni, true);
    PollState state;
    hv::EngineOptions options;
    options.hooks = {QuitOnFirstPoll, &state};
    EXPECT_EQ(hv::EngineMain(options), 0);
    EXPECT_EQ(state.runStateSeen, hv::kRunStateRunning);
    EXPECT_EQ(hv::g_engine.initialised, 0);
    EXPECT_EQ(hv::g_engine.instanceLockHeld, 0);
    EXPECT_EQ(hv::g_threadTable.initialised, 0);
    // The folder is made of the ini's bland, name and version values, below the home folder set up
    // by the fixture.
    EXPECT_TRUE(fs::is_directory(home_ + "/.local/share/Maker/Tale/1"));
}

TEST_F(StartupTest, MissingSettingsFileFailsTheRestart) {
    std::ofstream(game_ + "/main.txt") << "main {}\n";
    hv::EngineOptions options;
    EXPECT_EQ(hv::EngineMain(options), 1);  // no start script is named
    EXPECT_TRUE(hv::EngineQuitting());
}

TEST_F(StartupTest, MissingStartScriptFailsTheRestart) {
    WriteGame(kIni, false);
    hv::EngineOptions options;
    EXPECT_EQ(hv::EngineMain(options), 1);
}

TEST_F(StartupTest, StartScriptHookDecides) {
    WriteGame(kIni, false);
    hv::g_coreLinks.startGameScript = Fail;
    PollState state;
    hv::EngineOptions options;
    options.hooks = {QuitOnFirstPoll, &state};
    EXPECT_EQ(hv::EngineMain(options), 1);
    // No turn was counted, so the failed hook ended the run before the first poll.
    EXPECT_EQ(state.turns, 0);
}

TEST_F(StartupTest, FailureInTheMiddleOfTheChainShutsDownWhatStarted) {
    WriteGame(kIni, true);
    hv::g_initSteps[hv::kInitDisplay].run = Fail;
    // This step comes after the display in the chain; had it run, "glyph cache" would stand in
    // g_calls.
    hv::g_initSteps[hv::kInitGlyphCache].run = Record<0>;
    hv::g_shutdownSteps[hv::kShutdownDisplay].run = Record<1>;
    hv::g_shutdownSteps[hv::kShutdownWindows].run = Record<2>;
    // This one belongs to the stop table; the expected list shows that it runs ahead of the two
    // shutdown steps.
    hv::g_stopSteps[hv::kStopRenderThread].run = Record<3>;
    hv::EngineOptions options;
    EXPECT_EQ(hv::EngineMain(options), 1);
    // Nothing after the failed step ran; every shutdown step ran, in order, each safe on what never started.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"render thread", "display", "windows"}));
    EXPECT_EQ(hv::g_engine.initialised, 0);
    EXPECT_EQ(hv::g_engine.instanceLockHeld, 0);
    EXPECT_EQ(hv::g_threadTable.initialised, 0);
    EXPECT_EQ(hv::g_engine.runState, hv::kRunStateNone);  // the first restart was never requested
}

TEST_F(StartupTest, ProcessorQuestionAnsweredYesStopsStartUp) {
    WriteGame(kIni, true);
    hv::g_cpuFeatureProbe = [] { return false; };
    hv::g_initSteps[hv::kInitGlyphCache].run = Record<0>;
    hv::EngineOptions options;
    EXPECT_EQ(hv::EngineMain(options), 1);  // the headless host answers Yes
    // The question comes before the glyph cache step, so that step is not reached.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(hv::g_engine.instanceLockHeld, 0);
}

uint32_t PollTwiceThenClose(void* user) {
    auto* s = static_cast<PollState*>(user);
    ++s->turns;
    if (s->turns == 1) {
        s->firstMs = host::NowMs();
        if (s->restartAgain) hv::SetRunState(hv::kRunStateRestart);
        return 50;
    }
    if (s->turns == 2) {
        s->secondMs = host::NowMs();
        s->runStateSeen = hv::g_engine.runState;
        host::PostMain(host::kMsgClose);  // with no window code the close request quits
        // The close message posted above is what ends this endless wait.
        return host::kInfinite;
    }
    return host::kInfinite;
}

TEST_F(StartupTest, MainLoopWaitsAsLongAsThePollSays) {
    WriteGame(kIni, true);
    PollState state;
    hv::EngineOptions options;
    options.hooks = {PollTwiceThenClose, &state};
    EXPECT_EQ(hv::EngineMain(options), 0);
    EXPECT_EQ(state.turns, 3);  // the poll runs after the close message too
    // An exact match needs a clock that moves by the waits alone; on a real one the loop's own
    // running time would be added.
    EXPECT_EQ(state.secondMs - state.firstMs, 50u);
}

TEST_F(StartupTest, LaterRestartsWaitAndStopEverythingFirst) {
    WriteGame(kIni, true);
    hv::g_stopSteps[hv::kStopRenderThread].run = Record<3>;
    PollState state;
    state.restartAgain = true;
    hv::EngineOptions options;
    options.hooks = {PollTwiceThenClose, &state};
    EXPECT_EQ(hv::EngineMain(options), 0);
    // The first restart stopped nothing; the second waited 300 ms and ran the stops; shutdown ran them again.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"render thread", "render thread"}));
    EXPECT_EQ(state.secondMs - state.firstMs, 300u + 50u);  // then the poll's 50 ms
    // Read on the second turn: the restart asked for on the first had finished by then.
    EXPECT_EQ(state.runStateSeen, hv::kRunStateRunning);
}

TEST_F(StartupTest, SecondStartExitsOneAndRaisesTheFirst) {
    WriteGame(kIni, true);
    // This process plays the first instance by taking the lock without running the engine.
    ASSERT_EQ(hv::EnsureSingleInstance(&hv::g_engine), 1);
    // The second start is a program of its own (tests/core/programs/second_start.cpp) run in the same game folder.
    std::string cmd = std::string("'") + HALVORN_SECOND_START_PROGRAM + "' '" + game_ + "' > /dev/null 2>&1";
    int status = std::system(cmd.c_str());
    // std::system returns a wait status with the exit code in bits 8 to 15, so exit code 1 arrives
    // as 0x0100.
    EXPECT_EQ((status >> 8) & 0xFF, 1);
    bool raised = false;
    // Up to 300 tries 10 ms apart, about three seconds in all, because the request comes from
    // another process and may arrive late.
    for (int i = 0; i < 300 && !raised; ++i) {
        host::MainMessage m;
        while (host::TakeMainMessage(&m, 0)) raised = raised || m.kind == host::kMsgRaise;
        if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the other process's request
    }
    EXPECT_TRUE(raised);
    // EngineMain does not run here, so no shutdown frees the lock; the flag is cleared along with
    // it to keep the two in step.
    host::InstanceLockRelease();
    hv::g_engine.instanceLockHeld = 0;
}

}  // namespace

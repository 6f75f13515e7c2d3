// A game folder run through the engine's restart: the settings name the start script, whose "main" computes values
// and shows them with debugmessage on the headless host.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/startup.h"
#include "host/host.h"
#include "runner_harness.h"
#include "script/context.h"
#include "script/script_thread.h"

namespace hv::test {
namespace {

TEST(RunnerGame, StartScriptOfTheSettingsRunsFromMainAndPrintsInOrder) {
    EnsureScriptEngine();
    // The folder holds system/System.ini, whose script section names start.txt as the start script. It is run from
    // a copy: the engine may write below the game folder (the save folder of a game without product names).
    std::string dir = std::string(HALVORN_BINARY_DIR) + "/script-fixtures/game-" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
    std::filesystem::copy(std::string(HALVORN_TEST_DIR) + "/fixtures/game", dir,
                          std::filesystem::copy_options::recursive);
    std::string previous = std::filesystem::current_path().string();
    ASSERT_TRUE(host::ChangeDirectory(dir.c_str()));
    host::ClearPathCache();
    auto hook = g_coreLinks.startGameScript;
    g_coreLinks.startGameScript = StartMainScript;
    SetRunState(kRunStateRestart);
    g_settings.startScript[0] = 0;  // a start script name is kept while set: the settings file must name it

    testing::internal::CaptureStderr();
    int started = StartGame();
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    host::Thread* thread = GetScriptSystem().game.thread;
    if (started && thread) {
        EXPECT_TRUE(host::ThreadJoin(thread, 600000));
    }
    // Everything the restart started stops, as at a quit: the script threads and the sound device's silent channel.
    for (EngineStep* step = g_stopSteps; step->name; ++step) {
        if (step->run) step->run();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, 1) << err;

    g_coreLinks.startGameScript = hook;
    host::ChangeDirectory(previous.c_str());
    host::ClearPathCache();
    EXPECT_NE(err.find("Debug Information: computed\nDebug Information: right\nDebug Information: shown\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("wrong"), std::string::npos);
    EXPECT_EQ(Number("$b"), 42);
    EXPECT_EQ(Text("$s"), "answer 42");
    EXPECT_EQ(Number("$n"), 3);
}

}  // namespace
}  // namespace hv::test

// Calls and shifts between chapters, scenes and cuts, with returns, includes and file->label arguments.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/host.h"
#include "runner_harness.h"
#include "script/calls.h"
#include "script/parser.h"
#include "script/read_marks.h"
#include "script/script_thread.h"

namespace hv::test {
namespace {

using Log = std::vector<std::string>;

// The scene nodes are looked at while the script stands in a wait: on the virtual clock the test thread wakes at its
// own times, between the script's.
const char* const kCreateC1 = "c1 by  CreateName(\"c1\");";

TEST(Calls, CallCutReturnsBehindTheStatementAndDeletesItsObjects) {
    ASSERT_EQ(StartMain({{"main.txt",
                          "\nchapter main {\ndebugmessage a\ncall_cut c1\ndebugmessage b\nwait 100\n}\n"
                          "cut c1 {\ndebugmessage in-c1\nwait 100\nreturn\ndebugmessage never\n}\n"}}),
              1);
    host::SleepMs(50);
    EXPECT_EQ(GameLayerNodes(), (Log{kCreateC1}));  // the cut's node, made by the chapter's empty scope
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes(), Log{});  // back in the chapter: the cut's objects went with it
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "a\nin-c1\nb\n");
    EXPECT_EQ(LayerCount(), 0u);
}

TEST(Calls, PlainCallRunsTheCutInTheCallersScope) {
    ASSERT_EQ(StartMain({{"main.txt",
                          "\nchapter main {\ncall_scene @->s\ncall c1\ndebugmessage back\nwait 100\n}\n"
                          "scene s {\n}\ncut c1 {\ndebugmessage in-c1\nwait 100\n}\n"}}),
              1);
    const Log sceneOnly{"s by  CreateName(\"s\");"};
    host::SleepMs(50);
    EXPECT_EQ(GameLayerNodes(), sceneOnly);  // no node for the cut
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes(), sceneOnly);  // and nothing of the caller's scope went when the cut ended
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "in-c1\nback\n");
}

TEST(Calls, CutsNestInScenesAndResolveBelowTheirScope) {
    ASSERT_EQ(StartMain({{"main.txt",
                          "\nchapter main {\ncall_scene @->s\ndebugmessage m\nwait 100\n}\n"
                          "scene s {\ncall_cut c\ndebugmessage s\nwait 100\n}\n"
                          "cut c {\ndebugmessage c\nwait 100\n}\n"}}),
              1);
    const Log scene{"s by  CreateName(\"s\");"};
    host::SleepMs(50);
    EXPECT_EQ(GameLayerNodes(), (Log{scene[0], "s/c by s CreateName(\"c\");"}));
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes(), scene);  // the cut's objects go when it ends
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes(), scene);  // the scene keeps its objects when it runs out
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "c\ns\nm\n");
    EXPECT_EQ(LayerCount(), 0u);  // the chapter's end and the context's took the rest
}

TEST(Calls, ShiftSceneReplacesTheSceneAndReturnsToItsCaller) {
    ASSERT_EQ(StartMain({{"main.txt",
                          "\nchapter main {\ndebugmessage m1\ncall_scene @->s1\ndebugmessage m2\nwait 100\n}\n"
                          "scene s1 {\ndebugmessage s1\nwait 100\nshift_scene @->s2\ndebugmessage s1-after\n}\n"
                          "scene s2 {\ndebugmessage s2\nwait 100\n}\n"}}),
              1);
    const Log second{"s2 by  CreateName(\"s2\");"};
    host::SleepMs(50);
    EXPECT_EQ(GameLayerNodes(), (Log{"s1 by  CreateName(\"s1\");"}));
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes(), second);  // the shift deleted the objects of the scene it replaced
    host::SleepMs(100);
    EXPECT_EQ(GameLayerNodes(), second);  // back in the chapter, which had called the shifting scene
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "m1\ns1\ns2\nm2\n");
}

TEST(Calls, ShiftCutAndCallCutTrimTheirTokensDifferently) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\nif (1) { call_cut c;}\nif (1) { shift_cut c;}\ndebugmessage end\n}\n"
                               "cut c {\ndebugmessage c\n}\n"}});
    EXPECT_EQ(r.messages, "c\nend\n");
}

TEST(Calls, CallSceneOfAnotherFileDefaultsToMain) {
    ScriptResult r = RunMain(
        {{"main.txt", "\nchapter main {\ncall_scene other.txt\ncall_scene other.txt->x\ndebugmessage back\n}\n"},
         {"other.txt",
          "\nscene main {\ndebugmessage lower\n}\nscene Main {\ndebugmessage upper\n}\n"
          "scene x {\ndebugmessage x\n}\n"}});
    EXPECT_EQ(r.messages, "upper\nx\nback\n");
}

TEST(Calls, EveryCallSceneOfAFileTakesASlotUntilAllAreTaken) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\n$n = 0;\n$k = 0;\n"
                               "while ($k < 70) {\n  $k++;\n  call_scene other.txt->s\n}\n}\n"},
                              {"other.txt", "\nscene s {\n$n++;\n}\n"}});
    EXPECT_EQ(Number("$k"), 70);
    EXPECT_EQ(Number("$n"), 63);  // slot 0 holds main.txt
}

TEST(Calls, CallChapterEntersAnotherContextAndComesBack) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ncall_chapter other.txt->ch\ndebugmessage back1\n"
                               "call_chapter other.txt\ndebugmessage back2\ncall_chapter missing.txt\n"
                               "debugmessage back3\n}\n"},
                              {"other.txt",
                               "\nchapter ch {\n$v = 7;\ndebugmessage ch\n}\n"
                               "chapter main {\ndebugmessage other-main\n}\n"}});
    EXPECT_EQ(r.messages, "ch\nback1\nother-main\nback2\nback3\n");
    EXPECT_EQ(Number("$v"), 7);
    EXPECT_EQ(LayerCount(), 0u);  // every context's layer went with it
}

// A chapter that calls itself through its file: the chain stops growing at its bound (the call beyond it is refused
// and the script goes on after it), and every context of the chain goes again as the calls return.
TEST(Calls, ChainedChapterCallsStopAtTheChainBound) {
    ASSERT_EQ(StartMain({{"main.txt", "\nchapter main {\n$n = $n + 1;\nwait 1\ncall_chapter main.txt->main\n}\n"}}), 1);
    host::SleepMs(3 * kMaxChainContexts);  // ample for every level to be entered once
    EXPECT_EQ(Number("$n"), kMaxChainContexts);
    bool ended = !host::ThreadIsAlive(GetScriptSystem().game.thread);
    EXPECT_TRUE(ended);
    FinishMain(!ended);
    EXPECT_EQ(LayerCount(), 0u);
}

// Of two blocks of one kind and name the first in the context's list is the one called; a cut is looked for in the
// caller's file only, so an included file's or a scene file's cut of the same name is not the chapter file's.
TEST(Calls, TheFirstBlockOfANameIsTheOneCalled) {
    ScriptResult r = RunMain({{"main.txt",
                               "#include \"inc.txt\"\n\nchapter main {\ncall_cut c\ncall_cut d\n"
                               "call_scene other.txt->s\ncall_cut d\ncall_chapter @->two\n}\n"
                               "cut c {\ndebugmessage main-c\n}\ncut d {\ndebugmessage main-d1\n}\n"
                               "cut d {\ndebugmessage main-d2\n}\n"
                               "chapter two {\ndebugmessage two1\n}\nchapter two {\ndebugmessage two2\n}\n"},
                              {"inc.txt", "\ncut c {\ndebugmessage inc-c\n}\n"},
                              {"other.txt", "\nscene s {\ncall_cut d\n}\ncut d {\ndebugmessage other-d\n}\n"}});
    EXPECT_EQ(r.messages, "main-c\nmain-d1\nother-d\nmain-d1\ntwo1\n");
}

TEST(Calls, CallChapterWithAtEntersAChapterOfTheRunningContext) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ncall_chapter @->two\ndebugmessage back\ncall_chapter @\n"
                               "debugmessage end\n}\nchapter two {\ndebugmessage two\n}\n"}});
    EXPECT_EQ(r.messages, "two\nback\nend\n");
}

TEST(Calls, IncludedBlocksComeFirstAndAChapterThereDefinesNothing) {
    WriteFixture({{"main.txt", "#include \"inc.txt\"\n#include \"missing.txt\"\nchapter main {\n}\n"},
                  {"inc.txt", "\nchapter ignored {\n scene fromInclude {\n}\n}\n"}});
    ScriptContext* context = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    ASSERT_NE(context, nullptr);
    std::vector<std::string> names;
    for (ScriptBlock* b = &context->firstBlock; b; b = b->next) names.push_back(b->name);
    EXPECT_EQ(names, (std::vector<std::string>{"fromInclude", "main"}));
    EXPECT_EQ(context->firstBlock.fileSlot, 1);
    EXPECT_EQ(context->includeFlags[1], 1);
    EXPECT_STREQ(context->currentBlock->name, "main");
    FreeScriptContext(context);
}

TEST(Calls, AFileThatFailsToParseLeavesNoBlockToFind) {
    WriteFixture({{"main.txt", "\nchapter main {\n}\n"}, {"broken.txt", "\nscene good {\n}\nscene bad {\n"}});
    ScriptContext* context = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(LoadScriptFileInto("broken.txt", context), -1);
    EXPECT_EQ(FindBlockByName(context, kBlockScene, -1, "good"), nullptr);
    EXPECT_EQ(LoadScriptFileInto("missing.txt", context), -1);
    FreeScriptContext(context);
}

TEST(Calls, LoadScriptEntersOnlyChaptersAndScenes) {
    WriteFixture({{"main.txt", "\ncut main {\n}\n"}});
    EXPECT_EQ(LoadScriptInChain(kChainGame, "main.txt", "main", nullptr), nullptr);
    EXPECT_EQ(LoadScriptInChain(kChainGame, "", "main", nullptr), nullptr);
    EXPECT_EQ(LayerCount(), 0u);
}

TEST(Calls, ReadMarksFollowTheBlocksThatRan) {
    const std::string scene = "\nscene markedScene {\n$a = 1;\ncall_cut c\n$b = 2;\n}\n";
    ScriptResult r =
        RunMain({{"main.txt", "\nchapter main {\ncall_scene @->markedScene\n}\n" + scene + "cut c {\nreturn\n}\n"}});
    ASSERT_EQ(r.started, 1);
    // The scene ran to its end: the runner stopped on the last character before the closing brace.
    size_t body = scene.find('{') + 1;
    size_t close = scene.rfind('}');
    EXPECT_EQ(GetReadMark("markedScene", "main.txt"), close - 1 - body);
    EXPECT_GT(GetReadMark("c", "main.txt"), 0u);
}

// A save carries script text that runs: names of scripts and includes never reach files outside the game folder.
TEST(Calls, ScriptPathsStayInTheGameFolder) {
    const std::string outsideName = "outside-" + std::to_string(::getpid()) + ".txt";
    const std::string outside = std::string(HALVORN_BINARY_DIR) + "/script-fixtures/" + outsideName;
    {
        std::filesystem::create_directories(std::filesystem::path(outside).parent_path());
        std::ofstream(outside, std::ios::binary)
            << "\nchapter main {\ndebugmessage escaped\n}\nscene s {\ndebugmessage escaped\n}\n";
    }
    const std::string up = "../" + outsideName;  // the fixture folder stands in script-fixtures/
    struct Case {
        std::string includes, main, messages;
    } cases[] = {
        {"#include \"" + outside + "\"\n", "call_scene @->s\n", "end\n"},
        {"#include \"" + up + "\"\n", "call_scene @->s\n", "end\n"},
        {"", "call_chapter " + up + "->main\n", "end\n"},
        {"", "call_chapter file:" + up + "->main\n", "end\n"},
        {"", "call_scene " + up + "->s\n", "end\n"},
        {"", "call_scene file:" + outside + "->s\n", "end\n"},
        {"", "call_scene sub/../other.txt->s\n", "inside\nend\n"},  // climbs back down: still inside
    };
    for (const Case& c : cases) {
        ScriptResult r = RunMain({{"main.txt", c.includes + "\nchapter main {\n" + c.main + "debugmessage end\n}\n"},
                                  {"other.txt", "\nscene s {\ndebugmessage inside\n}\n"},
                                  {"sub/x.txt", ""}});
        EXPECT_EQ(r.messages, c.messages) << c.main;
    }
    // The start script of the settings likewise.
    WriteFixture({{"main.txt", "\nchapter main {\n}\n"}});
    std::snprintf(g_settings.startScript, sizeof g_settings.startScript, "%s", up.c_str());
    EXPECT_EQ(StartMainScript(), 0);
    std::filesystem::remove(outside);
}

}  // namespace
}  // namespace hv::test

// Calls and shifts between chapters, scenes and cuts, with returns, includes and file->label arguments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/calls.h"
#include "script/parser.h"
#include "script/read_marks.h"
#include "script/script_thread.h"
#include "test_runner_harness.h"

namespace hv::test {
namespace {

using Log = std::vector<std::string>;

// The return ends c1 at once, so "never" stays out and main goes on behind its call_cut. The cut
// gets a node of its own on entry and loses it on return, before main's final "delete *".
TEST(Calls, CallCutReturnsBehindTheStatementAndDeletesItsObjects) {
    ClearSceneLog();
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ndebugmessage a\ncall_cut c1\ndebugmessage b\n}\n"
                               "cut c1 {\ndebugmessage in-c1\nreturn\ndebugmessage never\n}\n"}});
    ASSERT_EQ(r.started, 1);
    EXPECT_EQ(r.messages, "a\nin-c1\nb\n");
    // The log joins "by", the creator's scope and the statement with single spaces. The chapter's
    // scope is empty here, so two spaces follow "by", and they must stay for the strings to match.
    EXPECT_EQ(SceneLog(), (Log{"create c1 by  CreateName(\"c1\");", "delete c1", "delete *"}));
}

// c1 has no return statement: running out of its body also leads back to the statement behind the
// call.
TEST(Calls, PlainCallRunsTheCutInTheCallersScope) {
    ClearSceneLog();
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ncall c1\ndebugmessage back\n}\n"
                               "cut c1 {\ndebugmessage in-c1\n}\n"}});
    EXPECT_EQ(r.messages, "in-c1\nback\n");
    // No node for the cut, and nothing of the caller's scope is deleted when the cut ends.
    EXPECT_EQ(SceneLog(), (Log{"delete *"}));
}

// The cut is called from inside scene s, so its node's path is "s/c" with "s" as the creator,
// although the script names it plainly as c. Deleting "s/c" leaves s itself in place.
TEST(Calls, CutsNestInScenesAndResolveBelowTheirScope) {
    ClearSceneLog();
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ncall_scene @->s\ndebugmessage m\n}\n"
                               "scene s {\ncall_cut c\ndebugmessage s\n}\n"
                               "cut c {\ndebugmessage c\n}\n"}});
    EXPECT_EQ(r.messages, "c\ns\nm\n");
    // The scene keeps its objects when it runs out; the cut's go.
    EXPECT_EQ(SceneLog(), (Log{"create s by  CreateName(\"s\");", "create s/c by s CreateName(\"c\");", "delete s/c",
                               "delete *"}));
}

// s2 takes the place of s1, so s1 is never resumed and "s1-after" stays out. When s2 ends, control
// goes to main, which had called s1, and "m2" follows. The log holds "delete s1" twice, once
// before s2 is created and once after.
TEST(Calls, ShiftSceneReplacesTheSceneAndReturnsToItsCaller) {
    ClearSceneLog();
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ndebugmessage m1\ncall_scene @->s1\ndebugmessage m2\n}\n"
                               "scene s1 {\ndebugmessage s1\nshift_scene @->s2\ndebugmessage s1-after\n}\n"
                               "scene s2 {\ndebugmessage s2\n}\n"}});
    EXPECT_EQ(r.messages, "m1\ns1\ns2\nm2\n");
    EXPECT_EQ(SceneLog(), (Log{"create s1 by  CreateName(\"s1\");", "delete s1", "create s2 by  CreateName(\"s2\");",
                               "delete s1", "delete *"}));
}

// Both names are followed directly by ";}", with no space to end the token. "c" appears once, so
// just one of the two statements reaches the cut, and in both cases the chapter goes on to "end".
TEST(Calls, ShiftCutAndCallCutTrimTheirTokensDifferently) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\nif (1) { call_cut c;}\nif (1) { shift_cut c;}\ndebugmessage end\n}\n"
                               "cut c {\ndebugmessage c\n}\n"}});
    EXPECT_EQ(r.messages, "c\nend\n");
}

// Without a label, call_scene looks for "Main" with a capital M. The scene "main" stands first in
// the file and is still passed over, so the case of the name counts. With "->x" the label is used
// as given.
TEST(Calls, CallSceneOfAnotherFileDefaultsToMain) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ncall_scene other.txt\ncall_scene other.txt->x\ndebugmessage back\n}\n"},
                              {"other.txt", "\nscene main {\ndebugmessage lower\n}\nscene Main {\ndebugmessage upper\n}\n"
                                            "scene x {\ndebugmessage x\n}\n"}});
    EXPECT_EQ(r.messages, "upper\nx\nback\n");
}

// Repeated calls don't reuse the slot of a file already loaded. With main.txt in slot 0, the first
// 63 calls each load other.txt and raise $n; the last 7 find no slot and run nothing, but the loop
// still counts $k up to 70.
TEST(Calls, EveryCallSceneOfAFileTakesASlotUntilAllAreTaken) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\n$n = 0;\n$k = 0;\n"
                               "while ($k < 70) {\n  $k++;\n  call_scene other.txt->s\n}\n}\n"},
                              {"other.txt", "\nscene s {\n$n++;\n}\n"}});
    EXPECT_EQ(Number("$k"), 70);
    EXPECT_EQ(Number("$n"), 63);  // slot 0 holds main.txt
}

// Without a label, call_chapter enters the lower-case "main", unlike call_scene. A missing file
// doesn't end the caller: the statement is passed over and "back3" still appears.
TEST(Calls, CallChapterEntersAnotherContextAndComesBack) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ncall_chapter other.txt->ch\ndebugmessage back1\n"
                               "call_chapter other.txt\ndebugmessage back2\ncall_chapter missing.txt\n"
                               "debugmessage back3\n}\n"},
                              {"other.txt", "\nchapter ch {\n$v = 7;\ndebugmessage ch\n}\n"
                                            "chapter main {\ndebugmessage other-main\n}\n"}});
    EXPECT_EQ(r.messages, "ch\nback1\nother-main\nback2\nback3\n");
    EXPECT_EQ(Number("$v"), 7);
    EXPECT_EQ(LayerCount(), 0u);  // every context's layer went with it
}

// A bare "@" gives no label. It doesn't enter main again, which would show "two" a second time;
// the chapter just goes on to "end".
TEST(Calls, CallChapterWithAtEntersAChapterOfTheRunningContext) {
    ScriptResult r = RunMain({{"main.txt",
                               "\nchapter main {\ncall_chapter @->two\ndebugmessage back\ncall_chapter @\n"
                               "debugmessage end\n}\nchapter two {\ndebugmessage two\n}\n"}});
    EXPECT_EQ(r.messages, "two\nback\nend\n");
}

// The scene nested in the included chapter is kept as a block while the chapter around it is not.
// A missing include doesn't make the load fail.
TEST(Calls, IncludedBlocksComeFirstAndAChapterThereDefinesNothing) {
    WriteFixture({{"main.txt", "#include \"inc.txt\"\n#include \"missing.txt\"\nchapter main {\n}\n"},
                  {"inc.txt", "\nchapter ignored {\n scene fromInclude {\n}\n}\n"}});
    ScriptContext* context = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    ASSERT_NE(context, nullptr);
    std::vector<std::string> names;
    for (ScriptBlock* b = &context->firstBlock; b; b = b->next) names.push_back(b->name);
    EXPECT_EQ(names, (std::vector<std::string>{"fromInclude", "main"}));
    // The first block comes from inc.txt, which took slot 1 behind main.txt in slot 0. The entry
    // block therefore can't be assumed to be firstBlock, and currentBlock is checked by name
    // below.
    EXPECT_EQ(context->firstBlock.fileSlot, 1);
    EXPECT_EQ(context->includeFlags[1], 1);
    EXPECT_STREQ(context->currentBlock->name, "main");
    FreeScriptContext(context);
}

// The scene "good" is complete, but "bad" lacks its closing brace. The file fails as a whole, so
// "good" must not be found afterwards either. The context stays usable and is freed here because
// no script thread was started to do it.
TEST(Calls, AFileThatFailsToParseLeavesNoBlockToFind) {
    WriteFixture({{"main.txt", "\nchapter main {\n}\n"}, {"broken.txt", "\nscene good {\n}\nscene bad {\n"}});
    ScriptContext* context = LoadScriptInChain(kChainGame, "main.txt", "main", nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(LoadScriptFileInto("broken.txt", context), -1);
    EXPECT_EQ(FindBlockByName(context, kBlockScene, -1, "good"), nullptr);
    EXPECT_EQ(LoadScriptFileInto("missing.txt", context), -1);
    FreeScriptContext(context);
}

// A block with the right name isn't enough: "main" is a cut here, so the load gives null, as it
// does for an empty file name. The layer count of 0 shows that a refused load leaves no layer
// behind.
TEST(Calls, LoadScriptEntersOnlyChaptersAndScenes) {
    WriteFixture({{"main.txt", "\ncut main {\n}\n"}});
    EXPECT_EQ(LoadScriptInChain(kChainGame, "main.txt", "main", nullptr), nullptr);
    EXPECT_EQ(LoadScriptInChain(kChainGame, "", "main", nullptr), nullptr);
    EXPECT_EQ(LayerCount(), 0u);
}

TEST(Calls, ReadMarksFollowTheBlocksThatRan) {
    const std::string scene = "\nscene markedScene {\n$a = 1;\ncall_cut c\n$b = 2;\n}\n";
    ScriptResult r = RunMain({{"main.txt", "\nchapter main {\ncall_scene @->markedScene\n}\n" + scene +
                                               "cut c {\nreturn\n}\n"}});
    ASSERT_EQ(r.started, 1);
    // The scene ran to its end: the runner stopped on the last character before the closing brace.
    size_t body = scene.find('{') + 1;
    // Searching from the end works because this string holds the scene alone, before the cut's
    // text is appended.
    size_t close = scene.rfind('}');
    EXPECT_EQ(GetReadMark("markedScene", "main.txt"), close - 1 - body);
    EXPECT_GT(GetReadMark("c", "main.txt"), 0u);
}

}  // namespace
}  // namespace hv::test

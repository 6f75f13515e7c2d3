// Pattern matching of the scene operations: wildcards, intermediate prefixes, aliases, inherit, and the routines of
// the scene graph itself.
#include <string>

#include "core/threads.h"
#include "scene_test_support.h"

using namespace hv;

namespace {

std::string g_visited;

int Visit(SceneNode* node, MatchRequest*) {
    if (!g_visited.empty()) g_visited += ' ';
    g_visited += node->name;
    return 1;
}

int VisitOnceThenStop(SceneNode* node, MatchRequest* request) {
    Visit(node, request);
    request->routine = ReturnZero;
    return 1;
}

class MatchTest : public hv::test::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        LockAcquire(SceneLock);
        // a { b { c }, bb }, ab { b }: plain nodes, inherit set; n { k }: a container, inherit clear.
        for (const char* path : {"a", "a/b", "a/b/c", "a/bb", "ab", "ab/b"})
            ASSERT_NE(CreateNodeByPath(1, path), nullptr);
        ASSERT_EQ(SceneCreateName("", 1, "s", "n"), 1);
        ASSERT_NE(CreateNodeByPath(1, "n/k"), nullptr);
        ASSERT_EQ(SceneSetAlias("al", 1, "ab"), 1);
        ASSERT_EQ(SceneSetAlias("alx", 1, "n"), 1);
    }
    void TearDown() override {
        LockRelease(SceneLock);
        SceneTest::TearDown();
    }
    // An alias pattern walks the display list, not the tree: it is handed no first node, as a layer without nodes
    // of its own would hand it.
    std::string Run(const char* pattern, int recurse = 0, RequestRoutine routine = Visit, int* result = nullptr) {
        g_visited.clear();
        MatchRequest r{};
        RequestSetPattern(&r, pattern);
        r.recurse = recurse;
        r.routine = routine;
        int got = ApplyToMatching(pattern[0] == '@' ? nullptr : LayerFirstNode(1), &r);
        if (result) *result = got;
        EXPECT_STREQ(r.pattern, pattern);  // the pattern is put back after every split
        return g_visited;
    }
};

TEST_F(MatchTest, PatternTable) {
    struct Case {
        const char* pattern;
        int recurse;
        const char* visited;
    } cases[] = {
        {"*", 0, "a b c bb ab b n"},  // the container shields its child
        {"*", 1, "a b c bb ab b n k"},
        {"a", 0, "a b c bb"},  // exact: ab is not reached
        {"ab", 0, "ab b"},
        {"a/b", 0, "b c b"},  // children b of every top-level node beginning with a
        {"a/b*", 0, "b c bb b"},
        {"ab/*", 0, "b"},
        {"@al", 0, "ab b"},
        {"@al*", 0, "ab b n"},
        {"@al/b", 0, "b"},
        {"@al*/b", 0, "b"},
        {"@a", 0, ""},
        {"zz", 0, ""},
        {"n/k", 0, "k"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.pattern, c.recurse), c.visited) << c.pattern << " " << c.recurse;
}

TEST_F(MatchTest, ResultsAndEarlyStop) {
    int result = -1;
    Run("zz/b", 0, Visit, &result);
    EXPECT_EQ(result, 1);  // several levels matching no head
    Run("zz", 0, Visit, &result);
    EXPECT_EQ(result, 0);
    // Without a first node only an alias pattern finds anything.
    MatchRequest plain{};
    RequestSetPattern(&plain, "*");
    plain.routine = Visit;
    g_visited.clear();
    EXPECT_EQ(ApplyToMatching(nullptr, &plain), 0);
    EXPECT_EQ(g_visited, "");
    Run("@al", 0, Visit, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Run("*", 0, VisitOnceThenStop), "a");

    EXPECT_EQ(SceneRotate("zz", 1, 0, "0", "0", "0", "", "", nullptr), 0);
    EXPECT_EQ(SceneMove("zz", 1, 0, "0", "0", "0", "", "", nullptr), 1);
    EXPECT_EQ(SceneRotate("a", 1, 0, "0", "0", "0", "", "", nullptr), 1);
    EXPECT_EQ(SceneMove("", 1, 0, "0", "0", "0", "", "", nullptr), 0);
    EXPECT_EQ(SceneShake("a", 1, 0, 0, 0, 1001, "", "", nullptr), 0);
}

TEST_F(MatchTest, DeletingSiblingsAndThroughAliases) {
    CreateNodeByPath(1, "a/bb")->locked = 1;
    // a/b* matches a/b and a/bb: the locked one comes last and decides the result.
    EXPECT_EQ(SceneDelete("a/b*", 1), 1);
    MatchRequest r{};
    RequestSetPattern(&r, "b*");
    r.routine = ApplyDelete;
    r.layerId = 1;
    EXPECT_EQ(ApplyToMatchingLevel(FindNodeByPath(LayerFirstNode(1), "a")->firstChild, &r), 0);
    EXPECT_NE(FindNodeByPath(LayerFirstNode(1), "a/bb"), nullptr);
    FindNodeByPath(LayerFirstNode(1), "a/bb")->locked = 0;

    // Deleting through an alias pattern restarts the walk after each deletion: no freed entry is visited.
    EXPECT_EQ(SceneDelete("@al*", 1), 1);
    EXPECT_EQ(FindNodeByPath(LayerFirstNode(1), "ab"), nullptr);
    EXPECT_EQ(FindNodeByPath(LayerFirstNode(1), "n"), nullptr);
    EXPECT_EQ(hv::test::ListOrder(), "a bb");
}

TEST_F(MatchTest, AliasPassLeavesChildrenAliasesAlone) {
    ASSERT_EQ(SceneSetAlias("inner", 1, "ab/b"), 1);
    ASSERT_EQ(SceneSetAlias("al", 1, "a"), 1);  // moves al from ab to a
    EXPECT_STREQ(FindNodeByPath(LayerFirstNode(1), "ab")->alias, "");
    EXPECT_STREQ(FindNodeByPath(LayerFirstNode(1), "a")->alias, "al");
    EXPECT_STREQ(FindNodeByPath(LayerFirstNode(1), "ab/b")->alias, "inner");
    EXPECT_STREQ(FindNodeByPath(LayerFirstNode(1), "a/b")->alias, "");  // set on a only, never on its children
    const std::string tooLong(128, 'q');
    EXPECT_EQ(SceneSetAlias(tooLong.c_str(), 1, "a"), 0);
    EXPECT_STREQ(FindNodeByPath(LayerFirstNode(1), "a")->alias, "al");
    EXPECT_EQ(SceneDelete(tooLong.c_str(), 1), 0);  // a pattern longer than its field is refused, not cut
}

TEST_F(MatchTest, FocusWordsAndShadeCodes) {
    SceneNode* a = FindNodeByPath(LayerFirstNode(1), "a");
    SceneNode* ab = FindNodeByPath(LayerFirstNode(1), "ab");
    EXPECT_EQ(SceneSetNextFocus("a", "upward", "ab", 1), 1);
    EXPECT_EQ(a->focusUp, ab);
    EXPECT_EQ(SceneSetNextFocus("a", "Right", "ab", 1), 1);
    EXPECT_EQ(a->focusRight, ab);
    EXPECT_EQ(SceneSetNextFocus("a", "RIG", "ab", 1), 0);
    EXPECT_EQ(SceneSetNextFocus("a", "up", "none", 1), 0);
    // A dead neighbour is dropped.
    EXPECT_EQ(SceneDelete("ab", 1), 1);
    EXPECT_EQ(a->focusUp, nullptr);

    EXPECT_EQ(ShadeWordCode("zz"), 2 * 0x5A);
    EXPECT_EQ(ShadeWordCode("ZZ"), 2 * 0x3A);
    EXPECT_EQ(ShadeWordCode("YY"), 2 * 0x59);
    EXPECT_EQ(SceneSetShade("a", 1, ""), 0);
}

}  // namespace

// Position words of the creation commands, by table.
#include <string>

#include "core/threads.h"
#include "scene_test_support.h"

using namespace hv;
using hv::test::MakePlane;

namespace {

class PositionTest : public hv::test::SceneTest {};

struct PositionCase {
    const char* x;
    const char* y;
    int ok;
    int32_t posX, posY;
};

// Parses each case on the node from its start position; returns the failures as text.
std::string RunCases(SceneNode* node, int32_t startX, int32_t startY, const PositionCase* cases, size_t count) {
    std::string failures;
    LockAcquire(SceneLock);
    for (size_t i = 0; i < count; ++i) {
        const PositionCase& c = cases[i];
        node->posX = startX;
        node->posY = startY;
        const int ok = NodeParsePosition(c.x, c.y, node);
        if (ok != c.ok || (ok && (node->posX != c.posX || node->posY != c.posY))) {
            failures += std::string("[") + c.x + "|" + c.y + "] gave " + std::to_string(ok) + " " +
                        std::to_string(node->posX) + "," + std::to_string(node->posY) + "\n";
        }
    }
    LockRelease(SceneLock);
    return failures;
}

TEST_F(PositionTest, WordsAndFormsUnderTheScreen) {
    SceneNode* node = MakePlane("n", 0, 0, 100, 40, 0xFFFFFF);  // N 100, H 40; R is the screen
    ASSERT_NE(node, nullptr);
    const PositionCase cases[] = {
        {"100", "-7", 1, 100, -7},
        {"@-20", "@15", 1, -20, 15},
        {"@50%", "@50%", 1, 400, 300},
        {"@29%", "@29%", 1, 231, 174},
        {"@10P", "@3p", 1, 10, 3},
        {"@", "@", 1, 0, 0},
        {"@abc", "0", 1, 0, 0},
        {"#0P", "#0P", 1, 350, 280},
        {"#25%", "#", 1, 550, 0},
        {"#12", "0", 1, 0, 0},
        {"CENTER", "MIDDLE", 1, 350, 280},
        {"center ", "Middle\tx", 1, 350, 280},
        {"INLEFT", "INTOP", 1, 0, 0},
        {"INRIGHT", "INBOTTOM", 1, 700, 560},
        {"INHERIT", "INHERIT", 1, 350, 280},
        {"OUTLEFT", "OUTTOP", 1, -100, -40},
        {"OUTRIGHT", "OUTBOTTOM", 1, 900, 640},
        {"ONLEFT", "ONTOP", 1, -50, -20},
        {"ONRIGHT", "ONBOTTOM", 1, 750, 580},
        {"CENTERX", "0", 0, 0, 0},
        {"MIDDLE", "0", 0, 0, 0},
        {"", "0", 0, 0, 0},
        {"0", "CENTER", 0, 0, 0},
        {"99999999999", "0", 1, INT32_MAX, 0},
    };
    EXPECT_EQ(RunCases(node, 0, 0, cases, std::size(cases)), "");
    // A failing y string leaves the x already placed; an overlong string fails at once.
    LockAcquire(SceneLock);
    node->posX = 0;
    EXPECT_EQ(NodeParsePosition("5", "nowhere", node), 0);
    EXPECT_EQ(node->posX, 5);
    EXPECT_EQ(NodeParsePosition(std::string(512, '1').c_str(), "0", node), 0);
    EXPECT_EQ(NodeParsePosition(std::string(511, '0').c_str(), "0", node), 1);
    LockRelease(SceneLock);
}

TEST_F(PositionTest, UnderAnImageParentThatInherits) {
    SceneNode* parent = MakePlane("p", 50, 60, 200, 100, 0xFFFFFF);
    SceneNode* node = MakePlane("p/c", 0, 0, 100, 40, 0xFFFFFF);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parentOffsetX, 50);
    EXPECT_EQ(node->parentOffsetY, 60);
    // The node starts at the parent's position; R is the parent's image at the parent's position.
    const PositionCase cases[] = {
        {"100", "0", 1, 150, 60},           {"@-20", "@5", 1, 30, 65},
        {"INLEFT", "INTOP", 1, 50, 60},     {"INRIGHT", "INBOTTOM", 1, 100, 60},
        {"INHERIT", "INHERIT", 1, 100, 90}, {"OUTRIGHT", "OUTBOTTOM", 1, 300, 140},
        {"@10P", "@50%", 1, 60, 360},
    };
    EXPECT_EQ(RunCases(node, 50, 60, cases, std::size(cases)), "");
}

TEST_F(PositionTest, CentredFormNeedsASprite) {
    LockAcquire(SceneLock);
    SceneNode* node = CreateNodeByPath(1, "bare");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NodeParsePosition("#0P", "0", node), 0);
    // Without a sprite the size is that of the node's area: here the screen's, which it borrows.
    EXPECT_EQ(NodeParsePosition("CENTER", "MIDDLE", node), 1);
    EXPECT_EQ(node->posX, 0);
    EXPECT_EQ(node->posY, 0);
    LockRelease(SceneLock);
}

}  // namespace

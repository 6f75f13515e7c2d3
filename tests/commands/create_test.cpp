// Creation commands run from script fixtures: the nodes they make, the statements those keep, what they draw, and
// what they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "host/host.h"

namespace {

using hv::test::Bmp;
using hv::test::Nodes;
using hv::test::PresentedPixel;
using hv::test::RunChapter;
using Log = std::vector<std::string>;

// 4 x 4: red in the left half, blue in the right half, with a green pixel at (1, 1).
uint32_t Quarter(int x, int y) {
    if (x == 1 && y == 1) return 0x00FF00;
    return x < 2 ? 0xFF0000 : 0x0000FF;
}

uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// Runs the body, looks at the nodes while the chapter stands in its last wait, then lets it end.
Log NodesOf(const std::string& body, std::map<std::string, std::string> files = {}, const std::string& more = "") {
    files["main.txt"] = hv::test::Chapter(body + "\nWait(1000);\n", more);
    EXPECT_EQ(hv::test::StartMain(files), 1);
    host::SleepMs(500);
    Log nodes = Nodes();
    hv::test::FinishMain();
    return nodes;
}

TEST(CreateCommands, ColourPlanesAreDrawnByZOrder) {
    RunChapter(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #000040);\n"
        "CreateColor(\"red\", 5, 100, 100, 200, 100, #FF0000);\n"
        "CreateColor(\"green\", 3, 150, 150, 200, 100, #00FF00);\n"
        "Wait(50);\n");
    EXPECT_EQ(Rgb(PresentedPixel(10, 10)), 0x000040u);
    EXPECT_EQ(Rgb(PresentedPixel(120, 120)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(320, 220)), 0x00FF00u);
    EXPECT_EQ(Rgb(PresentedPixel(200, 170)), 0xFF0000u);  // red lies above green
    EXPECT_EQ(Rgb(PresentedPixel(299, 199)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(349, 249)), 0x00FF00u);
    EXPECT_EQ(Rgb(PresentedPixel(350, 250)), 0x000040u);
}

// Position words measure the node by its own picture: a 100 x 50 plane at CENTER and INBOTTOM stands at (350, 550);
// "#" forms centre a node on the screen.
TEST(CreateCommands, PositionWordsPlaceNodesByTheirPicture) {
    RunChapter(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #000040);\n"
        "CreateColor(\"a\", 2, CENTER, INBOTTOM, 100, 50, #FF0000);\n"
        "CreateColor(\"b\", 2, #-100P, MIDDLE, 40, 20, #00FF00);\n"
        "Wait(50);\n");
    EXPECT_EQ(Rgb(PresentedPixel(350, 550)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(449, 599)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(349, 550)), 0x000040u);
    EXPECT_EQ(Rgb(PresentedPixel(350, 549)), 0x000040u);
    EXPECT_EQ(Rgb(PresentedPixel(280, 290)), 0x00FF00u);  // x 400 - 100 - 20, y 300 - 10
    EXPECT_EQ(Rgb(PresentedPixel(279, 290)), 0x000040u);
    EXPECT_EQ(Rgb(PresentedPixel(280, 289)), 0x000040u);
}

TEST(CreateCommands, NodesKeepTheirRebuiltStatement) {
    Log nodes = NodesOf(
        "$w = 200;\n"
        "CreateColor( \"red\" , 5, 100, 100, $w, 100, #FF0000);\n"
        "CreateName(\"group\");\n"
        "CreateWindow(\"group/win\", 2, 10, 20, 300, 200, TRUE);\n"
        "CreateCamera(\"cam\", 0, 0, 500);\n"
        "LoadColor(\"lc\", 8, 8, #FF00FF);\n");
    EXPECT_EQ(nodes, (Log{"red by  CreateColor(\"red\",5,100,100,200,100,#FF0000);", "group by  CreateName(\"group\");",
                          "group/win by  CreateWindow(\"group/win\",2,10,20,300,200,TRUE);",
                          "cam by  CreateCamera(\"cam\",0,0,500);", "lc by  LoadColor(\"lc\",8,8,#FF00FF);"}));
}

TEST(CreateCommands, RequirementsNotMetCreateNothing) {
    Log nodes = NodesOf(
        "CreateColor(\"w\", 0, 0, 0, AUTO, 50, #FF0000);\n"
        "CreateColor(\"c\", 0, 0, 0, 10, 50);\n"
        "CreateColor(\"\", 0, 0, 0, 10, 10, #FF0000);\n"
        "CreateColor(\"pos\", 0, fail, 0, 10, 10, #FF0000);\n"  // the creator refuses: the sprite is freed once
        "CreateColor(\"huge\", 0, 0, 0, 99999999999, 99999999999, #FF0000);\n"
        "CreateTexture(\"t\", 0, 0, 0, \"missing.bmp\");\n"
        "CreateAnimation(\"a\", 0, 0, 0, \"missing.bmp\");\n"
        "CreateClipTexture(\"clip\", 0, 0, 0, 1, 0, 4, 4, \"img.bmp\");\n"  // one pixel beyond the right edge
        "CreateClipTexture(\"clip2\", 0, 0, 0, 0, 0, 0, 4, \"img.bmp\");\n"
        "CreateClipTexture(\"clip3\", 0, 0, 0, 0, -1, 2, 2, \"img.bmp\");\n"
        "LoadClipImage(\"lclip\", 0, 0, 5, 4, \"img.bmp\");\n"
        "LoadImage(\"li\", \"missing.bmp\");\n"
        "CreateCamera(\"cam\", 0, 0, z);\n"
        "CreateWindow(\"win\", 0, 0, 0, 10, x, TRUE);\n"
        "CreateProcess(\"p\", 0, 0, 0, \"nosuch\");\n"
        "CreateProcess(\"p2\", 0, 0, 0, \"main\");\n"  // a chapter is no process block
        "LoadHVT(\"anything\");\n",
        {{"img.bmp", Bmp(4, 4, Quarter)}});
    EXPECT_EQ(nodes, Log{});
}

TEST(CreateCommands, ImagesFromFilesHeldImagesAndClips) {
    RunChapter(
        "CreateTexture(\"t\", 1, 10, 10, \"img.bmp\");\n"
        "CreateClipTexture(\"clip\", 1, 100, 100, 1, 1, 3, 3, \"img.bmp\");\n"  // ends exactly at the edge
        "LoadImage(\"held\", \"img.bmp\");\n"
        "CreateTexture(\"t2\", 1, 200, 200, \"held\");\n"  // no such file: the Load node's image
        "Delete(\"t2\");\n"
        "CreateTexture(\"t3\", 1, 300, 300, \"held\");\n"  // the image stayed with the Load node
        "LoadColor(\"lc\", 4, 4, #FF00FF);\n"
        "CreateMask(\"m\", 1, 400, 400, \"lc\", TRUE);\n"
        "CreateTexture(\"t4\", 1, 500, 500, \"lc\");\n"
        "CreateAnimation(\"anim\", 1, 600, 10, \"img.bmp\");\n"
        "LoadClipImage(\"lci\", 1, 1, 2, 2, \"img.bmp\");\n"
        "CreateTexture(\"t5\", 1, 700, 10, \"lci\");\n"
        "Wait(50);\n",
        "", {{"img.bmp", Bmp(4, 4, Quarter)}});
    EXPECT_EQ(Rgb(PresentedPixel(10, 10)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(11, 11)), 0x00FF00u);
    EXPECT_EQ(Rgb(PresentedPixel(13, 13)), 0x0000FFu);
    EXPECT_EQ(Rgb(PresentedPixel(14, 14)), 0u);
    EXPECT_EQ(Rgb(PresentedPixel(100, 100)), 0x00FF00u);  // the clip starts at the source's (1, 1)
    EXPECT_EQ(Rgb(PresentedPixel(101, 100)), 0x0000FFu);
    EXPECT_EQ(Rgb(PresentedPixel(103, 100)), 0u);
    EXPECT_EQ(Rgb(PresentedPixel(200, 200)), 0u);
    EXPECT_EQ(Rgb(PresentedPixel(301, 301)), 0x00FF00u);
    EXPECT_EQ(Rgb(PresentedPixel(503, 503)), 0xFF00FFu);
    EXPECT_EQ(Rgb(PresentedPixel(600, 10)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(603, 10)), 0x0000FFu);
    EXPECT_EQ(Rgb(PresentedPixel(700, 10)), 0x00FF00u);  // the held clip starts at the source's (1, 1)
    EXPECT_EQ(Rgb(PresentedPixel(701, 11)), 0x0000FFu);
    EXPECT_EQ(Rgb(PresentedPixel(702, 10)), 0u);
}

TEST(CreateCommands, FrameBordersTheImageAndStandsEightPixelsUpAndLeft) {
    RunChapter("CreateFrame(\"f\", 1, 100, 100, \"#FFFFFF\", \"img.bmp\");\nWait(50);\n", "",
               {{"img.bmp", Bmp(4, 4, Quarter)}});
    // The node is the image with 8 pixels of border on each side, placed 8 pixels up and to the left, so the image
    // itself stands where it was asked to.
    EXPECT_EQ(Rgb(PresentedPixel(100, 100)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(101, 101)), 0x00FF00u);
    EXPECT_EQ(Rgb(PresentedPixel(103, 103)), 0x0000FFu);
    EXPECT_NE(Rgb(PresentedPixel(97, 97)), 0u);  // the soft white border around it
    EXPECT_NE(Rgb(PresentedPixel(106, 101)), 0u);
    EXPECT_EQ(Rgb(PresentedPixel(91, 100)), 0u);  // outside the node
    EXPECT_EQ(Rgb(PresentedPixel(112, 100)), 0u);
}

TEST(CreateCommands, DeleteByPattern) {
    Log nodes = NodesOf(
        "CreateName(\"a1\");\nCreateName(\"a2\");\nCreateName(\"b\");\nCreateName(\"b/a3\");\n"
        "Delete(\"a*\");\nDelete(\"\");\n");
    EXPECT_EQ(nodes, (Log{"b by  CreateName(\"b\");", "b/a3 by  CreateName(\"b/a3\");"}));
}

TEST(CreateCommands, ProcessNodesRunOneThreadPerBlock) {
    // The cut parks at its entry before its first statement; a second process node on the same block deletes the
    // first, whose thread ends, before the block starts again.
    Log nodes = NodesOf(
        // A refused node: the thread made for it ends, and the block can be started again.
        "CreateProcess(\"p0\", 0, fail, 0, \"worker\");\n"
        "CreateProcess(\"p1\", 0, 0, 0, \"worker\");\n$first = 1;\n"
        "CreateProcess(\"p2\", 0, 0, 0, \"worker\");\n$second = 1;\n",
        {}, "cut worker {\n$ran = 1;\n}\n");
    EXPECT_EQ(nodes, Log{"p2 by  CreateProcess(\"p2\",0,0,0,\"worker\");"});
    EXPECT_EQ(hv::test::Number("$first"), 1);
    EXPECT_EQ(hv::test::Number("$second"), 1);
    EXPECT_EQ(hv::test::Number("$ran"), -12345);  // parked at its entry: nothing of it ran
}

}  // namespace

namespace {

TEST(CreateCommands, EffectNodesFilterThePictureBelowThem) {
    Log nodes = NodesOf(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #FF0000);\n"
        "CreateEffect(\"fx\", 5, 100, 100, 50, 40, \"NegaPosi\");\n"
        "CreateEffect(\"bad\", 5, 0, 0, 50, 40, \"Negaposi\");\n"
        "CreateEffect(\"bad2\", 5, 0, 0, w, 40, \"NegaPosi\");\n"
        "DrawEffect(\"back\", 100, \"Sepia\", 0, 1000, \"\");\n"  // a filter needs a size: nothing changes
        "Wait(50);\n");
    EXPECT_EQ(nodes, (Log{"back by  CreateColor(\"back\",1,0,0,800,600,#FF0000);",
                          "fx by  CreateEffect(\"fx\",5,100,100,50,40,\"NegaPosi\");"}));
    RunChapter(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #FF0000);\n"
        "CreateEffect(\"fx\", 5, 100, 100, 50, 40, \"Monochrome\");\n"
        "Wait(50);\n");
    EXPECT_EQ(Rgb(PresentedPixel(100, 100)), 0x1B1B1Bu);
    EXPECT_EQ(Rgb(PresentedPixel(149, 139)), 0x1B1B1Bu);
    EXPECT_EQ(Rgb(PresentedPixel(150, 139)), 0xFF0000u);
    EXPECT_EQ(Rgb(PresentedPixel(99, 100)), 0xFF0000u);
}

}  // namespace

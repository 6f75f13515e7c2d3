// The button commands: CreateChoice makes a button with its four hidden state children, SetNextFocus links focus
// neighbours by a direction word, Disable makes nodes transparent and redraws where they stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "scene/scene_node.h"
#include "script/script_thread.h"

namespace hv::test {
namespace {

using Log = std::vector<std::string>;

// Drops the alpha byte so colour checks hold whatever alpha the frame carries: 0xFF000040 compares
// as 0x000040.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFFu; }

// Runs `body` and calls `look` while the game's layer still stands, with the scene lock held.
template <typename Look>
void WhileRunning(const std::string& body, Look look) {
    // The body must keep the chapter from ending by itself, as the callers do with a select whose
    // only case never comes. A body that ran out within the 300 ms would take its layer with it
    // and leave `look` nothing to inspect.
    ASSERT_EQ(StartMain({{"main.txt", Chapter(body)}}), 1);
    host::SleepMs(300);
    {
        // `look` gets raw node pointers, which may be used only while this lock is held, so it
        // must not store them for later. The inner block ends the lock before FinishMain winds the
        // script up.
        ScopedLock lock(SceneLock);
        const ScriptContext& game = GetScriptSystem().game;
        ASSERT_NE(game.layerId, -1);
        look(LayerFirstNode(game.layerId));
    }
    FinishMain(true);
}

TEST(ButtonCommands, CreateChoiceMakesAButtonWithFourHiddenStateChildren) {
    EXPECT_EQ(StartMain({{"main.txt",
                          Chapter("CreateChoice(\"b\");\nCreateChoice(\"\");\nselect {\n case never: { }\n}\n")}}),
              1);
    host::SleepMs(300);
    const std::string made = " by  CreateChoice(\"b\");";
    // Five entries mean that CreateChoice with an empty name added nothing. The children come
    // after their parent and carry the statement that made the button, since no statement of their
    // own exists.
    EXPECT_EQ(Nodes(), (Log{"b" + made, "b/MouseUsual" + made, "b/MouseOver" + made, "b/MouseLeave" + made,
                            "b/MouseClick" + made}));
    FinishMain(true);

    WhileRunning("CreateChoice(\"b\");\nselect {\n case never: { }\n}\n", [](SceneNode* first) {
        SceneNode* b = FindNodeByPath(first, "b");
        ASSERT_NE(b, nullptr);
        // Only the container is marked as a choice; the four state children are checked below to
        // have the mark clear.
        EXPECT_EQ(b->choice, 1);
        EXPECT_EQ(b->hidden, 0);
        EXPECT_EQ(b->inherit, 0);  // a container: its children are placed on the screen, not relative to it
        for (const char* state : {"b/MouseUsual", "b/MouseOver", "b/MouseLeave", "b/MouseClick"}) {
            SceneNode* s = FindNodeByPath(first, state);
            ASSERT_NE(s, nullptr) << state;
            EXPECT_EQ(s->hidden, 1) << state;
            EXPECT_EQ(s->drawSlot, NodeStateHidden) << state;
            EXPECT_EQ(s->inherit, 0) << state;
            EXPECT_EQ(s->choice, 0) << state;
        }
    });
}

TEST(ButtonCommands, SetNextFocusLinksByTheFirstLettersOfTheDirection) {
    const std::string body =
        "CreateColor(\"a\", 1, 0, 0, 8, 8, #FFFFFF);\nCreateColor(\"b\", 1, 0, 0, 8, 8, #FFFFFF);\n"
        "CreateColor(\"c\", 1, 0, 0, 8, 8, #FFFFFF);\n"
        "SetNextFocus(\"a\", \"b\", up);\n"        // any case
        "SetNextFocus(\"a\", \"c\", DOWNWARD);\n"  // only the word's first letters count
        "SetNextFocus(\"a\", \"b\", Left);\n"
        "SetNextFocus(\"a\", \"c\", RIGHT);\n"
        "SetNextFocus(\"b\", \"a\", NORTH);\n"  // no direction
        "SetNextFocus(\"b\", \"none\", UP);\n"  // no such target
        "SetNextFocus(\"c\", \"a\", U);\n"      // too short for UP
        "SetNextFocus(\"\", \"a\", UP);\n"
        "select {\n case never: { }\n}\n";
    WhileRunning(body, [](SceneNode* first) {
        SceneNode* a = FindNodeByPath(first, "a");
        SceneNode* b = FindNodeByPath(first, "b");
        SceneNode* c = FindNodeByPath(first, "c");
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(a->focusUp, b);
        EXPECT_EQ(a->focusDown, c);
        EXPECT_EQ(a->focusLeft, b);
        EXPECT_EQ(a->focusRight, c);
        // A link runs one way: b is a's neighbour above and to the left, yet gets no link back to
        // a. The unknown word NORTH and the missing target must leave its slots null as well.
        EXPECT_TRUE(!b->focusUp && !b->focusDown && !b->focusLeft && !b->focusRight);
        EXPECT_TRUE(!c->focusUp && !c->focusDown && !c->focusLeft && !c->focusRight);
    });
}

TEST(ButtonCommands, DisableMakesNodesTransparentAndRedrawsWhereTheyStood) {
    RunChapter(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #000040);\n"
        "CreateColor(\"red\", 5, 100, 100, 200, 100, #FF0000);\n"
        "CreateColor(\"green\", 5, 400, 100, 200, 100, #00FF00);\n"
        "CreateName(\"group\");\n"
        "Wait(50);\n"
        "Disable(\"red\");\n"
        "Disable(\"group\");\n"  // nothing to make transparent
        "Disable(\"\");\n"
        "Wait(50);\n");
    // This point lies inside the red plane, which covers x 100 to 299 and y 100 to 199, so the
    // backdrop must have been drawn again there.
    EXPECT_EQ(Rgb(PresentedPixel(150, 150)), 0x000040u);
    // The plane's last pixel, 100 + 200 - 1 across and 100 + 100 - 1 down, shows that the redraw
    // reaches the far corner.
    EXPECT_EQ(Rgb(PresentedPixel(299, 199)), 0x000040u);
    EXPECT_EQ(Rgb(PresentedPixel(450, 150)), 0x00FF00u);
}

TEST(ButtonCommands, DisableErasesATextStillTypingAndLeavesAFinishedOneShown) {
    // The 200 ms wait lets the single letter finish while the long message is still typing, so the
    // two Disable calls meet one text in each state. Shortening the message or lengthening the
    // wait could make both finished and lose the first case.
    WhileRunning(
        "CreateText(\"typing\", 5, 0, 0, 400, 100, \"A message long enough to be typing still\");\n"
        "CreateText(\"done\", 5, 0, 200, 400, 100, \"B\");\n"
        "Wait(200);\nDisable(\"typing\");\nDisable(\"done\");\n"
        "select {\n case never: { }\n}\n",
        [](SceneNode* first) {
            SceneNode* typing = FindNodeByPath(first, "typing");
            SceneNode* done = FindNodeByPath(first, "done");
            ASSERT_TRUE(typing && done);
            EXPECT_EQ(typing->drawSlot, NodeStateErase);
            EXPECT_NE(done->drawSlot, NodeStateErase);
            ASSERT_NE(done->sprite, nullptr);
            EXPECT_EQ(done->sprite->opacity, 0);  // not typing: made transparent instead
        });
}

// The mouse as the window delivers it, through the main queue to the window procedures.
void Deliver(host::InputType type, int x, int y, int button = 0, unsigned buttons = 0) {
    host::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    e.buttons = buttons;
    // Injecting alone does not reach the window procedures; the loop below has to drain the main
    // queue, on the calling thread, before the event takes effect.
    host::InjectInput(e);
    host::MainMessage m;
    // Runs until no message is left, so an event that yields more than one message is handled
    // whole before Deliver returns.
    while (host::TakeMainMessage(&m, 0)) {
        ScopedLock lock(WindowProcLock);
        DispatchMainMessage(m);
    }
}

TEST(ButtonCommands, TheOverLookStartsItsProcessOnEnterAndRewindsItOnLeave) {
    // $runs is set before anything else because a variable that was never set reads as -12345 in
    // these tests, not as 0. The plane under MouseUsual gives the mouse something to hit, x 100 to
    // 147 and y 100 to 119, while the process hangs under MouseOver.
    ASSERT_EQ(StartMain({{"main.txt", Chapter("$runs = 0;\nCreateChoice(\"b\");\n"
                                              "CreateColor(\"b/MouseUsual/look\", 1, 100, 100, 48, 20, #808080);\n"
                                              "CreateProcess(\"b/MouseOver/glow\", 0, 0, 0, \"glow\");\n"
                                              "select {\n case b: { debugmessage clicked }\n}\n",
                                              "cut glow {\n$runs += 1;\n}\n")}}),
              1);
    host::SleepMs(200);
    EXPECT_EQ(Number("$runs"), 0);  // parked at its entry
    // (110, 110) is inside the plane and (10, 10) outside it, so the moves alternate between enter
    // and leave. The sleep after each gives the script's threads time to react.
    Deliver(host::InputType::MouseMove, 110, 110);
    host::SleepMs(200);
    EXPECT_EQ(Number("$runs"), 1);
    Deliver(host::InputType::MouseMove, 10, 10);  // leave: rewound and parked again
    host::SleepMs(200);
    Deliver(host::InputType::MouseMove, 110, 110);
    host::SleepMs(200);
    // A process left at its end instead of being rewound would keep the count at 1.
    EXPECT_EQ(Number("$runs"), 2);
    // Press and release both fall on the button to make one click. The last argument is the set of
    // buttons held after the event: 1 while down, 0 once released.
    Deliver(host::InputType::ButtonDown, 110, 110, host::kButtonLeft, 1);
    host::SleepMs(100);
    Deliver(host::InputType::ButtonUp, 110, 110, host::kButtonLeft, 0);
    // No forced end is asked for here: the click satisfies `case b`, which prints its message and
    // lets the chapter run out.
    ScriptResult r = FinishMain();
    EXPECT_EQ(r.messages, "clicked\n");
    Deliver(host::InputType::MouseMove, 0, 0);
}

}  // namespace
}  // namespace hv::test

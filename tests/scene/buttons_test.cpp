// Buttons: the hit test of the usual look's images, the states a button passes through with their looks and cursor
// shapes, and focus input that moves the mouse onto a neighbour.
#include <string>
#include <vector>

#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "platform/cursor.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "render/sprite.h"
#include "scene/buttons.h"
#include "scene/scene_links.h"
#include "scene/scrollbars.h"
#include "scene_test_support.h"

namespace hv::test {
namespace {

constexpr uint32_t kGrey = 0x808080, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Drains the main queue as the main thread would, so warps reach the cached mouse.
void PumpMain() {
    host::MainMessage m;
    while (host::TakeMainMessage(&m, 0)) {
        ScopedLock lock(WindowProcLock);
        DispatchMainMessage(m);
    }
}

class Buttons : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        InitCursorState(&g_cursor);
        host::detail::SetCachedFocus(true);
        LockAcquire(SceneLock);
        Scene().focusedButton = nullptr;
        LockRelease(SceneLock);
    }
    void TearDown() override {
        host::detail::SetCachedFocus(true);
        PumpMain();
        SceneTest::TearDown();
    }

    // A button as the choice command makes it: a container with four hidden state children that do not pass requests
    // on; `states` names the children to make.
    void MakeButton(const std::string& name,
                    const std::vector<const char*>& states = {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"}) {
        ASSERT_EQ(SceneCreateName("CreateChoice();", 1, "", name.c_str()), 1);
        for (const char* s : states) {
            std::string child = name + "/" + s;
            ASSERT_EQ(SceneCreateName("CreateChoice();", 1, "", child.c_str()), 1);
            SceneHideNodes(child.c_str(), 1);
            SceneSetInherit(child.c_str(), 1, 0);
        }
    }
    // One look element per state child: grey usual, red over, green leave, blue click, all at (x, y) w x h.
    void MakeLooks(const std::string& name, int x, int y, int w, int h) {
        const std::pair<const char*, uint32_t> looks[] = {
            {"MouseUsual", kGrey}, {"MouseOver", kRed}, {"MouseLeave", kGreen}, {"MouseClick", kBlue}};
        for (auto [state, rgb] : looks) {
            std::string path = name + "/" + state + "/img";
            LockAcquire(SceneLock);
            SceneNode* parent = FindNodeByPath(LayerFirstNode(1), (name + "/" + state).c_str());
            LockRelease(SceneLock);
            if (!parent) continue;
            ASSERT_NE(MakePlane(path.c_str(), x, y, w, h, rgb), nullptr) << path;
        }
    }
    SceneNode* Node(const std::string& path) {
        ScopedLock lock(SceneLock);
        return FindNodeByPath(LayerFirstNode(1), path.c_str());
    }
    // One pass of the choice loop over the button, as a case does.
    int Update(const std::string& path, int x, int y, bool pressed) {
        ScopedLock lock(SceneLock);
        SceneNode* node = FindNodeByPath(LayerFirstNode(1), path.c_str());
        if (!node) return -1;
        MatchRequest r{};
        r.x = x;
        r.y = y;
        r.flag = pressed ? 1 : 0;
        r.routine = ButtonUpdate;
        return ButtonUpdate(node, &r);
    }
    int32_t State(const std::string& path) { return Node(path)->buttonState; }
    // The look of one element: "shown 255", "hidden 0", "fading 255>0".
    std::string Look(const std::string& path) {
        ScopedLock lock(SceneLock);
        SceneNode* n = FindNodeByPath(LayerFirstNode(1), path.c_str());
        if (!n || !n->sprite) return "none";
        std::string s = n->drawSlot == NodeStateHidden ? "hidden " : n->drawSlot == NodeDrawSprite ? "shown " : "? ";
        s += std::to_string(n->sprite->opacity);
        if (n->fadeSlot == FadeStep) s += ">" + std::to_string(n->fade.targetOpacity);
        return s;
    }
};

TEST_F(Buttons, EnterPressReleaseIsOneClickWithItsLooks) {
    MakeButton("b");
    MakeLooks("b", 100, 100, 48, 20);
    // Hidden looks stay hidden until a look change shows them.
    ASSERT_EQ(SceneHideNodes("b/MouseOver/img", 1), 0);

    EXPECT_EQ(Update("b", 120, 110, false), 0);
    EXPECT_EQ(State("b"), kButtonMouseOver);
    EXPECT_EQ(Look("b/MouseUsual/img"), "shown 255>0");  // fades out in 150 ms
    EXPECT_EQ(Look("b/MouseOver/img"), "shown 255");
    EXPECT_EQ(Look("b/MouseLeave/img"), "shown 0");
    EXPECT_EQ(Look("b/MouseClick/img"), "shown 0");
    EXPECT_EQ(g_cursor.cursorId.load(), kCursorHand);
    EXPECT_EQ(Scene().focusedButton, Node("b"));
    EXPECT_EQ(Node("b")->buttonActive + Node("b/MouseUsual")->buttonActive + Node("b/MouseUsual/img")->buttonActive, 3);

    EXPECT_EQ(Update("b", 120, 110, true), 0);
    EXPECT_EQ(State("b"), kButtonPressed);
    EXPECT_EQ(Look("b/MouseUsual/img"), "shown 0");
    EXPECT_EQ(Look("b/MouseOver/img"), "hidden 0");
    EXPECT_EQ(Look("b/MouseLeave/img"), "hidden 0");
    EXPECT_EQ(Look("b/MouseClick/img"), "shown 255");

    EXPECT_EQ(Update("b", 121, 111, false), 1);  // released on it: the click
    EXPECT_EQ(State("b"), kButtonClicked);
    EXPECT_EQ(Look("b/MouseUsual/img"), "shown 255");
    EXPECT_EQ(Look("b/MouseOver/img"), "shown 0");
    EXPECT_EQ(Look("b/MouseClick/img"), "shown 255");  // left as it is
    EXPECT_EQ(g_cursor.cursorId.load(), kCursorArrow);

    EXPECT_EQ(Update("b", 121, 111, false), 0);  // the next pass over it enters again
    EXPECT_EQ(State("b"), kButtonMouseOver);
    EXPECT_EQ(Look("b/MouseClick/img"), "shown 0");
}

TEST_F(Buttons, LeavingShowsTheLeaveLookThenResets) {
    MakeButton("b");
    MakeLooks("b", 100, 100, 48, 20);
    Update("b", 100, 100, false);
    ASSERT_EQ(State("b"), kButtonMouseOver);

    EXPECT_EQ(Update("b", 148, 100, false), 0);  // one past the right edge
    EXPECT_EQ(State("b"), kButtonMouseLeft);
    EXPECT_EQ(Look("b/MouseUsual/img"), "shown 255");  // its fade out had not begun
    EXPECT_EQ(Look("b/MouseOver/img"), "shown 255>0");
    EXPECT_EQ(Look("b/MouseLeave/img"), "shown 0>255");
    EXPECT_EQ(g_cursor.cursorId.load(), kCursorArrow);
    EXPECT_EQ(Scene().focusedButton, Node("b"));

    // A look still fading is not hidden by the reset; a still one is.
    Update("b", 300, 300, false);
    EXPECT_EQ(State("b"), 0);
    EXPECT_EQ(Look("b/MouseOver/img"), "shown 255>0");
    EXPECT_EQ(Look("b/MouseClick/img"), "hidden 0");
    EXPECT_EQ(Scene().focusedButton, nullptr);  // reset without the button held
    EXPECT_EQ(Update("b", 300, 300, false), 0);
    EXPECT_EQ(State("b"), 0);
}

TEST_F(Buttons, TransparentPixelsAndTheBackgroundAreNoHit) {
    MakeButton("b");
    // The hit shape: an opaque plane and, beside it, a transparent one; only the first is part of the button.
    ASSERT_NE(MakePlane("b/MouseUsual/solid", 100, 100, 48, 20, kGrey), nullptr);
    ASSERT_NE(MakePlane("b/MouseUsual/clear", 148, 100, 48, 20, kGrey, 0, 0), nullptr);
    Update("b", 147, 119, false);  // the last pixel of the opaque plane
    EXPECT_EQ(State("b"), kButtonMouseOver);
    Update("b", 148, 100, false);
    EXPECT_EQ(State("b"), kButtonMouseLeft);

    Update("b", 110, 110, false);
    ASSERT_EQ(State("b"), kButtonMouseOver);
    host::detail::SetCachedFocus(false);  // the window behind another
    Update("b", 110, 110, false);
    EXPECT_EQ(State("b"), kButtonMouseLeft);
    Update("b", 110, 110, false);
    EXPECT_EQ(State("b"), 0);
}

TEST_F(Buttons, PressReleasedOutsideLeavesAtOnceWithoutAClick) {
    MakeButton("b");
    MakeLooks("b", 100, 100, 48, 20);
    Update("b", 110, 110, false);
    Update("b", 110, 110, true);
    ASSERT_EQ(State("b"), kButtonPressed);
    EXPECT_EQ(Update("b", 10, 10, true), 0);
    EXPECT_EQ(State("b"), kButtonMouseLeft);
    EXPECT_EQ(Look("b/MouseUsual/img"), "shown 255");  // at once, not over 150 ms
    EXPECT_EQ(Update("b", 110, 110, false), 0);        // back over it, released: no click
    EXPECT_EQ(State("b"), kButtonMouseOver);
    // A press that began outside is no press of the button.
    Update("b", 10, 10, true);
    Update("b", 10, 10, true);
    ASSERT_EQ(State("b"), 0);
    EXPECT_EQ(Update("b", 110, 110, true), 0);
    EXPECT_EQ(State("b"), 0);
    EXPECT_EQ(Update("b", 110, 110, false), 0);
    EXPECT_EQ(State("b"), kButtonMouseOver);
}

TEST_F(Buttons, WithoutAnOverChildTheStateStillChanges) {
    MakeButton("b", {"MouseUsual"});
    MakeLooks("b", 100, 100, 48, 20);
    Update("b", 110, 110, false);
    EXPECT_EQ(State("b"), kButtonMouseOver);
    EXPECT_EQ(Look("b/MouseUsual/img"), "shown 255");  // no look change at all
    EXPECT_EQ(g_cursor.cursorId.load(), kCursorHand);
    // Without a click child a press changes no look either, but the click still counts.
    Update("b", 110, 110, true);
    EXPECT_EQ(State("b"), kButtonPressed);
    EXPECT_EQ(Update("b", 110, 110, false), 1);
    // No state children at all: the hit test cannot run, so the button never enters.
    MakeButton("bare", {});
    EXPECT_EQ(Update("bare", 110, 110, false), 0);
    EXPECT_EQ(State("bare"), 0);
}

TEST_F(Buttons, TheFirstButtonOfAPassBecomesFocused) {
    MakeButton("a");
    MakeLooks("a", 100, 100, 48, 20);
    MakeButton("b");
    MakeLooks("b", 100, 200, 48, 20);
    Update("a", 0, 0, false);
    Update("b", 0, 0, false);
    EXPECT_EQ(Scene().focusedButton, Node("a"));
    Update("a", 0, 0, false);
    Update("b", 110, 210, false);
    EXPECT_EQ(Scene().focusedButton, Node("b"));
    ClearButtonActive(Node("b"), nullptr);
    EXPECT_EQ(Node("b")->buttonActive, 0);
    EXPECT_EQ(ClearButtonActive(nullptr, nullptr), 0);
}

// Focus input, with the buttons a and b stacked and c to the right of a.
class Focus : public Buttons {
  protected:
    void SetUp() override {
        Buttons::SetUp();
        MakeButton("a");
        MakeLooks("a", 100, 100, 48, 20);
        MakeButton("b");
        MakeLooks("b", 100, 200, 52, 21);
        MakeButton("c");
        MakeLooks("c", 300, 100, 48, 20);
        ScopedLock lock(SceneLock);
        SceneNode* a = FindNodeByPath(LayerFirstNode(1), "a/MouseUsual/img");
        SceneNode* b = FindNodeByPath(LayerFirstNode(1), "b/MouseUsual/img");
        SceneNode* c = FindNodeByPath(LayerFirstNode(1), "c/MouseUsual/img");
        a->focusDown = b;
        a->focusUp = b;
        a->focusRight = c;
        a->focusLeft = c;
        b->focusUp = a;
        c->focusLeft = a;
    }
    void MouseTo(int x, int y) {
        int wx = 0, wy = 0;
        ScreenToWindow(800, 600, x, y, &wx, &wy);
        host::detail::SetCachedMouse(wx, wy);
    }
    std::string Mouse() {
        PumpMain();
        int x = 0, y = 0;
        MouseScreenPosition(&x, &y);
        return std::to_string(x) + "," + std::to_string(y);
    }
    // One key through the focus pass over layer 1, as SendFocusInput does for each displayed layer.
    bool Key(int32_t code) {
        ScopedLock lock(SceneLock);
        MatchRequest r{};
        RequestSetPattern(&r, "*");
        r.recurse = 1;
        r.input = code;
        r.routine = ApplyFocusInput;
        ApplyToMatching(LayerFirstNode(1), &r);
        return r.routine == ReturnZero;
    }
};

TEST_F(Focus, KeysMoveTheMouseOntoTheNeighboursCentre) {
    Update("a", 0, 0, false);  // a takes part and is focused; b and c take part too
    Update("b", 0, 0, false);
    Update("c", 0, 0, false);
    struct Case {
        int32_t code;
        const char* mouse;
    } cases[] = {
        {kInputDown, "126,210"},         {kInputWheelBackward, "126,210"}, {kInputUp, "126,210"},
        {kInputWheelForward, "126,210"}, {kInputRight, "324,110"},         {kInputTab, "324,110"},
        {kInputLeft, "324,110"},
    };
    for (const Case& c : cases) {
        MouseTo(0, 0);
        EXPECT_TRUE(Key(c.code)) << c.code;
        EXPECT_EQ(Mouse(), c.mouse) << c.code;
    }
    // Paging keys and others move nothing without a scrollbar.
    for (int32_t code : {kInputPageUp, kInputPageDown, kInputHome, kInputEnd, kInputEnter}) {
        MouseTo(0, 0);
        EXPECT_FALSE(Key(code)) << code;
        EXPECT_EQ(Mouse(), "0,0") << code;
    }
}

TEST_F(Focus, OnlyTheFocusedButtonOrTheOneUnderTheMouseMoves) {
    Update("b", 0, 0, false);  // b is focused
    Update("a", 0, 0, false);
    MouseTo(0, 0);
    EXPECT_FALSE(Key(kInputDown));  // a is neither focused nor under the mouse
    EXPECT_EQ(Mouse(), "0,0");
    EXPECT_TRUE(Key(kInputUp));  // b's up is a
    EXPECT_EQ(Mouse(), "124,110");
    EXPECT_TRUE(Key(kInputDown));  // now the mouse is on a
    EXPECT_EQ(Mouse(), "126,210");
    // A neighbour without an image does nothing and lets the next node react: a's right is the container c, b's
    // right is c's image, and b is focused while the mouse is on a.
    {
        ScopedLock lock(SceneLock);
        FindNodeByPath(LayerFirstNode(1), "a/MouseUsual/img")->focusRight = FindNodeByPath(LayerFirstNode(1), "c");
        FindNodeByPath(LayerFirstNode(1), "b/MouseUsual/img")->focusRight =
            FindNodeByPath(LayerFirstNode(1), "c/MouseUsual/img");
        Scene().focusedButton = FindNodeByPath(LayerFirstNode(1), "b");
    }
    MouseTo(110, 110);
    EXPECT_TRUE(Key(kInputRight));
    EXPECT_EQ(Mouse(), "324,110");
    // Nodes that have not taken part in a pass since the last clearing do not react.
    for (const char* path : {"a", "a/MouseUsual", "a/MouseUsual/img"}) ClearButtonActive(Node(path), nullptr);
    MouseTo(110, 110);
    EXPECT_FALSE(Key(kInputDown));
    EXPECT_EQ(Mouse(), "110,110");
}

TEST_F(Focus, SendFocusInputNeedsTheRenderThreadRunning) {
    DrawSync(0);
    EXPECT_EQ(SendFocusInput(kInputDown), 0);
    DrawSync(1);
    Update("a", 0, 0, false);
    MouseTo(0, 0);
    EXPECT_EQ(SendFocusInput(kInputDown), 1);
    EXPECT_EQ(Mouse(), "126,210");
    DrawSync(0);
}

TEST_F(Buttons, ShowAndHideRedrawTheAreaTheyLeave) {
    MakeButton("b");
    MakeLooks("b", 100, 100, 48, 20);
    DrawSync(1);
    host::SleepMs(50);
    EXPECT_EQ(PresentedPixel(110, 110), 0xFF000000u | kBlue);  // the last-made look lies on top
    Update("b", 110, 110, false);                              // enter: every look but the over one fades out
    Update("b", 110, 110, true);                               // press: the over and leave looks hide
    host::SleepMs(50);
    EXPECT_EQ(PresentedPixel(110, 110), 0xFF000000u | kBlue);
    {
        // A hide marks the area first: with the click look hidden too, the frame shows the plane below it.
        ScopedLock lock(SceneLock);
        MatchRequest r{};
        r.flag = 0;
        ApplyShowToggle(FindNodeByPath(LayerFirstNode(1), "b/MouseClick/img"), &r);
        FindNodeByPath(LayerFirstNode(1), "b/MouseUsual/img")->sprite->opacity = 255;
    }
    host::SleepMs(50);
    EXPECT_EQ(PresentedPixel(110, 110), 0xFF000000u | kGrey);
    {
        ScopedLock lock(SceneLock);
        MatchRequest r{};
        r.flag = 1;
        ApplyShowToggle(FindNodeByPath(LayerFirstNode(1), "b/MouseClick/img"), &r);
    }
    host::SleepMs(50);
    EXPECT_EQ(PresentedPixel(110, 110), 0xFF000000u | kBlue);
    DrawSync(0);
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

TEST_F(Buttons, TheCasesLookUpFollowsCreationAndDeletion) {
    MakeButton("b");
    auto find = [](const char* path) {
        ScopedLock lock(SceneLock);
        return ButtonNodeByPath(1, path);
    };
    SceneNode* first = find("b");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(find("b"), first);
    EXPECT_EQ(find("c"), nullptr);
    SceneDelete("b", 1);
    EXPECT_EQ(find("b"), nullptr);
    MakeButton("c");
    EXPECT_NE(find("c"), nullptr);
    EXPECT_EQ(find("c/MouseOver"), Node("c/MouseOver"));
    ASSERT_EQ(AddLayer(2), 1);
    EXPECT_EQ(find("c"), Node("c"));
    {
        ScopedLock lock(SceneLock);
        EXPECT_EQ(ButtonNodeByPath(2, "c"), nullptr);  // another layer, another name space
    }
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

// The sounds of the looks: a look restarts its own sounds when it comes in, and the others stop theirs only when
// they are marked to stop (the compulsory-suspend flag).
std::vector<std::string> g_soundLog;
int32_t g_flagged[4];  // per state: 1 when its sound is marked; a state's sound channel is its word here

std::string SoundName(const SoundChannel* c) {
    static const char* const names[] = {"usual", "over", "leave", "click"};
    return names[reinterpret_cast<const int32_t*>(c) - g_flagged];
}

TEST_F(Buttons, LooksRestartTheirSoundsAndStopMarkedOnes) {
    MakeButton("b");
    MakeLooks("b", 100, 100, 48, 20);
    const char* states[] = {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"};
    const SceneLinks saved = g_sceneLinks;
    g_sceneLinks.soundStop = [](SoundChannel* c) {
        g_soundLog.push_back("stop " + SoundName(c));
        return 1;
    };
    g_sceneLinks.soundPlay = [](SoundChannel* c) {
        g_soundLog.push_back("play " + SoundName(c));
        return 1;
    };
    g_sceneLinks.soundCompulsorySuspendFlag = [](const SoundChannel* c) {
        return *reinterpret_cast<const int32_t*>(c);
    };
    g_flagged[0] = 1, g_flagged[1] = 0, g_flagged[2] = 1, g_flagged[3] = 0;
    for (int i = 0; i < 4; ++i) {
        std::string path = std::string("b/") + states[i] + "/sound";
        ASSERT_EQ(SceneCreateName("CreateSound();", 1, "", path.c_str()), 1);
        ScopedLock lock(SceneLock);
        FindNodeByPath(LayerFirstNode(1), path.c_str())->sound = reinterpret_cast<SoundChannel*>(&g_flagged[i]);
    }
    g_soundLog.clear();
    Update("b", 110, 110, false);
    EXPECT_EQ(g_soundLog, (std::vector<std::string>{"stop usual", "stop over", "play over", "stop leave"}));
    g_soundLog.clear();
    Update("b", 10, 10, false);
    EXPECT_EQ(g_soundLog, (std::vector<std::string>{"stop leave", "play leave"}));
    g_soundLog.clear();
    Update("b", 110, 110, false);
    Update("b", 110, 110, true);
    EXPECT_EQ(g_soundLog, (std::vector<std::string>{"stop usual", "stop over", "play over", "stop leave", "stop leave",
                                                    "stop click", "play click"}));
    {
        ScopedLock lock(SceneLock);
        for (const char* state : states) {
            std::string path = std::string("b/") + state + "/sound";
            FindNodeByPath(LayerFirstNode(1), path.c_str())->sound = nullptr;
        }
    }
    g_sceneLinks = saved;
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

// Keys on a scrollbar that took part in a choice pass: its steps while it is active, no focus move from it; the first
// node that stepped ends the pass.
TEST_F(Focus, KeysStepAnActiveScrollbarAndNothingElse) {
    Sprite* thumb = SpriteNewSurface(8, 8, 0xFFFFFF, 255);
    ASSERT_EQ(SceneCreateScrollbar("CreateScrollbar();", 1, "", "bar", thumb, 1, 600, 0, 600, 100, 500, "VERTICAL"), 1);
    Update("bar", 0, 0, false);  // takes part: the scrollbar's answer is its drag routine's
    Update("a", 0, 0, false);
    auto index = [this] { return static_cast<int>(Node("bar")->scrollbar->currentIndex); };
    const int start = index();
    ASSERT_GT(start, 10);
    // Not active yet: the paging keys do nothing, the arrow keys move the focus from a as before.
    EXPECT_FALSE(Key(kInputPageDown));
    EXPECT_EQ(index(), start);
    MouseTo(0, 0);
    EXPECT_TRUE(Key(kInputDown));
    EXPECT_EQ(Mouse(), "126,210");

    SceneRequest("bar", 1, "Increment");  // active, one step forward
    {
        ScopedLock lock(SceneLock);
        Scene().focusedButton = nullptr;  // no button takes the arrows now
    }
    const int last = static_cast<int>(Node("bar")->scrollbar->lastIndex);
    // A page is 5 % of the last index in single precision, added or taken away before the truncation.
    const float page = static_cast<float>(last) * 0.05f;
    int expected = start + 1;
    struct Case {
        int32_t code;
        int (*next)(int index, float page, int last);
    } cases[] = {
        {kInputPageDown, [](int i, float p, int) { return static_cast<int>(static_cast<float>(i) + p); }},
        {kInputPageUp, [](int i, float p, int) { return static_cast<int>(static_cast<float>(i) - p); }},
        {kInputDown, [](int i, float, int) { return i + 1; }},
        {kInputWheelBackward, [](int i, float, int) { return i + 1; }},
        {kInputUp, [](int i, float, int) { return i - 1; }},
        {kInputWheelForward, [](int i, float, int) { return i - 1; }},
        {kInputHome, [](int, float, int l) { return l; }},
        {kInputEnd, [](int, float, int) { return 0; }},
    };
    for (const Case& c : cases) {
        expected = c.next(expected, page, last);
        EXPECT_TRUE(Key(c.code)) << c.code;  // the step ended the pass
        EXPECT_EQ(index(), expected) << c.code;
    }
    EXPECT_FALSE(Key(kInputEnd));  // already at its start: nothing moved, so the pass went on
    MouseTo(0, 0);
    EXPECT_EQ(Mouse(), "0,0");
    // A focused button before the scrollbar in the tree takes an arrow first.
    {
        ScopedLock lock(SceneLock);
        Scene().focusedButton = FindNodeByPath(LayerFirstNode(1), "a");
    }
    EXPECT_TRUE(Key(kInputDown));
    EXPECT_EQ(Mouse(), "126,210");
    EXPECT_EQ(index(), 0);
    // An active scrollbar under the mouse moves no focus, whatever its links.
    {
        ScopedLock lock(SceneLock);
        Scene().focusedButton = nullptr;
        FindNodeByPath(LayerFirstNode(1), "bar")->focusLeft = FindNodeByPath(LayerFirstNode(1), "c/MouseUsual/img");
    }
    MouseTo(604, 4);
    EXPECT_FALSE(Key(kInputLeft));
    EXPECT_EQ(Mouse(), "604,4");
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

// A scrollbar among the cases answers with its drag routine: the thumb follows the mouse while the button is held,
// and the pass goes on to the other cases.
TEST_F(Focus, AChoicePassDragsAScrollbarsThumb) {
    Sprite* thumb = SpriteNewSurface(8, 8, 0xFFFFFF, 255);
    ASSERT_EQ(SceneCreateScrollbar("CreateScrollbar();", 1, "", "bar", thumb, 1, 600, 0, 600, 100, 0, "VERTICAL"), 1);
    auto index = [this] { return static_cast<int>(Node("bar")->scrollbar->currentIndex); };
    MouseTo(604, 4);
    EXPECT_EQ(Update("bar", 604, 4, true), 1);  // on the thumb: the drag begins there
    const int last = static_cast<int>(Node("bar")->scrollbar->lastIndex);
    EXPECT_EQ(index(), static_cast<int>(4.0 / (100 + 8) * last));
    MouseTo(604, 54);
    {
        ScopedLock lock(SceneLock);
        MatchRequest r{};
        r.flag = 1;
        r.routine = ButtonUpdate;
        EXPECT_EQ(ButtonUpdate(FindNodeByPath(LayerFirstNode(1), "bar"), &r), 1);
        EXPECT_EQ(r.routine, ButtonUpdate);  // not ended: other matching nodes are still handled
    }
    EXPECT_EQ(index(), static_cast<int>(54.0 / (100 + 8) * last));
    EXPECT_EQ(Update("bar", 604, 54, false), 0);  // released
    EXPECT_EQ(Node("bar")->scrollbar->dragging, 0);
    EXPECT_EQ(Node("bar")->buttonActive, 1);
    EXPECT_EQ(Node("bar")->buttonState, 0);
}

}  // namespace
}  // namespace hv::test

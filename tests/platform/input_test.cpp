// Keys, buttons and the wheel into input codes and banks; the accelerators; the close request; mouse mapping.
#include "platform_fixture.h"

namespace hv {
namespace {

// Host input is followed from raw events to engine state. The first tests call pure functions:
// accelerator lookup, code-to-slot lookup and the mapping between window and picture. The others
// build an event with Key or Button, pack it, send it through DispatchMainMessage and look at the
// input codes, engine modes, variables or script calls that result. Codes live in two banks, and
// the run state picks the one that is written. Close requests travel through the queue, so their
// effect is checked only after DrainQueue.
TEST(Accelerators, MatchOnlyWithoutCtrlShiftAndAlt) {
    struct Case {
        // Letters are counted from A, so 5 is F and 18 is S. Command 0 means the key has no
        // accelerator, as with Z and Enter at the end of the table.
        int32_t key;
        uint16_t command;
    } cases[] = {
        {host::kKeyLetterA + 0, kCmdAuto},   {host::kKeyLetterA + 1, kCmdBacklog},
        {host::kKeyLetterA + 2, kCmdConfig}, {host::kKeyLetterA + 5, kCmdFullScreen},
        {host::kKeyLetterA + 11, kCmdLoad},  {host::kKeyLetterA + 12, kCmdMenu},
        {host::kKeyLetterA + 17, kCmdBack},  {host::kKeyLetterA + 18, kCmdSave},
        {host::kKeyLetterA + 19, kCmdReset}, {host::kKeyEscape, kCmdClose},
        {host::kKeySpace, kCmdText},         {host::kKeyCtrl, kCmdCtrl},
        {host::kKeyLetterA + 25, 0},         {host::kKeyEnter, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslateAccelerator(c.key, 0), c.command) << c.key;
        // The braces turn each constant into unsigned, since a list in a range-for must have a
        // single element type.
        for (unsigned mods : {unsigned{host::kModCtrl}, unsigned{host::kModShift}, unsigned{host::kModAlt},
                              unsigned{host::kModCtrl | host::kModShift}})
            EXPECT_EQ(TranslateAccelerator(c.key, mods), 0) << c.key << " mods " << mods;
    }
    // Ctrl's own key-down carries Ctrl, so its entry never matches.
    EXPECT_EQ(TranslateAccelerator(host::kKeyCtrl, host::kModCtrl), 0);
}

TEST(InputCodes, TwentyNineSlotsInTableOrder) {
    // Slots follow kInputCodeOrder and not the size of the code: 768 has the last slot, behind
    // 1283 in slot 12.
    EXPECT_EQ(InputSlotOf(257), 0);
    EXPECT_EQ(InputSlotOf(768), 28);
    EXPECT_EQ(InputSlotOf(1283), 12);
    // A code outside the table gives -1, so a caller must check before using the result as an
    // index.
    EXPECT_EQ(InputSlotOf(300), -1);
    // This also rules out duplicates: a code listed twice could return only one of its two slots.
    for (int i = 0; i < kInputCodes; ++i) EXPECT_EQ(InputSlotOf(kInputCodeOrder[i]), i);
}

TEST(MouseMapping, WindowAndScreenBothWays) {
    int sx = 0, sy = 0, wx = 0, wy = 0;
    struct Case {
        // Client size, window point and expected picture point. The 800x600 picture keeps its
        // shape and is centred. In a 1000x600 window it has bars of 100 at each side, so x 50 is
        // clamped to 0 and x 950 to 799. In 800x1000 the bars are 200 high. At 1600x1200 each
        // picture pixel covers 2x2, so window 2,3 is picture 1,1.
        int cw, ch, wx, wy, sx, sy;
    } toScreen[] = {
        {800, 600, 0, 0, 0, 0},    {800, 600, 799, 599, 799, 599}, {800, 600, 400, 300, 400, 300},
        {1600, 1200, 1, 1, 0, 0},  {1600, 1200, 2, 3, 1, 1},       {1600, 1200, 1599, 1199, 799, 599},
        {1000, 600, 100, 0, 0, 0}, {1000, 600, 50, 10, 0, 10},     {1000, 600, 950, 599, 799, 599},
        {800, 1000, 0, 200, 0, 0}, {800, 1000, 0, 100, 0, 0},      {800, 1000, 799, 799, 799, 599},
    };
    for (const Case& c : toScreen) {
        WindowToScreen(c.cw, c.ch, c.wx, c.wy, &sx, &sy);
        EXPECT_EQ(sx, c.sx) << c.cw << "x" << c.ch << " " << c.wx << "," << c.wy;
        EXPECT_EQ(sy, c.sy) << c.cw << "x" << c.ch << " " << c.wx << "," << c.wy;
    }
    ScreenToWindow(1000, 600, 0, 0, &wx, &wy);
    EXPECT_EQ(wx, 100);
    EXPECT_EQ(wy, 0);
    ScreenToWindow(1600, 1200, 400, 300, &wx, &wy);
    // The result is 801 and not 800: pixel 400 covers window columns 800 and 801, and its middle
    // is (400 + 0.5) * 2 = 801.
    EXPECT_EQ(wx, 801);
    EXPECT_EQ(wy, 601);
    // Every screen pixel comes back to itself through any window at least as large as the picture.
    for (auto [cw, ch] : {std::pair{800, 600}, {1000, 700}, {1024, 768}, {1366, 768}, {1600, 1200}, {1920, 1080}}) {
        // Scales such as 1.28 for 1366x768 are where rounding could lose a pixel. With y as x %
        // 600, one pass over the columns visits every row as well.
        for (int x = 0; x < 800; ++x) {
            ScreenToWindow(cw, ch, x, x % 600, &wx, &wy);
            WindowToScreen(cw, ch, wx, wy, &sx, &sy);
            ASSERT_EQ(sx, x) << cw << "x" << ch;
            ASSERT_EQ(sy, x % 600) << cw << "x" << ch;
        }
    }
}

using InputTest = PlatformTest;

host::InputEvent Key(host::InputType type, int key, unsigned mods = 0) {
    host::InputEvent e;
    e.type = type;
    e.key = key;
    e.mods = mods;
    return e;
}

// held is the mask after the event, so a release of the only button passes 0. Movement is built
// here too, with button 0.
host::InputEvent Button(host::InputType type, int button, unsigned held, int x = 100, int y = 100) {
    host::InputEvent e;
    e.type = type;
    e.button = button;
    e.buttons = held;
    e.x = x;
    e.y = y;
    return e;
}

int g_renderRunning = 1;  // shared with the input-file tests
// Reads a global instead of returning a constant, so a test can stop the render thread halfway
// through, as the wheel test does.
int RenderRunningHook() { return g_renderRunning; }

TEST_F(InputTest, KeysSetTheirCodesAndReleasesResetThem) {
    SetWindowMode(3);
    g_renderRunning = 1;
    g_platformLinks.renderThreadRunning = RenderRunningHook;
    struct Case {
        int key;
        int32_t down;
    } cases[] = {
        {host::kKeyTab, 261},       {host::kKeyEnter, 257}, {host::kKeyPageUp, 1285}, {host::kKeyUp, 1281},
        {host::kKeyPageDown, 1286}, {host::kKeyEnd, 1288},  {host::kKeyHome, 1287},   {host::kKeyLeft, 1283},
        {host::kKeyRight, 1284},    {host::kKeyDown, 1282},
    };
    for (const Case& c : cases) {
        DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, c.key)));
        EXPECT_TRUE(IsSet(0, c.down)) << c.key;
        EXPECT_FALSE(IsSet(1, c.down)) << c.key;
        // Both release codes are cleared first. 768 is still set from the key before, and a stale
        // event would let the checks below pass or fail wrongly.
        host::EventReset(GetInputEventOfBank(0, 768));
        host::EventReset(GetInputEventOfBank(0, 273));
        DispatchMainMessage(host::PackInput(Key(host::InputType::KeyUp, c.key)));
        EXPECT_FALSE(IsSet(0, c.down)) << c.key;
        // Enter is the exception: its release sets 273, while the other keys in the table set the
        // general code 768.
        if (c.key == host::kKeyEnter) {
            EXPECT_TRUE(IsSet(0, 273));
            EXPECT_FALSE(IsSet(0, 768));
        } else {
            EXPECT_TRUE(IsSet(0, 768)) << c.key;
        }
    }
    // Ctrl goes to the key handler (its accelerator never matches) and switches skip on while the game runs.
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyCtrl, host::kModCtrl)));
    EXPECT_TRUE(IsSet(0, 260));
    // Skip mode lasts as long as Ctrl is held: the key-down sets it to 1 and the key-up returns it
    // to 0.
    EXPECT_EQ(g_engine.skipMode, 1);
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyUp, host::kKeyCtrl)));
    EXPECT_FALSE(IsSet(0, 260));
    EXPECT_EQ(g_engine.skipMode, 0);
}

TEST_F(InputTest, ButtonsWheelAndMovementSetTheirCodesInTheCurrentBank) {
    SetWindowMode(3);
    g_renderRunning = 1;
    g_platformLinks.renderThreadRunning = RenderRunningHook;
    for (int bank : {0, 1}) {
        // The run state decides the bank: 1 while a system script runs, 0 while the game does.
        g_engine.runState = bank == 1 ? kRunStateSystemScript : kRunStateRunning;
        const int other = 1 - bank;
        // The release code is set beforehand so that the press can be seen to clear it. Press and
        // release exclude each other: 769 resets 771 and the release does the reverse. The right
        // button does the same with 770 and 772.
        host::EventSet(GetInputEventOfBank(bank, 771));
        DispatchMainMessage(host::PackInput(Button(host::InputType::ButtonDown, host::kButtonLeft, 1)));
        EXPECT_TRUE(IsSet(bank, 769));
        EXPECT_FALSE(IsSet(bank, 771));
        EXPECT_FALSE(IsSet(other, 769));
        DispatchMainMessage(host::PackInput(Button(host::InputType::ButtonUp, host::kButtonLeft, 0)));
        EXPECT_TRUE(IsSet(bank, 771));
        EXPECT_FALSE(IsSet(bank, 769));
        host::EventSet(GetInputEventOfBank(bank, 772));
        // Stated again so that the right press goes to the bank under test, whatever the left
        // click did to the run state.
        g_engine.runState = bank == 1 ? kRunStateSystemScript : kRunStateRunning;
        DispatchMainMessage(host::PackInput(Button(host::InputType::ButtonDown, host::kButtonRight, 2)));
        EXPECT_TRUE(IsSet(bank, 770));
        EXPECT_FALSE(IsSet(bank, 772));
        host::InputEvent wheel;
        wheel.type = host::InputType::Wheel;
        wheel.wheel = 1;
        DispatchMainMessage(host::PackInput(wheel));
        EXPECT_TRUE(IsSet(bank, 1025));
        // The sign picks the code, 1025 for positive and 1026 for negative; a turn of two still
        // sets the one event.
        wheel.wheel = -2;
        DispatchMainMessage(host::PackInput(wheel));
        EXPECT_TRUE(IsSet(bank, 1026));
        DispatchMainMessage(host::PackInput(Button(host::InputType::MouseMove, 0, 0)));
        EXPECT_TRUE(IsSet(bank, 768));
        // This can be checked only in the first pass. In the second the other bank is bank 0,
        // which still holds the wheel codes set before.
        if (bank == 0) {
            // Nothing reached the system script's bank yet.
            EXPECT_FALSE(IsSet(other, 1025));
            EXPECT_FALSE(IsSet(other, 1026));
        }
    }
    // Without the render thread the wheel sets nothing.
    g_engine.runState = kRunStateRunning;
    // 1025 was left set by the first pass and has to be cleared, or the check below could not show
    // that the wheel did nothing.
    host::EventReset(GetInputEventOfBank(0, 1025));
    g_renderRunning = 0;
    host::InputEvent wheel;
    wheel.type = host::InputType::Wheel;
    wheel.wheel = 1;
    DispatchMainMessage(host::PackInput(wheel));
    EXPECT_FALSE(IsSet(0, 1025));
    // An unknown code gives a null event, so the result must be tested before use.
    EXPECT_EQ(GetInputEvent(300), nullptr);
}

TEST_F(InputTest, EnterWhileSkippingOnlyEndsSkipMode) {
    SetWindowMode(3);
    g_renderRunning = 1;
    g_platformLinks.renderThreadRunning = RenderRunningHook;
    g_engine.skipMode = 1;
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyEnter)));
    EXPECT_EQ(g_engine.skipMode, 0);
    EXPECT_FALSE(IsSet(0, 257));
    // The first Enter was used up by leaving skip mode and set no code. The second finds skip mode
    // off and counts as 257.
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyEnter)));
    EXPECT_TRUE(IsSet(0, 257));
}

// Leaving auto mode does not use the click up (only leaving skip mode does): the click also counts as itself.
TEST_F(InputTest, AClickInAutoModeEndsItAndStillCounts) {
    SetWindowMode(3);
    g_renderRunning = 1;
    g_platformLinks.renderThreadRunning = RenderRunningHook;
    struct Case {
        const char* what;
        host::InputEvent input;
        int32_t code;
    };
    const Case cases[] = {
        {"Enter", Key(host::InputType::KeyDown, host::kKeyEnter), 257},
        {"left button", Button(host::InputType::ButtonDown, host::kButtonLeft, 1), 769},
    };
    for (const Case& c : cases) {
        host::EventReset(GetInputEventOfBank(0, c.code));
        VarSetNumber(VarGetOrCreate("$SYSTEM_text_auto"), 1.0);
        // Setting the variable is followed by SyncTextAuto, which brings g_engine.autoMode into
        // line with it. Leaving auto mode has to clear both, or the next sync would switch it on
        // again.
        SyncTextAuto();
        ASSERT_EQ(g_engine.autoMode, 1) << c.what;
        DispatchMainMessage(host::PackInput(c.input));
        EXPECT_EQ(g_engine.autoMode, 0) << c.what;
        EXPECT_EQ(VarGetNumber("$SYSTEM_text_auto", -1), 0.0) << c.what;
        EXPECT_TRUE(IsSet(0, c.code)) << c.what;
    }
}

int g_scriptRuns = 0;
const char* g_lastScript = nullptr;
// Takes the place of the system script runner: it counts the calls and keeps the script pointer
// without copying the text, so g_lastScript is good only while the caller's string lives.
int RunScriptHook(const char* script, const char*) {
    ++g_scriptRuns;
    g_lastScript = script;
    return 1;
}

TEST_F(InputTest, KeyboardCommandsReachTheirSystemScripts) {
    SetWindowMode(3);
    g_platformLinks.runSystemScript = RunScriptHook;
    std::snprintf(g_settings.saveScript, sizeof g_settings.saveScript, "save.txt");
    std::snprintf(g_settings.menuScript, sizeof g_settings.menuScript, "menu.txt");
    // The counter is shared by several tests, so each one that uses it starts from zero.
    g_scriptRuns = 0;
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyLetterA + 18)));  // S
    EXPECT_EQ(g_scriptRuns, 1);
    EXPECT_STREQ(g_lastScript, "save.txt");
    // A save lock of 1 makes the same key do nothing, which shows as a count that stays at 1.
    VarSetNumber(VarGetOrCreate("$SYSTEM_save_lock"), 1.0);
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyLetterA + 18)));
    EXPECT_EQ(g_scriptRuns, 1);
    // Shift+S is no command.
    VarSetNumber(VarGetOrCreate("$SYSTEM_save_lock"), 0.0);
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyLetterA + 18, host::kModShift)));
    EXPECT_EQ(g_scriptRuns, 1);
    // R needs the previous-choice slot.
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyLetterA + 17)));
    EXPECT_EQ(g_scriptRuns, 1);
    // A toggles auto mode's variable.
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyLetterA)));
    EXPECT_EQ(VarGetNumber("$SYSTEM_text_auto", -1), 1.0);
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyLetterA)));
    EXPECT_EQ(VarGetNumber("$SYSTEM_text_auto", -1), 0.0);
    // The right button opens the menu.
    DispatchMainMessage(host::PackInput(Button(host::InputType::ButtonDown, host::kButtonRight, 2)));
    // Two runs in all: the first S and this right click. The locked S, Shift+S and R added none.
    EXPECT_EQ(g_scriptRuns, 2);
    EXPECT_STREQ(g_lastScript, "menu.txt");
}

TEST_F(InputTest, EscapeIsACloseRequestThatEndsTheProgramWhenNothingElseTakesIt) {
    SetWindowMode(3);
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyEscape)));
    // Escape only asks for the close; the request is acted on when the queue is drained. This test
    // sets up no close script and no close variable to take it first.
    DrainQueue();
    EXPECT_TRUE(EngineQuitting());
}

TEST_F(InputTest, TheCloseVariableReceivesTheCloseRequest) {
    SetWindowMode(3);
    VariableSlot* v = VarGetOrCreate("$SYSTEM_menu_close_enable");
    // With the variable at 1 a close request is answered by setting it to 0, and the program goes
    // on running.
    VarSetNumber(v, 1.0);
    host::PostMain(host::kMsgClose);
    DrainQueue();
    EXPECT_EQ(v->number, 0.0);
    EXPECT_FALSE(EngineQuitting());
    // While a system script runs a close request toggles the variable.
    g_engine.runState = kRunStateSystemScript;
    host::PostMain(host::kMsgClose);
    DrainQueue();
    EXPECT_EQ(v->number, 1.0);
    host::PostMain(host::kMsgClose);
    DrainQueue();
    EXPECT_EQ(v->number, 0.0);
    EXPECT_FALSE(EngineQuitting());
}

TEST_F(InputTest, QuietModesIgnoreCloseRequestsButReportMovement) {
    for (int mode : {0, 1}) {
        SetWindowMode(mode);
        host::PostMain(host::kMsgClose);
        DrainQueue();
        EXPECT_FALSE(EngineQuitting()) << mode;
    }
    SetWindowMode(0);
    // Tab would set 261 in mode 3. In mode 0 the key is dropped, while the movement below still
    // sets 768.
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyTab)));
    EXPECT_FALSE(IsSet(0, 261));
    DispatchMainMessage(host::PackInput(Button(host::InputType::MouseMove, 0, 0)));
    EXPECT_TRUE(IsSet(0, 768));
    // The strip always runs the quiet procedure.
    SetWindowMode(3);
    SendWindowMessage(kStripWindow, kWmClose, 0, 0);
    EXPECT_FALSE(EngineQuitting());
    EXPECT_EQ(StripWindowSlot(), &QuietWindowProc);
}

// Without a runner for system scripts the close script cannot ask the player, and a close request then ends the
// program past it; the menu keys and the right button still do nothing.
TEST_F(InputTest, ACloseScriptWithoutARunnerLetsTheCloseRequestQuit) {
    SetWindowMode(3);
    g_renderRunning = 1;
    g_platformLinks.renderThreadRunning = RenderRunningHook;
    g_platformLinks.runSystemScript = nullptr;
    std::snprintf(g_settings.closeScript, sizeof g_settings.closeScript, "close.txt");
    std::snprintf(g_settings.menuScript, sizeof g_settings.menuScript, "menu.txt");
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyLetterA + 12)));  // M
    DispatchMainMessage(host::PackInput(Button(host::InputType::ButtonDown, host::kButtonRight, 2)));
    // The queue is drained and checked before Escape is sent, so the quit at the end can come only
    // from the close request and not from the menu key or the right button.
    DrainQueue();
    EXPECT_FALSE(EngineQuitting());
    DispatchMainMessage(host::PackInput(Key(host::InputType::KeyDown, host::kKeyEscape)));
    DrainQueue();
    EXPECT_TRUE(EngineQuitting());
}

// The counterpart of the test above: with a runner in place the same close script is started once,
// and the close request no longer ends the program.
TEST_F(InputTest, ACloseScriptRunsInsteadOfQuitting) {
    SetWindowMode(3);
    g_platformLinks.runSystemScript = RunScriptHook;
    std::snprintf(g_settings.closeScript, sizeof g_settings.closeScript, "close.txt");
    g_scriptRuns = 0;
    host::PostMain(host::kMsgClose);
    DrainQueue();
    EXPECT_EQ(g_scriptRuns, 1);
    EXPECT_STREQ(g_lastScript, "close.txt");
    EXPECT_FALSE(EngineQuitting());
}

}  // namespace
}  // namespace hv

// Input events in two banks, the accelerator table and the window handlers for keys, buttons, wheel and commands.
#include "platform/input.h"

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "core/variables.h"
#include "host/video.h"
#include "platform/control_bar.h"
#include "platform/cursor.h"
#include "platform/display.h"
#include "platform/full_screen.h"
#include "platform/windows.h"

namespace hv {

// Position i in either bank holds the event for kInputCodeOrder[i]. All slots are null before
// InputEventsInit and after InputEventsTerm, and a filled bank0[0] marks the set as made.
InputEventTable g_inputEvents{};
// Starts with null links. The code here tests a link before its first call, so an absent one reads
// as "no" or does nothing.
PlatformLinks g_platformLinks{};

// A code's position here is its slot in both banks, and the order is not numeric: 260 has slot 2
// and 259 slot 3. Codes must stay unique, since the search stops at the first match.
const int32_t kInputCodeOrder[kInputCodes] = {
    257,  258,  260,  259,  261,  262, 273, 274, 276, 275, 277, 278,  1283, 1284, 1281,
    1282, 1285, 1286, 1287, 1288, 770, 769, 772, 771, 774, 773, 1026, 1025, 768,
};

const AcceleratorEntry g_acceleratorTable[kAcceleratorEntries] = {
    {host::kKeyLetterA + ('A' - 'A'), kCmdAuto},
    {host::kKeyLetterA + ('B' - 'A'), kCmdBacklog},
    {host::kKeyLetterA + ('C' - 'A'), kCmdConfig},
    {host::kKeyLetterA + ('F' - 'A'), kCmdFullScreen},
    {host::kKeyLetterA + ('L' - 'A'), kCmdLoad},
    {host::kKeyLetterA + ('M' - 'A'), kCmdMenu},
    {host::kKeyLetterA + ('R' - 'A'), kCmdBack},
    {host::kKeyLetterA + ('S' - 'A'), kCmdSave},
    {host::kKeyLetterA + ('T' - 'A'), kCmdReset},
    {host::kKeyCtrl, kCmdCtrl},
    {host::kKeyEscape, kCmdClose},
    {host::kKeySpace, kCmdText},
};

namespace {

// Stands in for the shared click-held word while no link supplies one.
int32_t g_localClickHeld = 0;

bool RenderRunning() { return g_platformLinks.renderThreadRunning && g_platformLinks.renderThreadRunning() != 0; }

void SetCode(int32_t code) {
    if (host::Event* e = GetInputEvent(code)) host::EventSet(e);
}

void ResetCode(int32_t code) {
    if (host::Event* e = GetInputEvent(code)) host::EventReset(e);
}

// Focus and scrollbars see the input first; when the render thread runs they get a moment to act on it.
void FocusFirst(int32_t code) {
    // Only a return of exactly 1 earns the pause, two frames at the default 16 ms. Handlers set
    // their event after this returns, so a thread waiting on the event wakes after focus has had
    // its turn.
    if (g_platformLinks.sendFocusInput && g_platformLinks.sendFocusInput(code) == 1) host::SleepMs(32);
}

void SetClickHeld(int32_t value) {
    int32_t* word = g_platformLinks.clickHeldWord ? g_platformLinks.clickHeldWord() : &g_localClickHeld;
    *word = value;
}

// A click or Enter while text plays: leaves skip or auto mode, or shows the rest of a typing message. True when the
// input was used up by that: leaving skip mode and showing the rest use it up, leaving auto mode does not (the click
// then also goes on to the wait or the message in front of the player).
bool TextClick() {
    // Without a running render thread, or with the menu barred, there is no text to act on and the
    // input goes on to its event.
    if (!RenderRunning() || !IsMenuAllowed()) return false;
    // Skip is tested before auto, so with both on the first click ends skipping and leaves auto
    // mode for the next one.
    if (g_engine.skipMode) {
        SetSkipMode(0);
        return true;
    }
    if (g_engine.autoMode) {
        // The variable is stored before SyncTextAuto, which takes no argument and so has to find
        // the new value already in place.
        if (VariableSlot* v = VarGetOrCreate("$SYSTEM_text_auto")) VarSetNumber(v, 0.0);
        SyncTextAuto();
        return false;
    }
    return g_platformLinks.markFinishedTexts && g_platformLinks.markFinishedTexts() == 1;
}

void RepaintAll() { DirtyRectAddScreen(); }

void ToggleTextErase() {
    SetTextErase(g_engine.textHidden ? 0 : 1);
    RepaintAll();
    // Holds up the calling handler, so a held key flips the text at most about ten times a second.
    host::SleepMs(100);
}

// True means the backlog took the input and the caller must not signal its own event. The code
// tells what asked: 38 for Page Up, Up and wheel forward, 516 for the right button, or the menu
// command.
bool BacklogOpened(int32_t code) { return g_platformLinks.backlogTryOpen && g_platformLinks.backlogTryOpen(code) != 0; }

// The second name is the variable that enables the script; callers with no such variable pass
// null.
void RunScript(const char* script, const char* enableVariable) {
    if (g_platformLinks.runSystemScript) g_platformLinks.runSystemScript(script, enableVariable);
}

// A variable that is not found counts as zero. The fraction is cut off first, so 0.5 is zero while
// 1.0 and -1.0 are not.
bool VarNonZero(const char* name) {
    const VariableSlot* v = VarFind(name);
    return v && static_cast<int64_t>(v->number) != 0;
}

void SignalSystemVars() {
    if (g_engine.SystemVarsEvent) host::EventSet(g_engine.SystemVarsEvent);
}

// Hands the engine the events of both banks, so its waits can end whichever bank is current. These
// are bare pointers to events owned here, so they must be withdrawn before the events are
// destroyed.
void RegisterWaitSources() {
    EngineWaitSources sources{};
    for (int bank = 0; bank < 2; ++bank) {
        sources.enterDown[bank] = GetInputEventOfBank(bank, kInputEnter);
        sources.leftButtonDown[bank] = GetInputEventOfBank(bank, kInputLeftButton);
        sources.wheelBackward[bank] = GetInputEventOfBank(bank, kInputWheelBackward);
    }
    sources.renderThreadEnded = g_platformLinks.renderThreadEnded ? g_platformLinks.renderThreadEnded() : nullptr;
    SetEngineWaitSources(sources);
}

}  // namespace

int InputSlotOf(int32_t code) {
    for (int i = 0; i < kInputCodes; ++i)
        if (kInputCodeOrder[i] == code) return i;
    return -1;
}

// Worked out anew on each call: while a system script runs, sets and resets go to bank 1 and leave
// the events of bank 0 as they were.
int CurrentInputBank() { return g_engine.runState == kRunStateSystemScript ? 1 : 0; }

// Null for an unlisted code, a bank other than 0 or 1, or a slot not yet filled; SetCode and
// ResetCode then do nothing.
host::Event* GetInputEventOfBank(int bank, int32_t code) {
    const int slot = InputSlotOf(code);
    if (slot < 0 || bank < 0 || bank > 1) return nullptr;
    return bank == 0 ? g_inputEvents.bank0[slot] : g_inputEvents.bank1[slot];
}

host::Event* GetInputEvent(int32_t code) { return GetInputEventOfBank(CurrentInputBank(), code); }

int InputEventsInit() {
    // A second call first releases the old set, which would otherwise be overwritten and lost.
    if (g_inputEvents.bank0[0]) InputEventsTerm();
    host::Event** banks[2] = {g_inputEvents.bank0, g_inputEvents.bank1};
    for (host::Event** bank : banks) {
        // Clearing the whole bank first lets a failure part way be undone: if slot 5 cannot be
        // made, InputEventsTerm destroys slots 0 to 4 and passes over the nulls.
        for (int i = 0; i < kInputCodes; ++i) bank[i] = nullptr;
        for (int i = 0; i < kInputCodes; ++i) {
            bank[i] = host::EventCreate(true, false);
            if (!bank[i]) {
                InputEventsTerm();
                return 0;
            }
        }
    }
    RegisterWaitSources();
    // Started last, once both banks are complete; if it fails, the events and the registered wait
    // sources are taken back too.
    if (!CursorWatcherStart()) {
        InputEventsTerm();
        return 0;
    }
    return 1;
}

int InputEventsTerm() {
    // The watcher ends before the events go, so nothing is left waiting on them.
    CursorWatcherStop();
    // The engine drops its pointers before the events are destroyed. The render thread's end event
    // is not owned here, so it stays registered.
    EngineWaitSources none{};
    none.renderThreadEnded = g_platformLinks.renderThreadEnded ? g_platformLinks.renderThreadEnded() : nullptr;
    SetEngineWaitSources(none);
    host::Event** banks[2] = {g_inputEvents.bank0, g_inputEvents.bank1};
    for (host::Event** bank : banks) {
        for (int i = 0; i < kInputCodes; ++i) {
            if (bank[i]) host::EventDestroy(bank[i]);
            bank[i] = nullptr;
        }
    }
    return 1;
}

// Returns 0 for no command. Any modifier rules out a match: S alone gives kCmdSave, Ctrl+S gives
// 0.
uint16_t TranslateAccelerator(int32_t key, unsigned mods) {
    if (mods & (host::kModCtrl | host::kModShift | host::kModAlt)) return 0;
    for (const AcceleratorEntry& entry : g_acceleratorTable)
        if (entry.key == key) return entry.command;
    return 0;
}

const char* SystemScriptName(uint16_t command) {
    switch (command) {
        case kCmdMenu: return g_settings.menuScript;
        case kCmdSave: return g_settings.saveScript;
        case kCmdLoad: return g_settings.loadScript;
        case kCmdConfig: return g_settings.configScript;
        case kCmdBack: return g_settings.backScript;
        case kCmdReset: return g_settings.resetScript;
        case kCmdClose: return g_settings.closeScript;
        default: return nullptr;
    }
}

// Handled keys return 0 and the rest go to the default procedure. Most cases tell focus first,
// then set the key's event, which stays set until OnKeyUp resets it or a waiter does.
intptr_t OnKeyDown(uintptr_t key) {
    switch (static_cast<int>(key)) {
        case host::kKeyTab:
            FocusFirst(kInputTab);
            SetCode(kInputTab);
            return 0;
        case host::kKeyEnter:
            // When the text uses up the key, neither the held flag nor the Enter event is touched,
            // so a waiting script does not also advance.
            if (TextClick()) return 0;
            SetClickHeld(1);
            FocusFirst(kInputEnter);
            SetCode(kInputEnter);
            return 0;
        case host::kKeyCtrl:
            // Skipping needs no lock, and either skipAbsolute or text that is not unread: with
            // unread 1 and skipAbsolute 0 it does not start. The Ctrl event is set below in either
            // case.
            if (IsMenuAllowed() && RenderRunning() && g_engine.skipLock == 0 &&
                (g_engine.skipAbsolute != 0 || g_engine.unread == 0))
                SetSkipMode(1);
            FocusFirst(kInputCtrl);
            SetCode(kInputCtrl);
            return 0;
        case host::kKeyEscape:
            if (RenderRunning()) PostWindowMessage(kMainWindow, kWmClose);
            return 0;
        case host::kKeySpace:
            if (RenderRunning()) ToggleTextErase();
            return 0;
        case host::kKeyPageUp:
            if (BacklogOpened(38)) return 0;
            FocusFirst(kInputPageUp);
            SetCode(kInputPageUp);
            return 0;
        case host::kKeyUp:
            if (BacklogOpened(38)) return 0;
            FocusFirst(kInputUp);
            SetCode(kInputUp);
            return 0;
        case host::kKeyPageDown:
            FocusFirst(kInputPageDown);
            SetCode(kInputPageDown);
            return 0;
        case host::kKeyEnd:
            FocusFirst(kInputEnd);
            SetCode(kInputEnd);
            return 0;
        case host::kKeyHome:
            FocusFirst(kInputHome);
            SetCode(kInputHome);
            return 0;
        case host::kKeyLeft:
            FocusFirst(kInputLeft);
            SetCode(kInputLeft);
            return 0;
        case host::kKeyRight:
            FocusFirst(kInputRight);
            SetCode(kInputRight);
            return 0;
        case host::kKeyDown:
            // Down acts on playing text just as a click does, before it moves the focus.
            if (TextClick()) return 0;
            FocusFirst(kInputDown);
            SetCode(kInputDown);
            return 0;
        default: return DefaultWindowProc(kMainWindow, kWmKeyDown, key, 0);
    }
}

// Enter, Ctrl and Escape finish in their own cases. The other handled keys only choose downCode
// and share the steps after the switch.
intptr_t OnKeyUp(uintptr_t key) {
    int32_t downCode = 0;
    switch (static_cast<int>(key)) {
        case host::kKeyEnter:
            SetClickHeld(0);
            FocusFirst(kInputEnterReleased);
            SetCode(kInputEnterReleased);
            ResetCode(kInputEnter);
            return 0;
        case host::kKeyCtrl:
            if (IsMenuAllowed()) SetSkipMode(0);
            ResetCode(kInputCtrl);
            return 0;
        case host::kKeyEscape: ResetCode(kInputEscape); return 0;
        case host::kKeyTab: downCode = kInputTab; break;
        case host::kKeyPageUp: downCode = kInputPageUp; break;
        case host::kKeyPageDown: downCode = kInputPageDown; break;
        case host::kKeyEnd: downCode = kInputEnd; break;
        case host::kKeyHome: downCode = kInputHome; break;
        case host::kKeyLeft: downCode = kInputLeft; break;
        case host::kKeyUp: downCode = kInputUp; break;
        case host::kKeyRight: downCode = kInputRight; break;
        case host::kKeyDown: downCode = kInputDown; break;
        default: return DefaultWindowProc(kMainWindow, kWmKeyUp, key, 0);
    }
    // Mouse movement sets this same event, so a waiter on it wakes for either.
    SetCode(kInputReleasedOrMoved);
    CursorNotifyActivity(kCursorMoved);
    ResetCode(downCode);
    return 0;
}

intptr_t OnWheel(intptr_t delta) {
    const auto d = static_cast<int32_t>(delta);
    // Turning the wheel either way while skipping only ends the skip; the pause holds the handler
    // for half a second before later wheel messages are handled.
    if (g_engine.skipMode) {
        SetSkipMode(0);
        host::SleepMs(500);
        return 0;
    }
    if (d > 0 && BacklogOpened(38)) return 0;
    if (!RenderRunning()) return 0;
    if (d > 0) {
        FocusFirst(kInputWheelForward);
        SetCode(kInputWheelForward);
        return 0;
    }
    // A backward turn can show the rest of a typing message as a click does, but it leaves auto
    // mode on.
    if (IsMenuAllowed() && g_platformLinks.markFinishedTexts && g_platformLinks.markFinishedTexts() == 1) return 0;
    FocusFirst(kInputWheelBackward);
    SetCode(kInputWheelBackward);
    return 0;
}

intptr_t OnLeftButtonDown() {
    // The control bar hears of the press before TextClick can use it up, so it sees presses and
    // releases in pairs.
    ControlBarMouseButton(1);
    if (TextClick()) return 0;
    SetClickHeld(1);
    FocusFirst(kInputLeftButton);
    SetCode(kInputLeftButton);
    // Pressed and released are kept opposite: each handler sets its own event and then resets the
    // other.
    ResetCode(kInputLeftReleased);
    return 0;
}

// The second press of a quick pair counts as a full click, so fast clicking loses none.
intptr_t OnLeftDoubleClick() { return OnLeftButtonDown(); }

intptr_t OnLeftButtonUp() {
    ControlBarMouseButton(0);
    SetClickHeld(0);
    FocusFirst(kInputLeftReleased);
    SetCode(kInputLeftReleased);
    ResetCode(kInputLeftButton);
    return 0;
}

intptr_t OnRightButton() {
    FocusFirst(kInputRightButton);
    SetCode(kInputRightButton);
    CursorNotifyActivity(kCursorRightButton);
    ResetCode(kInputRightReleased);
    if (g_engine.skipMode) {
        SetSkipMode(0);
        host::SleepMs(500);
        return 0;
    }
    if (g_platformLinks.backlogIsOpen && g_platformLinks.backlogIsOpen()) {
        // Covers x 82 up to 614 and y 87 up to 531, right and bottom exclusive.
        if (g_platformLinks.backlogIsDirty && g_platformLinks.backlogIsDirty()) DirtyRectAdd(82, 87, 532, 444);
        // Asked again because adding the dirty area can wait for the scene lock, and the backlog
        // may have closed meanwhile.
        if (g_platformLinks.backlogIsOpen()) BacklogOpened(516);
        return 0;
    }
    RunScript(g_settings.menuScript, "$SYSTEM_menu_enable");
    return 0;
}

intptr_t OnMouseMove(uintptr_t wParam, intptr_t) {
    // A move without the button down clears the flag, so a release that never reached
    // OnLeftButtonUp cannot leave it stuck.
    if ((wParam & kMkLeftButton) == 0) SetClickHeld(0);
    SetCode(kInputReleasedOrMoved);
    CursorNotifyActivity(kCursorMoved);
    CursorApplyShape();
    return 0;
}

intptr_t OnSetCursor() {
    CursorApplyShape();
    return 0;
}

// The low 16 bits are the command; the high 16 bits carry the wanted state for kCmdFullScreen, as
// RequestFullScreen packs them.
intptr_t OnCommand(uintptr_t wParam) {
    switch (static_cast<uint16_t>(wParam & 0xFFFF)) {
        case kCmdClose: PostWindowMessage(kMainWindow, kWmClose); break;
        case kCmdAuto: {
            VariableSlot* v = VarGetOrCreate("$SYSTEM_text_auto");
            if (v) VarSetNumber(v, static_cast<int64_t>(v->number) == 0 ? 1.0 : 0.0);
            SignalSystemVars();
            // The variable has flipped even when this test fails; only bringing the running text
            // in line depends on it.
            if (IsMenuAllowed() && RenderRunning()) SyncTextAuto();
            break;
        }
        case kCmdBack: {
            if (!IsMenuAllowed()) break;
            // Going back needs slot 9999 to exist; without the link or the slot the command is
            // dropped.
            if (!g_platformLinks.slotExists || !g_platformLinks.slotExists(9999)) break;
            const VariableSlot* lock = VarGetOrCreate("$SYSTEM_backselect_lock");
            if (lock && static_cast<int64_t>(lock->number) != 0) break;
            RunScript(g_settings.backScript, nullptr);
            break;
        }
        case kCmdText:
            if (IsMenuAllowed() && RenderRunning()) ToggleTextErase();
            break;
        case kCmdBacklog: BacklogOpened(kCmdBacklog); break;
        case kCmdSave:
            if (!VarNonZero("$SYSTEM_save_lock")) RunScript(g_settings.saveScript, "$SYSTEM_menu_save_enable");
            break;
        case kCmdLoad:
            if (!VarNonZero("$SYSTEM_load_lock")) RunScript(g_settings.loadScript, "$SYSTEM_menu_load_enable");
            break;
        case kCmdConfig: RunScript(g_settings.configScript, "$SYSTEM_menu_config_enable"); break;
        case kCmdFullScreen: {
            // 0 means a plain toggle, which is what the accelerator's bare command gives.
            const uintptr_t target = (wParam >> 16) & 0xFFFF;
            if ((target == kFullScreenOn && g_windows.fullScreen) ||
                (target == kFullScreenOff && !g_windows.fullScreen))
                return 0;  // a request that is already met
            // No frame is drawn or presented while the back-end and the window change.
            ScopedLock lock(SceneLock);
            // With a wanted state given, the test above has already returned if it was met, so
            // flipping the current state always lands on the requested one.
            if (g_windows.fullScreen) LeaveFullScreen();
            else EnterFullScreen();
            RepaintAll();
            if (target != 0) return 0;
            // The key's pause comes after the lock is given back, so the render thread draws the switched screen.
            break;
        }
        case kCmdReset: RunScript(g_settings.resetScript, nullptr); break;
        case kCmdMenu: RunScript(g_settings.menuScript, "$SYSTEM_menu_enable"); break;
        default: break;
    }
    // Only the toggle gets here; posted requests returned earlier. The second's pause keeps a held
    // key from flipping the screen back and forth.
    if ((wParam & 0xFFFF) == kCmdFullScreen) host::SleepMs(1000);
    return 0;
}

}  // namespace hv

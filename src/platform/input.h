// Keyboard and mouse turned into input events, the accelerator table and the keyboard commands.
//
// Every input code owns a manual-reset event in each of two banks; bank 1 is used while a system script runs (run
// state 400), bank 0 otherwise. The handlers run on the main thread inside the window-procedure lock.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "platform/platform_links.h"

namespace hv {

constexpr int kInputCodes = 29;

enum InputCode : int32_t {
    kInputEnter = 257,
    kInputCtrl = 260,
    kInputTab = 261,
    kInputEscape = 262,  // nothing sets it; Esc up resets it
    kInputEnterReleased = 273,
    kInputReleasedOrMoved = 768,
    kInputLeftButton = 769,
    kInputRightButton = 770,
    kInputLeftReleased = 771,
    kInputRightReleased = 772,  // nothing sets it; right button down resets it
    kInputWheelForward = 1025,
    kInputWheelBackward = 1026,
    kInputUp = 1281,
    kInputDown = 1282,
    kInputLeft = 1283,
    kInputRight = 1284,
    kInputPageUp = 1285,
    kInputPageDown = 1286,
    kInputHome = 1287,
    kInputEnd = 1288,
};

// The codes in slot order.
extern const int32_t kInputCodeOrder[kInputCodes];
int InputSlotOf(int32_t code);  // slot 0..28, or -1

struct InputEventTable {
    host::Thread* watcherThread;  // the cursor watcher, null when none
    host::Event* bank0[kInputCodes];
    host::Event* bank1[kInputCodes];
};

extern InputEventTable g_inputEvents;

int InputEventsInit();  // 1/0: both banks, registered with the engine waits
int InputEventsTerm();  // 1
// The event of a code in the bank of the current run state; null for a code not in the table or before Init.
host::Event* GetInputEvent(int32_t code);
host::Event* GetInputEventOfBank(int bank, int32_t code);
int CurrentInputBank();  // 1 in run state 400, else 0

// Accelerator commands.
enum AcceleratorCommand : uint16_t {
    kCmdClose = 0x8005,
    kCmdAuto = 0x8009,
    kCmdBack = 0x800A,
    kCmdText = 0x800B,
    kCmdBacklog = 0x800C,
    kCmdSave = 0x800D,
    kCmdLoad = 0x800E,
    kCmdConfig = 0x800F,
    kCmdFullScreen = 0x8010,
    kCmdReset = 0x801F,
    kCmdCtrl = 0x802D,
    kCmdMenu = 0x8031,
};

// The full-screen command may carry its target in the high word of the command parameter (posted requests); without
// one (the F key) it toggles.
constexpr uintptr_t kFullScreenOn = 1, kFullScreenOff = 2;

struct AcceleratorEntry {
    int32_t key;  // host key
    uint16_t command;
};
constexpr int kAcceleratorEntries = 12;
extern const AcceleratorEntry g_acceleratorTable[kAcceleratorEntries];

// The command of a key pressed with `mods` held, or 0: every entry matches only without Ctrl, Shift and Alt (so the
// Ctrl entry, whose own key-down carries Ctrl, never matches).
uint16_t TranslateAccelerator(int32_t key, unsigned mods);

// The window handlers; each returns 0 unless it hands the message to the default procedure.
intptr_t OnKeyDown(uintptr_t key);
intptr_t OnKeyUp(uintptr_t key);
intptr_t OnCommand(uintptr_t wParam);
intptr_t OnWheel(intptr_t delta);
intptr_t OnLeftButtonDown();
intptr_t OnLeftDoubleClick();
intptr_t OnLeftButtonUp();
intptr_t OnRightButton();
intptr_t OnMouseMove(uintptr_t wParam, intptr_t lParam);
intptr_t OnSetCursor();

// The keyboard commands' script names, as the settings give them ([スクリプト] menu, save, load, config, back, reset).
const char* SystemScriptName(uint16_t command);

}  // namespace hv

// The mouse cursor: its position in 800 x 600 space, its shape, and the watcher thread that hides it while the mouse
// rests and shows it again on movement.
//
// Visibility is a plain on or off set on the main thread (messages 1037 and 1038), which alone writes `shown`: the
// watcher only reports what it saw, so a show from elsewhere (a movie) and the watcher never disagree.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host.h"

namespace hv {

// Predefined cursor ids.
enum CursorId : int32_t { kCursorArrow = 32512, kCursorWait = 32514, kCursorHand = 32649 };

constexpr uint32_t kCursorRestMs = 5000;  // the mouse rests this long before the cursor hides

// What woke the watcher besides its time-out (bits of `activity`).
enum CursorActivity : uint32_t { kCursorMoved = 0x1, kCursorRightButton = 0x2 };

struct CursorState {
    int32_t initialised;
    std::atomic<int32_t> shown;     // 1 while the cursor is shown
    host::Event* event;             // manual reset; signalling it ends the watcher
    std::atomic<int32_t> cursorId;  // the shape the window shows
    // The watcher's own notification of a mouse movement, a key release or a right click: an auto-reset event and
    // the kinds that came since the watcher last looked. The input events themselves are left to their waiters.
    host::Event* activityEvent;
    std::atomic<uint32_t> activity;
};

extern CursorState g_cursor;

int InitCursorState(CursorState* state);  // 1 (0 for null): arrow, shown, the events made
void CursorStateClose();                  // at shutdown, once the watcher has ended

// The logical position of the mouse over `window` (kMainWindow, or kStripWindow: relative to the strip, which lies
// centred along the bottom edge of the main picture in the same 800 x 600 space).
int GetCursorPos800x600(int32_t* x, int32_t* y, int32_t window);
// Moves the mouse to a logical position (done on the main thread).
int SetCursorPos800x600(int32_t window, int32_t x, int32_t y);

// The watcher; started and stopped with the input events.
unsigned CursorWatcherThread(void* argument);
int CursorWatcherStart();  // 1/0
int CursorWatcherStop();   // 1: signals the watcher's event and waits for it

// Called by the input handlers: the mouse moved or a key was released (kCursorMoved), or the right button was pressed.
void CursorNotifyActivity(uint32_t kinds);

// Asks for a shape: stores it and has the main thread show it (a set-cursor message). Any thread.
int CursorRequestShape(int32_t cursorId);
void CursorResetArrow();
// Main thread: shows the stored shape; and the handling of messages 1037 and 1038.
void CursorApplyShape();
void CursorShowOnMain(bool visible);

// What the watcher saw after a wait (bits of the kMsgCursorCheck message's code): the main thread then shows or hides.
enum CursorCheck : uint32_t { kCheckTimedOut = 0x1, kCheckRestful = 0x2, kCheckMoved = 0x4 };
void CursorCheckOnMain(uint32_t check);

// #SYSTEM_show_cursor, for the system-variable applier: stored; a non-zero value has a movement reported to the main
// window, so the watcher shows a hidden cursor at once.
void ApplyShowCursorSetting(double number);

// Where the strip lies in 800 x 600 space: centred along the bottom edge of the picture.
constexpr int32_t kStripOriginX = 400 - 460 / 2, kStripOriginY = 600 - 30;

}  // namespace hv

// The cursor record, the 800 x 600 mouse position, the cursor shape and the cursor watcher.
#include "platform/cursor.h"

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/video.h"
#include "platform/input.h"
#include "platform/windows.h"

namespace hv {

CursorState g_cursor{};

namespace {

host::PointerShape ShapeOf(int32_t id) {
    switch (id) {
        case kCursorWait: return host::PointerShape::Wait;
        case kCursorHand: return host::PointerShape::Hand;
        default: return host::PointerShape::Arrow;
    }
}

void SampleMain(int32_t* x, int32_t* y) { GetCursorPos800x600(x, y, kMainWindow); }

}  // namespace

int InitCursorState(CursorState* state) {
    if (!state) return 0;
    state->initialised = 1;
    state->shown = 1;
    state->cursorId = kCursorArrow;
    if (!state->event) state->event = host::EventCreate(true, false);
    if (!state->activityEvent) state->activityEvent = host::EventCreate(false, false);
    host::EventReset(state->event);
    host::EventReset(state->activityEvent);
    state->activity = 0;
    return 1;
}

void CursorStateClose() {
    if (g_inputEvents.watcherThread) return;  // a watcher left running may still wait on the events
    if (g_cursor.event) host::EventDestroy(g_cursor.event);
    if (g_cursor.activityEvent) host::EventDestroy(g_cursor.activityEvent);
    g_cursor.event = g_cursor.activityEvent = nullptr;
    g_cursor.initialised = 0;
}

int GetCursorPos800x600(int32_t* x, int32_t* y, int32_t window) {
    int sx = 0, sy = 0;
    MouseScreenPosition(&sx, &sy);
    if (window == kStripWindow) {
        sx -= kStripOriginX;
        sy -= kStripOriginY;
    }
    *x = sx;
    *y = sy;
    return 1;
}

int SetCursorPos800x600(int32_t window, int32_t x, int32_t y) {
    if (window == kStripWindow) {
        x += kStripOriginX;
        y += kStripOriginY;
    }
    host::PostMain(kMsgWarpMouse, 0, x, y);
    return 1;
}

void ApplyShowCursorSetting(double number) {
    g_engine.showCursor = static_cast<int32_t>(number);
    if (g_engine.showCursor != 0) {
        int32_t x = 0, y = 0;
        GetCursorPos800x600(&x, &y, kMainWindow);
        PostWindowMessage(kMainWindow, kWmMouseMove, 0, MakePointParam(x, y));
    }
}

void CursorNotifyActivity(uint32_t kinds) {
    g_cursor.activity.fetch_or(kinds);
    if (g_cursor.activityEvent) host::EventSet(g_cursor.activityEvent);
}

int CursorRequestShape(int32_t cursorId) {
    g_cursor.cursorId = cursorId;
    PostWindowMessage(kMainWindow, kWmSetCursor);
    return 1;
}

void CursorResetArrow() { CursorRequestShape(kCursorArrow); }

void CursorApplyShape() {
    host::SetPointerShape(ShapeOf(g_cursor.initialised ? g_cursor.cursorId.load() : kCursorArrow));
}

void CursorCheckOnMain(uint32_t check) {
    const bool menus = IsMenuAllowed() != 0;
    if (g_cursor.shown == 0) {
        const bool keepHidden =
            g_engine.showCursor == 0 && (check & kCheckMoved) == 0 && (check & kCheckRestful) != 0 && menus;
        if (!keepHidden) SendWindowMessage(kMainWindow, kWmShowCursor, 0, 0);
    } else if ((check & kCheckTimedOut) != 0 && menus && g_engine.showCursor == 0) {
        SendWindowMessage(kMainWindow, kWmHideCursor, 0, 0);
    }
}

void CursorShowOnMain(bool visible) {
    host::SetCursorVisible(visible);
    g_cursor.shown = visible ? 1 : 0;
}

unsigned CursorWatcherThread(void*) {
    CursorState& c = g_cursor;
    // The stop event was reset by CursorWatcherStart: a stop that comes before this thread first runs still counts.
    int32_t seenRunState = g_engine.runState;
    // Each wait compares with the position after the previous one, so a movement during the pause below counts.
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    SampleMain(&ax, &ay);
    while (!EngineQuitting()) {
        if (host::EventIsSet(c.event) || (g_engine.QuitEvent && host::EventIsSet(g_engine.QuitEvent))) break;
        // The run state is watched through its word, not by resetting the shared run-state event.
        host::Waitable items[3] = {host::Waitable::Of(c.event), host::Waitable::Of(g_engine.QuitEvent),
                                   host::Waitable::Of(c.activityEvent)};
        host::WaitOptions options;
        options.predicate = [seenRunState] { return EngineQuitting() || g_engine.runState != seenRunState; };
        const int r = host::WaitAny(items, 3, kCursorRestMs, options);
        if (r == 0 || r == 1 || r == host::kWaitFailed || EngineQuitting()) break;
        seenRunState = g_engine.runState;
        const uint32_t kinds = r == 2 ? c.activity.exchange(0) : 0;
        SampleMain(&bx, &by);
        uint32_t check = 0;
        if (r == host::kWaitTimeout) check |= kCheckTimedOut;
        // A movement or key release (not a right click, not a run-state change) counts as rest when the mouse stayed.
        if (r == host::kWaitTimeout || (r == 2 && (kinds & kCursorRightButton) == 0)) check |= kCheckRestful;
        if (ax != bx || ay != by) check |= kCheckMoved;
        // The main thread decides: it owns the visibility and reads the menu variables without racing the scripts.
        host::PostMain(kMsgCursorCheck, static_cast<int>(check));
        ax = bx;
        ay = by;
        host::SleepMs(10);
    }
    if (c.shown == 0) PostWindowMessage(kMainWindow, kWmShowCursor);
    return 0;
}

int CursorWatcherStart() {
    if (g_inputEvents.watcherThread) return 1;
    if (!g_cursor.initialised) InitCursorState(&g_cursor);
    if (!g_cursor.event || !g_cursor.activityEvent) return 0;
    host::EventReset(g_cursor.event);
    g_inputEvents.watcherThread = ThreadStart(CursorWatcherThread, 1, nullptr);
    return g_inputEvents.watcherThread ? 1 : 0;
}

int CursorWatcherStop() {
    host::Thread* t = g_inputEvents.watcherThread;
    if (!t) return 1;
    host::EventSet(g_cursor.event);
    host::ThreadJoin(t, host::kInfinite);
    ThreadForget(CursorWatcherThread, t);
    g_inputEvents.watcherThread = nullptr;
    return 1;
}

}  // namespace hv

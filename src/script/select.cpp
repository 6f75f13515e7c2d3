// The select statement and its cases: a choice among buttons, decided by the scene's button logic with the mouse
// position and button state the select recorded.

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/sjis.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "scene/match_request.h"
#include "scene/render_thread.h"
#include "script/expressions.h"
#include "script/parser.h"
#include "script/runner.h"
#include "script/runner_internal.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace hv {

namespace {

// The input events a select waits for, in the order of the wait.
constexpr int32_t kSelectInputs[] = {
    kInputReleasedOrMoved, kInputEnter, kInputLeftButton, kInputLeftReleased, kInputEnterReleased, kInputWheelForward,
    kInputWheelBackward,   kInputLeft,  kInputRight,      kInputUp,           kInputDown,          kInputPageUp,
    kInputPageDown,        kInputEnd,   kInputHome,
};
constexpr int kSelectInputCount = sizeof kSelectInputs / sizeof kSelectInputs[0];

// Set while the game chain's own thread waits in a select (not a process block's thread).
std::atomic<int> g_gameSelectWaiting{0};

// True for a block that does not run on the chain's thread; the select and its cases then leave
// DrawSync alone.
bool OwnThread(const ScriptBlock* b) { return b->mode == kBlockModeProcess || b->kind == kBlockAnonymous; }

// With exceptMouseMove a move already signalled survives, so the first wait of a new select can
// still wake on it.
void ResetInputs(bool exceptMouseMove) {
    for (int32_t code : kSelectInputs) {
        if (exceptMouseMove && code == kInputReleasedOrMoved) continue;
        if (host::Event* e = GetInputEvent(code)) host::EventReset(e);
    }
}

void ResetEngineEvents(ScriptBlock* block) {
    // The quit event stays set once set: the quit flag is what every waiter tests.
    if (g_engine.RunStateEvent) host::EventReset(g_engine.RunStateEvent);
    if (g_engine.SystemVarsEvent) host::EventReset(g_engine.SystemVarsEvent);
    if (block->event) host::EventReset(block->event);
}

uint32_t ButtonHeldWord() { return static_cast<uint32_t>(Scene().clickHeld); }

void RecordMouse(ScriptBlock* block) {
    int x = 0, y = 0;
    MouseScreenPosition(&x, &y);
    block->mouseX = x;
    block->mouseY = y;
}

// Pauses for at most ms, cut short by a quit or a run-state change. Events that do not exist are
// skipped, and with neither present it is a plain sleep.
void SleepOnEngineEvents(uint32_t ms) {
    host::Waitable items[2] = {host::Waitable::Of(g_engine.QuitEvent), host::Waitable::Of(g_engine.RunStateEvent)};
    host::WaitOptions options;
    int32_t runState = g_engine.runState;
    options.predicate = [runState] { return EngineQuitting() || g_engine.runState != runState; };
    int count = 0;
    host::Waitable list[2];
    for (auto& item : items)
        if (item.event) list[count++] = item;
    if (count == 0) {
        host::SleepMs(ms);
        return;
    }
    host::WaitAny(list, count, ms, options);
}

}  // namespace

int ScriptWaitsForInput() {
    const ScriptSystem& system = GetScriptSystem();
    if (!system.initialised) return 0;
    host::Thread* thread = system.game.thread;
    if (!thread || !host::ThreadIsAlive(thread)) return 1;
    // The flag alone is not enough: it stays set from the signal of an input until the waiting
    // thread has woken, hence the look at the events below.
    if (!g_gameSelectWaiting.load()) return 0;
    // An input already signalled wakes the select: the game is about to act on it, not waiting for more.
    for (int32_t code : kSelectInputs) {
        if (host::Event* e = GetInputEvent(code); e && host::EventIsSet(e)) return 0;
    }
    return 1;
}

void ClearFocusedButton() {
    ScopedLock lock(SceneLock);
    Scene().focusedButton = nullptr;
}

// Works in two stages, told apart by selectEnd. The first call records the select's range and
// returns its opening brace, so the cases are tested once without waiting. A later call, with
// selectEnd still set, waits for input, stores mouse and button state in the block and returns the
// same brace for another test. FlowCase ends this cycle by clearing both pointers when a case
// fires.
const char* FlowSelect(ScriptContext* context, ScriptBlock* block, const char* keyword) {
    if (!block->selectEnd) {
        if (!block->selectStart) block->selectStart = keyword;
        const char* open = std::strchr(keyword, '{');
        const char* close = open ? FindBlockEndStrict(open) : nullptr;
        if (!close) {
            // Without a balanced body no select is left open in the block; the text goes on after
            // the six letters of the keyword.
            block->selectStart = nullptr;
            return keyword + 6;
        }
        block->selectEnd = close;
        block->buttonHeld = ButtonHeldWord();
        ClearFocusedButton();
        SceneClearButtonStates();
        ResetInputs(true);
        RecordMouse(block);
        return open;
    }

    ResetEngineEvents(block);
    int x = 0, y = 0;
    MouseScreenPosition(&x, &y);
    // The pointer may have moved while the cases were being tested. Its position is compared with
    // the recorded one and the move event set by hand, so that the wait below returns at once.
    if (x != block->mouseX || y != block->mouseY) {
        if (host::Event* e = GetInputEvent(kInputReleasedOrMoved)) host::EventSet(e);
    }
    // Recorded again after the wait unless the block's own event ended it. The zeros then remain,
    // and a pointer anywhere but at 0,0 counts as moved at the next wait.
    block->mouseX = block->mouseY = 0;

    if (OwnThread(block) || IsRenderThreadRunning()) {
        ScopedLock lock(SceneLock);  // the flags are set over the display list, which a load may be sorting
        SetActionsRunning(1);
    } else {
        DrawSync(1);
    }

    // Quit, run state, system variables, the inputs, the block's event; missing events are left out.
    host::Waitable items[3 + kSelectInputCount + 1];
    // Runs parallel to items, because a left-out event shifts the later indexes: with all three
    // engine events index 3 is the first input, with one missing it is index 2. The room is for 3
    // + 15 + 1 = 19 entries.
    int kinds[3 + kSelectInputCount + 1];  // 0 quit/run state/system variables, else the input code; -1 block
    int count = 0;
    host::Event* engineEvents[3] = {g_engine.QuitEvent, g_engine.RunStateEvent, g_engine.SystemVarsEvent};
    for (host::Event* e : engineEvents)
        if (e) items[count] = host::Waitable::Of(e), kinds[count++] = 0;
    for (int32_t code : kSelectInputs)
        if (host::Event* e = GetInputEvent(code)) items[count] = host::Waitable::Of(e), kinds[count++] = code;
    items[count] = host::Waitable::Of(block->event), kinds[count++] = -1;

    int32_t runState = g_engine.runState;
    const int32_t chain = context->chain;
    host::WaitOptions options;
    // These conditions end the wait even when none of the listed events is signalled, such as a
    // stop asked for the chain.
    options.predicate = [block, runState, chain] {
        return EngineQuitting() || g_engine.runState != runState || BlockGetState(block) != kBlockRunning ||
               ChainStopRequested(chain);
    };
    const bool gameChainThread = chain == kChainGame && IsChainThread(kChainGame);
    if (gameChainThread) g_gameSelectWaiting.store(1);
    int r = host::WaitAny(items, count, host::kInfinite, options);
    if (gameChainThread) g_gameSelectWaiting.store(0);
    // A result that is no valid index is handled like an engine event.
    int kind = r >= 0 && r < count ? kinds[r] : 0;
    if (kind != -1) {
        RecordMouse(block);
        // The position is taken before this pause and the held buttons after it. A move during the
        // pause is still noticed, by the comparison at the next wait, although its event is reset
        // below.
        if (kind == kInputReleasedOrMoved) SleepOnEngineEvents(16);
        else if (kind == kInputEnter || kind == kInputLeftButton) SleepOnEngineEvents(4);
        else if (kind == 0) ResetArrowCursor();
        block->buttonHeld = ButtonHeldWord();
    }
    ResetEngineEvents(block);
    ResetInputs(false);
    const char* open = std::strchr(block->selectStart, '{');
    return open ? open : block->selectEnd;
}

// Finds the case's label, asks the scene whether the button of that name was used, and returns the
// opening brace of the body when it fires or the closing one to pass over it.
const char* FlowCase(ScriptContext* context, ScriptBlock* block, const char* afterKeyword) {
    const char* p = SkipBlanks(afterKeyword);
    char label[kExprTextSize];
    label[0] = 0;
    if (*p == '"') {
        const char* start = ++p;
        while (*p && *p != '"') p += SjisCharLength(p);
        size_t n = static_cast<size_t>(p - start);
        // The cut counts bytes, not characters.
        if (n > kScopeSize - 1) n = kScopeSize - 1;  // a case label is at most 127 bytes
        std::memcpy(label, start, n);
        label[n] = 0;
        if (*p == '"') ++p;
    } else {
        const char* start = p;
        while (*p && p <= block->bodyEnd && !BlankCharacter(p) && *p != ':' && *p != ';' && *p != '{')
            p += SjisCharLength(p);
        char word[kScopeSize];
        size_t n = static_cast<size_t>(p - start);
        if (n > sizeof word - 1) n = sizeof word - 1;
        std::memcpy(word, start, n);
        word[n] = 0;
        // An unquoted label is an expression. If its result names a variable, that variable's text
        // becomes the label; a quoted label is taken literally.
        EvaluateExpression(label, block, word);
        if (VariableSlot* slot = VarFind(label)) std::snprintf(label, sizeof label, "%s", slot->text);
        if (*p == ':') ++p;
    }
    const char* open = std::strchr(p, '{');
    if (!open) return p;
    bool fires = false;
    // selectStart is null outside a select and once a case has fired, so no later case of the same
    // pass can fire as well.
    if (label[0] && block->selectStart) {
        char button[kScopeSize];
        // Buttons are named within the block's scope: scope menu and label start give menu/start,
        // an empty scope just start.
        int n = block->scope[0] ? std::snprintf(button, sizeof button, "%s/%s", block->scope, label)
                                : std::snprintf(button, sizeof button, "%s", label);
        // A button name that does not fit names no button.
        if (n > 0 && n < static_cast<int>(sizeof button))
            fires = SceneButtonInput(context->layerId, button, block, static_cast<int32_t>(block->buttonHeld)) != 0;
    }
    if (!fires) {
        const char* close = FindBlockEndStrict(open);
        return close ? close : open;
    }
    if (!OwnThread(block) && IsRenderThreadRunning()) DrawSync(0);
    block->buttonHeld = 0;
    // This ends the select: the next FlowSelect call on this block begins again with its first
    // stage.
    block->selectStart = block->selectEnd = nullptr;
    ClearFocusedButton();
    return open;
}

}  // namespace hv

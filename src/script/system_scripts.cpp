#include "script/system_scripts.h"

#include <cstring>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/variables.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "scene/render_thread.h"
#include "script/parser.h"
#include "script/runner_internal.h"
#include "script/script_thread.h"

namespace hv {

namespace {

// How long the request lets the game's thread settle into its wait before the system script is loaded.
constexpr uint32_t kSettleMs = 100;

// The request is undone: the game runs again as it stood.
void RollBack() {
    ClearFocusedButton();
    SetIntrudeFlag(0);
    SetWindowMode(3);
    int32_t expected = kRunStateSystemScript;
    if (g_engine.runState.compare_exchange_strong(expected, kRunStateRunning)) {
        g_engine.previousRunState = kRunStateSystemScript;
        if (g_engine.RunStateEvent) host::EventSet(g_engine.RunStateEvent);
        host::WakeAllWaiters();
    }
    ResetActionClocks();
}

}  // namespace

int SetIntrudeFlag(int value) {
    if (VariableSlot* v = VarGetOrCreate("$SYSTEM_intrude")) v->number = value;
    return 1;
}

int RunSystemScript(const char* script, const char* flagVariable) {
    if (!script || !script[0]) return 0;
    if (g_engine.skipMode) {
        SetSkipMode(0);
        return 0;
    }
    if (!IsMenuUnlocked() && std::strcmp(script, g_settings.closeScript) != 0) return 0;
    if (IsRenderThreadRunning() && g_engine.runState == kRunStateRunning) {
        DrawSync(0);
        DisplayClearAndSnapshot();
        PauseStreams();
        SetRunState(kRunStateSystemScript);
        host::SleepMs(kSettleMs);
        StartSystemScript(script);
        return 1;
    }
    return flagVariable ? ClearVariableFlag(flagVariable) : 0;
}

int StartSystemScript(const char* script) {
    SetIntrudeFlag(1);
    // A stop of the system chain (a restart, a load) is over once a new system script starts.
    ClearChainStop(kChainSystem);
    // Contexts kept for a system thread that never ended are not built upon.
    ScriptContext* context = nullptr;
    if (!ChainHead(kChainSystem)->inUse) context = LoadScriptInChain(kChainSystem, script, "main", nullptr);
    if (!context) {
        RollBack();
        return 0;
    }
    if (!StartSystemChainThread(context)) {
        FreeSystemChain();
        RollBack();
        return 0;
    }
    return 1;
}

}  // namespace hv

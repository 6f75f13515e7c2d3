// The engine as the start-up chain leaves it for the subsystems, on the headless host with the virtual clock: the
// engine record, the thread and lock tables, the engine's events, the windows, the display and the renderer's tables.
// Shared by the test programs that run scene and script code against each other; once per program.
#pragma once

#include "core/engine_state.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/frame_target.h"
#include "render/rasteriser.h"

namespace hv::test {

// false when a step failed (the host, the tables, the windows or the display); the test program cannot go on then.
inline bool StartHeadlessEngine() {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = true;
    if (!host::Init(options)) return false;
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    if (hv::ThreadTablesInit() != 1) return false;
    hv::g_engine.QuitEvent = host::EventCreate(true, false);
    hv::g_engine.RunStateEvent = host::EventCreate(true, false);
    hv::g_engine.SkipEvent = host::EventCreate(true, false);
    hv::g_engine.SystemVarsEvent = host::EventCreate(true, false);
    hv::g_engine.initialised = 1;
    if (hv::WindowsInit() != 1 || hv::DisplayInit() != 1) return false;
    hv::g_renderLinks = hv::RenderLinks{hv::DisplayRenderBegin, hv::FrameEndDraw};  // as the wiring links them
    hv::RenderTablesInit();
    return true;
}

}  // namespace hv::test

// The engine start and stop, and the small start-up services: processor check, single instance, system
// information, timer period and the click-wait icons.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/heap.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "core/sjis.h"
#include "core/startup.h"
#include "core/strings.h"
#include "core/threads.h"
#include "host/host.h"

namespace hv {

bool (*g_cpuFeatureProbe)() = host::CpuHasMmxAndSse;

namespace {

// Copies a host string (UTF-8) into a field as Shift-JIS, cut to the field; characters the code page cannot show
// become "?" and are removed when `dropQuestionMarks`.
void StoreInfo(char* field, size_t size, const std::string& utf8, bool dropQuestionMarks) {
    std::string sjis = host::Utf8ToSjis(utf8);
    std::memset(field, 0, size);
    size_t n = 0;
    for (size_t i = 0; i < sjis.size() && n + 1 < size; ++i) {
        unsigned char c = static_cast<unsigned char>(sjis[i]);
        if (SjisIsLeadLoose(c) && i + 1 < sjis.size()) {
            if (n + 2 >= size) break;
            field[n++] = sjis[i];
            field[n++] = sjis[++i];
            continue;
        }
        if (dropQuestionMarks && c == '?') continue;
        field[n++] = static_cast<char>(c);
    }
}

void LoadIconList(const char* text, const char* key, ClickWaitIconList* list) {
    char value[kPathSize];
    if (!IniGetValue(text, kIniSectionIcon, key, value, sizeof value, kIniString)) return;
    char pattern[kPathSize];
    int n = 0;
    if (!ParseIconPattern(value, pattern, sizeof pattern, &n)) return;
    Sprite** sprites = HeapNew64<Sprite*>(static_cast<size_t>(n) + 1);
    if (!sprites) return;
    int stored = 0;
    for (int frame = 0; frame <= n && stored < n; ++frame) {
        char name[kPathSize];
        if (!FormatIconName(pattern, frame, name, sizeof name)) continue;
        Sprite* s = g_coreLinks.makeIconSprite ? g_coreLinks.makeIconSprite(name, list->area) : nullptr;
        if (s) sprites[stored++] = s;
    }
    sprites[stored] = nullptr;
    list->sprites = sprites;
}

void FreeIconList(ClickWaitIconList* list) {
    if (!list->sprites) return;
    for (Sprite** s = list->sprites; *s; ++s) {
        if (g_coreLinks.destroySprite) g_coreLinks.destroySprite(*s);
        *s = nullptr;
    }
    HeapFreeSafe(list->sprites);
    list->sprites = nullptr;
}

}  // namespace

int CheckCpuFeatures() {
    if (g_cpuFeatureProbe && g_cpuFeatureProbe()) return 1;
    int answer = ResMessageBox(nullptr, kStrCpuExtensionWarning, kStrGameTitle, host::kMbIconWarning | host::kMbYesNo);
    return answer == host::kAnswerYes ? 0 : 1;
}

int EnsureSingleInstance(EngineState* state) {
    // The first instance receives host::kMsgRaise and brings its window to the front.
    int r = host::InstanceLockAcquire(kInstanceLockName);
    if (r == 1) {
        state->instanceLockHeld = 1;
        return 1;
    }
    if (r == 0) std::fprintf(stderr, "halvorn: the game is already running\n");
    return 0;
}

uint32_t GetOsVersionCode() { return 0xFFFF; }  // not one of the listed systems

// The host's clock already has a 1 ms resolution.
void RaiseTimerResolution() {}

int ReadDxDiagSystemInfo() {
    host::SystemInfoStrings info = host::GetSystemInfo();
    SystemInfo& s = g_engine.systemInfo;
    StoreInfo(s.os, sizeof s.os, info.os, true);
    StoreInfo(s.processor, sizeof s.processor, info.processor, true);
    StoreInfo(s.adapter, sizeof s.adapter, info.adapter, true);
    StoreInfo(s.directx, sizeof s.directx, info.graphicsApi, true);
    StoreInfo(s.memory, sizeof s.memory, info.memory, false);
    return 1;
}

int LoadClickWaitIcons(ClickWaitIcons* icons) {
    if (!icons) return 0;
    *icons = ClickWaitIcons{};
    std::string text;
    if (!LoadSettingsText(&text) || text.empty()) return 0;
    LoadIconList(text.c_str(), "icon_line", &icons->line);
    LoadIconList(text.c_str(), "icon_page", &icons->page);
    return 1;
}

void FreeClickWaitIcons(ClickWaitIcons* icons) {
    if (!icons) return;
    FreeIconList(&icons->line);
    FreeIconList(&icons->page);
}

int EngineStartup(int showCommand) {
    EngineStateReset();
    host::SetQuitWord(&g_engine.quitFlag);
    if (!CheckCpuFeatures()) return 0;
    if (g_coreLinks.archiveScanAll && !g_coreLinks.archiveScanAll()) return 0;
    if (!EnsureSingleInstance(&g_engine)) return 0;
    if (!ThreadTablesInit()) return 0;
    g_engine.osCode = GetOsVersionCode();
    g_engine.showCommand = showCommand;
    __atomic_store_n(&g_engine.quitFlag, 0, __ATOMIC_RELEASE);
    g_engine.QuitEvent = host::EventCreate(true, false);
    g_engine.RunStateEvent = host::EventCreate(true, false);
    g_engine.SkipEvent = host::EventCreate(true, false);
    g_engine.SystemVarsEvent = host::EventCreate(true, false);
    g_engine.initialised = 1;
    host::Event* events[] = {g_engine.QuitEvent, g_engine.RunStateEvent, g_engine.SkipEvent, g_engine.SystemVarsEvent};
    for (host::Event* e : events) {
        if (!e) return 0;
        host::EventReset(e);
    }
    RaiseTimerResolution();
    if (g_coreLinks.cursorStateInit) g_coreLinks.cursorStateInit();
    LoadClickWaitIcons(&g_engine.icons);
    return 1;
}

int EngineShutdown() {
    // Each part is released only when it exists, so this is safe after a start that stopped half-way.
    EngineRequestQuit();
    g_engine.initialised = 0;
    FreeClickWaitIcons(&g_engine.icons);
    if (g_coreLinks.cursorStateClose) g_coreLinks.cursorStateClose();
    // A thread left running by the sweep may still wait on the events: they are then kept.
    if (!ThreadsLeftRunning()) {
        host::Event** events[] = {&g_engine.QuitEvent, &g_engine.RunStateEvent, &g_engine.SkipEvent,
                                  &g_engine.SystemVarsEvent};
        for (host::Event** e : events) {
            if (*e) host::EventDestroy(*e);
            *e = nullptr;
        }
    }
    if (g_engine.instanceLockHeld) {
        host::InstanceLockRelease();
        g_engine.instanceLockHeld = 0;
    }
    return 1;
}

}  // namespace hv

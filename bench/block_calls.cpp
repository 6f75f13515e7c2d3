// Block look-ups and read marks: a chapter that calls 20,000 distinct cuts once each, alone and with 20,000 read
// marks of another game stored, so every look-up by name and every mark look-up meets a long list.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "script/calls.h"
#include "script/context.h"
#include "script/parser.h"
#include "script/read_marks.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Setup() {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    host::Init(options);
    hv::EngineStateReset();
    host::SetQuitWord(&hv::g_engine.quitFlag);
    hv::g_engine.savingEnabled = 0;
    hv::ThreadTablesInit();
    hv::g_engine.QuitEvent = host::EventCreate(true, false);
    hv::g_engine.RunStateEvent = host::EventCreate(true, false);
    hv::g_engine.SkipEvent = host::EventCreate(true, false);
    hv::g_engine.SystemVarsEvent = host::EventCreate(true, false);
    hv::SetRunState(hv::kRunStateRunning);
}

void FreeGameChain() {
    hv::ScriptContext* head = hv::ChainHead(hv::kChainGame);
    while (head->next) {
        hv::ScriptContext* last = head->next;
        while (last->next) last = last->next;
        hv::FreeScriptContext(last);
    }
    if (head->inUse) hv::FreeScriptContext(head);
}

// Loads and runs the calls script: the time of the load (each block's mark is looked up) and of the run (each call
// looks its cut up, and each return raises its mark).
bool RunCalls(double* load, double* run) {
    auto t0 = Clock::now();
    hv::ScriptContext* context = hv::LoadScriptInChain(hv::kChainGame, "calls.txt", "main", nullptr);
    if (!context) {
        std::fprintf(stderr, "block_calls: the script did not load\n");
        return false;
    }
    auto t1 = Clock::now();
    hv::ScriptThreadMain(context);
    auto t2 = Clock::now();
    FreeGameChain();
    *load = Seconds(t0, t1);
    *run = Seconds(t1, t2);
    return true;
}

}  // namespace

int main() {
    Setup();
    std::string dir = std::filesystem::temp_directory_path().string() + "/halvorn-bench-calls";
    std::filesystem::create_directories(dir);
    hv::SetDataPathPrefix((dir + "/").c_str());

    constexpr int kCuts = 20000;
    std::string script = "\nchapter main {\n$n = 0;\n";
    for (int i = 0; i < kCuts; ++i) script += "call_cut c" + std::to_string(i) + "\n";
    script += "}\n";
    for (int i = 0; i < kCuts; ++i) script += "cut c" + std::to_string(i) + " {\n$n++;\n}\n";
    std::ofstream(dir + "/calls.txt", std::ios::binary) << script;

    double load = 0, run = 0;
    if (!RunCalls(&load, &run)) return 1;
    std::printf("%d cut calls: load %.1f ms, calls %.1f ms ($n=%.0f)\n", kCuts, load * 1e3, run * 1e3,
                hv::VarGetNumber("$n", -1));

    hv::FreeReadMarks(hv::ReadMarksHead());
    for (int i = 0; i < kCuts; ++i) hv::UpdateReadMark("other.txt", ("s" + std::to_string(i)).c_str(), 1);
    if (!RunCalls(&load, &run)) return 1;
    std::printf("%d cut calls with %d marks of another game: load %.1f ms, calls %.1f ms ($n=%.0f)\n", kCuts, kCuts,
                load * 1e3, run * 1e3, hv::VarGetNumber("$n", -1));

    // The look-ups alone, as the calls above make them: each cut by name in the chapter's file, and its mark read and
    // raised, with both games' marks stored.
    hv::ScriptContext* context = hv::LoadScriptInChain(hv::kChainGame, "calls.txt", "main", nullptr);
    if (!context) return 1;
    auto t0 = Clock::now();
    int found = 0;
    for (int i = 0; i < kCuts; ++i) {
        std::string name = "c" + std::to_string(i);
        hv::ScriptBlock* cut = hv::FindBlockByName(context, hv::kBlockCut, 0, name.c_str());
        if (!cut) continue;
        ++found;
        hv::UpdateReadMark(context->fileSlots[0].path, cut->name,
                           hv::GetReadMark(cut->name, context->fileSlots[0].path) + 1);
    }
    auto t1 = Clock::now();
    std::printf("%d block look-ups and %d mark reads and updates among %d marks: %.1f ms (%d found)\n", kCuts, kCuts,
                2 * kCuts, Seconds(t0, t1) * 1e3, found);
    FreeGameChain();
    return 0;
}

// Command overhead: a while loop that creates, moves and deletes a colour node through the commands, against the
// same number of plain expression statements, both run by the block runner with the commands wired in.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/dispatcher.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "render/rasteriser.h"
#include "script/context.h"
#include "script/parser.h"
#include "script/runner.h"
#include "script/script_links.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    hv::WindowsInit();
    hv::DisplayInit();
    hv::RenderTablesInit();
    hv::SetRunState(hv::kRunStateRunning);
    hv::g_scriptLinks.commandDispatch = hv::ScriptCommandDispatch;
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

// Runs the loop body `turns` times on this thread; statements per second (the condition counts as one).
double Run(const std::string& dir, const char* name, const std::string& body, int turns, int statementsPerTurn) {
    std::string text =
        "\nchapter main {\n$i = 0;\nwhile ($i < " + std::to_string(turns) + ") {\n  $i++;\n" + body + "}\n}\n";
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    hv::ScriptContext* context = hv::LoadScriptInChain(hv::kChainGame, name, "main", nullptr);
    if (!context) {
        std::fprintf(stderr, "command_loop: %s did not load\n", name);
        return 0;
    }
    auto t0 = Clock::now();
    hv::ScriptThreadMain(context);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    FreeGameChain();
    return turns * double(statementsPerTurn) / secs;
}

}  // namespace

int main() {
    Setup();
    std::string dir = std::filesystem::temp_directory_path().string() + "/halvorn-bench-commands";
    std::filesystem::create_directories(dir);
    // The game folder is the working folder, as for the program.
    host::ChangeDirectory(dir.c_str());
    hv::SetDataPathPrefix("");

    constexpr int kTurns = 200000;
    // Per turn: the condition, $i++ and three more statements.
    double commands = Run(dir, "commands.txt",
                          "  CreateColor(\"c\", 1, 10, 10, 64, 64, #FF0000);\n  Move(\"c\", 0, 20, 20);\n"
                          "  Delete(\"c\");\n",
                          kTurns, 5);
    // The dispatcher and the argument reader alone: commands whose work is next to nothing.
    double dispatch = Run(dir, "dispatch.txt",
                          "  LoadHVT(\"a.hvt\");\n  Delete(\"none*\");\n  Request(\"none\", \"Erase\");\n", kTurns, 5);
    double expressions =
        Run(dir, "expressions.txt", "  $a = $a + 3;\n  $b = $i * 2 - 1;\n  $s = \"turn \" + $i;\n", kTurns, 5);
    std::printf("create, move, delete through the commands: %.2f M statements/s\n", commands / 1e6);
    std::printf("commands that do next to nothing:          %.2f M statements/s\n", dispatch / 1e6);
    std::printf("plain expression statements:              %.2f M statements/s\n", expressions / 1e6);
    std::printf(
        "create/move/delete statements take %.2f times as long as expression statements, dispatch-only ones "
        "%.2f times\n",
        expressions / commands, expressions / dispatch);
    host::Shutdown();
    return 0;
}

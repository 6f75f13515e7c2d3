// Command overhead: a while loop that creates, moves and deletes a colour node through the commands, against the
// same number of plain expression statements, both run by the block runner with the commands wired in.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The processor time of this thread: on a loaded machine the time the loop waits for a processor is not its own.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

// Runs the loop body `turns` times on this thread; statements per second of its processor time (the condition
// counts as one).
double Run(const std::string& dir, const char* name, const std::string& body, int turns, int statementsPerTurn) {
    std::string text =
        "\nchapter main {\n$i = 0;\nwhile ($i < " + std::to_string(turns) + ") {\n  $i++;\n" + body + "}\n}\n";
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    hv::ScriptContext* context = hv::LoadScriptInChain(hv::kChainGame, name, "main", nullptr);
    if (!context) {
        std::fprintf(stderr, "command_loop: %s did not load\n", name);
        return 0;
    }
    const double t0 = ThreadSeconds();
    hv::ScriptThreadMain(context);
    const double secs = ThreadSeconds() - t0;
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

    // The three loops take turns, five rounds of 40,000 turns each, so that a machine whose load changes meets all
    // three alike; each kind's best round counts (the one least disturbed by other work), and the middle of the
    // rounds' own ratios is shown beside it.
    constexpr int kRounds = 5;
    constexpr int kTurns = 40000;
    // Per turn: the condition, $i++ and three more statements.
    const std::string commandBody =
        "  CreateColor(\"c\", 1, 10, 10, 64, 64, #FF0000);\n  Move(\"c\", 0, 20, 20);\n  Delete(\"c\");\n";
    // The dispatcher and the argument reader alone: commands whose work is next to nothing.
    const std::string dispatchBody = "  LoadHVT(\"a.hvt\");\n  Delete(\"none*\");\n  Request(\"none\", \"Erase\");\n";
    const std::string expressionBody = "  $a = $a + 3;\n  $b = $i * 2 - 1;\n  $s = \"turn \" + $i;\n";
    std::vector<double> commands, dispatch, expressions, ratios;
    for (int round = 0; round < kRounds; ++round) {
        commands.push_back(Run(dir, "commands.txt", commandBody, kTurns, 5));
        dispatch.push_back(Run(dir, "dispatch.txt", dispatchBody, kTurns, 5));
        expressions.push_back(Run(dir, "expressions.txt", expressionBody, kTurns, 5));
        ratios.push_back(expressions.back() / commands.back());
    }
    const double c = *std::max_element(commands.begin(), commands.end());
    const double d = *std::max_element(dispatch.begin(), dispatch.end());
    const double e = *std::max_element(expressions.begin(), expressions.end());
    std::sort(ratios.begin(), ratios.end());
    std::printf("create, move, delete through the commands: %.2f M statements/s\n", c / 1e6);
    std::printf("commands that do next to nothing:          %.2f M statements/s\n", d / 1e6);
    std::printf("plain expression statements:              %.2f M statements/s\n", e / 1e6);
    std::printf(
        "create/move/delete statements take %.2f times as long as expression statements (middle of the rounds %.2f), "
        "dispatch-only ones %.2f times\n",
        e / c, ratios[ratios.size() / 2], e / d);
    host::Shutdown();
    return 0;
}

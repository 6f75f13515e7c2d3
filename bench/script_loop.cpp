// Block runner speed: a while loop of 1,000,000 turns over arithmetic and string expression statements, and the cost
// of loading and parsing a 1 MB script.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "script/context.h"
#include "script/parser.h"
#include "script/script_thread.h"
#include "script/variables.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Brings the engine up far enough to load and run scripts with no window. EngineStateReset comes
// before the writes to g_engine, so that it cannot wipe the quit word, the events or the run state
// set after it.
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

// Frees the chain from its tail: each turn walks from the head to the last context and frees that
// one. The head goes last, since the loop reads head->next until nothing is linked behind it.
void FreeGameChain() {
    hv::ScriptContext* head = hv::ChainHead(hv::kChainGame);
    // Ends only because freeing the last context also takes it off the chain; a context left
    // linked would be found again on the next turn.
    while (head->next) {
        hv::ScriptContext* last = head->next;
        while (last->next) last = last->next;
        hv::FreeScriptContext(last);
    }
    if (head->inUse) hv::FreeScriptContext(head);
}

}  // namespace

int main() {
    Setup();
    std::string dir = std::filesystem::temp_directory_path().string() + "/halvorn-bench-script";
    std::filesystem::create_directories(dir);
    // The scripts are loaded by bare name, so the prefix, with its closing slash, must be set
    // before the first load.
    hv::SetDataPathPrefix((dir + "/").c_str());

    constexpr int kTurns = 1000000;
    // Per turn: the condition and four statements.
    constexpr double kStatementsPerTurn = 5;
    std::string loop =
        "\nchapter main {\n$i = 0;\n$a = 0;\n"
        "while ($i < " +
        std::to_string(kTurns) +
        ") {\n"
        "  $i++;\n"
        "  $a = $a + 3;\n"
        "  $b = $i * 2 - 1;\n"
        "  $s = \"turn \" + $i;\n"
        "}\n}\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(dir + "/loop.txt", std::ios::binary) << loop;

    hv::ScriptContext* context = hv::LoadScriptInChain(hv::kChainGame, "loop.txt", "main", nullptr);
    if (!context) {
        std::fprintf(stderr, "script_loop: the loop script did not load\n");
        return 1;
    }
    auto t0 = Clock::now();
    // Runs the script on this thread, so the time holds no thread start or hand-over.
    hv::ScriptThreadMain(context);
    auto t1 = Clock::now();
    double secs = Seconds(t0, t1);
    // 5,000,000 in all; the two assignments before the loop and the last, failing test of the
    // condition are left out.
    double statements = kTurns * kStatementsPerTurn;
    std::printf("while loop: %d turns, %.0f statements in %.3f s: %.2f M statements/s ($i=%.0f, $s=%s)\n", kTurns,
                statements, secs, statements / secs / 1e6, hv::VarGetNumber("$i", -1), hv::VarGetString("$s"));
    FreeGameChain();

    // A 1 MB script of scenes, each with a nested cut, a preformatted text and a few statements.
    std::string big = "\nchapter main {\n$x = 1;\n}\n";
    // The size is tested before each scene is added, so the text passes 1,048,576 bytes by less
    // than one scene. The number n keeps scene and cut names distinct.
    for (int n = 0; big.size() < (1u << 20); ++n) {
        big += "scene s" + std::to_string(n) + " {\n  $v = $v + " + std::to_string(n) +
               "; // a comment\n  if ($v > 10) { $w = \"text\"; } else { $w = 0; }\n"
               "  cut c" +
               std::to_string(n) +
               " { $inner = 1; }\n"
               "  <PRE p>\n  [a] some preformatted text {$t=1;}\n  [b] more text\n  </PRE>\n"
               "  /* a block comment */\n}\n";
    }
    std::ofstream(dir + "/big.txt", std::ios::binary) << big;
    constexpr int kLoads = 5;
    double best = 1e9;
    int blocks = 0;
    for (int i = 0; i < kLoads; ++i) {
        auto a = Clock::now();
        hv::ScriptContext* c = hv::LoadScriptInChain(hv::kChainGame, "big.txt", "main", nullptr);
        auto b = Clock::now();
        if (!c) {
            std::fprintf(stderr, "script_loop: the 1 MB script did not load\n");
            return 1;
        }
        // Counted afresh for each load, outside the timed span, so the figure printed is that of
        // one load and not the sum of five.
        blocks = 0;
        for (hv::ScriptBlock* blk = &c->firstBlock; blk; blk = blk->next) ++blocks;
        best = std::min(best, Seconds(a, b));
        FreeGameChain();
    }
    std::printf("load and parse: %zu bytes, %d blocks, best of %d: %.2f ms\n", big.size(), blocks, kLoads, best * 1e3);
    return 0;
}

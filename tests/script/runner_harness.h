#pragma once
// Runs script fixtures to the end on the headless host with the virtual clock.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "script/context.h"

namespace hv::test {

// The headless engine (tests/support/headless_engine.h), run state 256 and the render thread; once per program.
void EnsureScriptEngine();

// Writes `files` (name -> text) into a fresh fixture folder below script-fixtures/, makes it the working folder (the
// game folder) with an empty data path prefix and clears the variables.
void WriteFixture(const std::map<std::string, std::string>& files);

struct ScriptResult {
    int started = 0;         // StartMainScript's result
    std::string messages;    // the "Debug Information: ..." lines, in order
    uint32_t elapsedMs = 0;  // virtual time from the start to the end of the script thread
};

// Starts the fixture's "main.txt" at "main" on the game's script thread, waits for the thread to end, stops the
// script threads.
ScriptResult RunMain(const std::map<std::string, std::string>& files);
// The same in two halves, for tests that act while the script runs: StartMain returns once the thread runs;
// FinishMain waits for it to end (stopping the threads first when `stop`), stops the script threads, collects.
int StartMain(const std::map<std::string, std::string>& files);
ScriptResult FinishMain(bool stop = false);

double Number(const char* name);     // -12345 when missing
std::string Text(const char* name);  // "<missing>" when missing

}  // namespace hv::test

namespace hv::test {
// Layers in use in the scene: every script context holds one while it lives.
size_t LayerCount();
// The nodes in the layer of the game chain's first context, depth first in sibling order, each as
// "<path> by <creator scope> <creating statement>"; empty once the context is gone.
std::vector<std::string> GameLayerNodes();
}  // namespace hv::test

#pragma once
// Runs script fixtures to the end on the headless host with the virtual clock.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "script/context.h"

namespace hv::test {

// Host, engine state, thread and lock tables, run state 256; once per program.
void EnsureScriptEngine();

// Writes `files` (name -> text) into a fresh fixture folder, makes it the data path prefix and clears the variables.
void WriteFixture(const std::map<std::string, std::string>& files);

struct ScriptResult {
    int started = 0;        // StartMainScript's result
    std::string messages;   // the "Debug Information: ..." lines, in order
    uint32_t elapsedMs = 0; // virtual time from the start to the end of the script thread
};

// Starts the fixture's "main.txt" at "main" on the game's script thread, waits for the thread to end, stops the
// script threads.
ScriptResult RunMain(const std::map<std::string, std::string>& files);
// The same in two halves, for tests that act while the script runs: StartMain returns once the thread runs;
// FinishMain waits for it to end (stopping the threads first when `stop`), stops the script threads, collects.
int StartMain(const std::map<std::string, std::string>& files);
ScriptResult FinishMain(bool stop = false);

double Number(const char* name);       // -12345 when missing
std::string Text(const char* name);    // "<missing>" when missing

}  // namespace hv::test

namespace hv::test {
// The scene stand-in's log: "create <path> by <creator scope> <statement>" and "delete <pattern>", in order.
std::vector<std::string> SceneLog();
void ClearSceneLog();
size_t LayerCount();
// Buttons whose input the stand-in reports as a decision ("button <name>" enters the log at every test).
void SetDecidedButtons(const std::vector<std::string>& names);
}  // namespace hv::test

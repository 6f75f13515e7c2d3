// The command line's input file: one step a line, run in order on the main thread through the main loop's poll hook.
//
//   idle | wait MS | click X Y | rclick X Y | press X Y [left|right] | release X Y [left|right] | move X Y | key NAME |
//   wheel N | capture FILE.png | print NAME | quit
//
// A click moves there, presses, holds the button 50 ms of engine time and releases; press and release do one half
// each, so a move between them drags and the release may happen elsewhere.
//
// `#` starts a comment. A step that fails ends the run: a line on standard error, exit code 3, and the quit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/startup.h"
#include "platform/platform_links.h"

namespace hv {

enum class InputStepKind { Idle, Wait, Click, RightClick, Press, Release, Move, Key, Wheel, Capture, Print, Quit };

// How long a click holds its button, in ms of engine time.
constexpr uint32_t kClickHoldMs = 50;

struct InputStep {
    InputStepKind kind = InputStepKind::Wait;
    int line = 0;          // 1-based line of the file
    int32_t a = 0, b = 0;  // ms; x, y; wheel notches
    int32_t key = 0;       // host key of `key`
    int button = 0;        // host button of click, rclick, press and release
    std::string text;      // capture file, print name
};

// Parses a whole file's text. False with `error` ("line N: ...") at the first bad line.
bool ParseInputFile(const std::string& text, std::vector<InputStep>* steps, std::string* error);
// The host key of a `key` step's name (Enter, Space, Escape, Up, Down, Left, Right, PageUp, PageDown, Home, End, Tab,
// Ctrl, or one letter), or 0.
int32_t InputKeyByName(const std::string& name);

struct InputFileRunner {
    std::vector<InputStep> steps;
    size_t next = 0;
    int exitCode = 0;  // 3 after a failing step
    bool finished = false;
    bool ctrlHeld = false;
    unsigned buttonsHeld = 0;   // mouse buttons the steps hold down (bit 0 left, bit 1 right)
    bool clickPressed = false;  // the current click step has pressed and waits to release
    uint32_t pressAt = 0;       // host ms of that press
    bool stepStarted = false;
    uint32_t stepStart = 0;  // host ms when the current step began
    int idlePolls = 0;
};

// Opens and parses a file; null with `error` set when it cannot be read or a line is bad.
InputFileRunner* InputFileOpen(const char* path, std::string* error);
// The main-loop hook for this runner.
MainLoopHooks InputFileHooks(InputFileRunner* runner);
// 0 while all steps went well, 3 once a step failed.
int InputFileResult(InputFileRunner* runner);
void InputFileClose(InputFileRunner* runner);
// One poll (the hook's routine; user = the runner): runs steps until one has to wait; returns the longest wait (ms)
// before the next poll.
uint32_t InputFilePoll(void* runner);

// The variable look-up of `print`; defaults to the script variables.
int InputRunnerPrint(const std::string& name, std::string* line);

// The runner posts this main-queue message (code: a sequence number) after the input of a step; the dispatch reports
// it back, so the next step starts only once the window procedures have seen that input.
constexpr int kMsgInputFileMark = 0x7100;
void InputFileMarkSeen(int sequence);

// Writes the last presented frame as an 8-bit RGB PNG; false on failure.
bool WriteCapturePng(const char* path);
bool WritePng(const char* path, const uint32_t* pixels, int width, int height);

}  // namespace hv

// The input-file runner: parses the steps and runs them one by one from the main loop's poll.
#include "platform/input_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/engine_state.h"
#include "core/screen.h"
#include "core/variables.h"
#include "host/video.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/windows.h"

namespace hv {

namespace {

// The failure message in InputFilePoll spells this limit out as 60 s, so the two have to change
// together.
constexpr uint32_t kIdleLimitMs = 60000;
constexpr uint32_t kIdlePollMs = 10;

// The last mark number reported back. It starts equal to g_markPosted, so the first step does not
// wait for a delivery.
std::atomic<int> g_markSeen{0};
int g_markPosted = 0;

// Accepts a whole word or nothing: "12x" stops strtol before the terminator and is refused. *out
// is written only on success, after the range check has made the narrowing cast lossless.
bool ParseInt(const std::string& s, long lo, long hi, int32_t* out) {
    if (s.empty()) return false;
    // strtol reports overflow through errno and leaves it untouched on success, so an older error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char above 127 may have; hence
    // the detour through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Inject(host::InputType type, int x, int y, int button, unsigned buttons, int key, unsigned mods, int wheel) {
    host::InputEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    e.buttons = buttons;
    e.key = key;
    e.mods = mods;
    e.wheel = wheel;
    host::InjectInput(e);
}

// The client size is asked for on each call, so a step's picture coordinates are converted for the
// window as it is at that moment, even if it was resized since the previous step.
void WindowPoint(int sx, int sy, int* wx, int* wy) {
    int cw = 0, ch = 0;
    host::WindowClientSize(&cw, &ch);
    ScreenToWindow(cw, ch, sx, sy, wx, wy);
}

// Marks the end of a step's input in the main queue.
void PostMark() {
    // Has to follow the step's last Inject. A mark posted earlier could be reported back while
    // input of the same step is still queued.
    ++g_markPosted;
    host::PostMain(kMsgInputFileMark, g_markPosted);
}

// Only the newest mark counts: with 7 posted and 6 seen, the input of the last step is still on
// its way.
bool InputDelivered() { return g_markSeen.load() == g_markPosted; }

// Leaves `next` on the failed step. It is `finished` that makes every later poll return at once,
// and the exit code is picked up through InputFileResult.
void Fail(InputFileRunner* r, const InputStep& step, const std::string& message) {
    std::fprintf(stderr, "halvorn: input line %d: %s\n", step.line, message.c_str());
    r->exitCode = 3;
    r->finished = true;
    EngineRequestQuit();
}

// Tests in turn that the input has been seen, that no frame waits to be shown, that nothing is
// dirty while rendering runs, and that the game itself waits. Without a gameWaitsForInput link the
// first three decide alone.
bool IdleReached() {
    if (!InputDelivered() || host::FramePending()) return false;
    // Dirty areas wait for the render thread; while its gate is closed (the script neither draws nor waits) nothing
    // more will be presented, so they cannot hold the step up.
    const bool rendering = g_platformLinks.renderThreadRunning && g_platformLinks.renderThreadRunning();
    if (rendering && !DirtyRectIsEmpty(g_display.dirty)) return false;
    return g_platformLinks.gameWaitsForInput ? g_platformLinks.gameWaitsForInput() != 0 : true;
}

unsigned ButtonMask(int button) { return button == host::kButtonRight ? 2u : 1u; }

// Moves to the step's point with the buttons held so far, then presses or releases the step's button.
void Press(InputFileRunner* r, const InputStep& step) {
    int wx = 0, wy = 0;
    WindowPoint(step.a, step.b, &wx, &wy);
    Inject(host::InputType::MouseMove, wx, wy, 0, r->buttonsHeld, 0, 0, 0);
    // The mask changes between the two events: the move reports the buttons held before, the press
    // already includes its own. Pressing right while left is held gives a move with 1 and a
    // button-down with 3.
    r->buttonsHeld |= ButtonMask(step.button);
    Inject(host::InputType::ButtonDown, wx, wy, step.button, r->buttonsHeld, 0, 0, 0);
    PostMark();
}

// A click releases where it pressed, without a move of its own.
void Release(InputFileRunner* r, const InputStep& step, bool move) {
    int wx = 0, wy = 0;
    WindowPoint(step.a, step.b, &wx, &wy);
    if (move) Inject(host::InputType::MouseMove, wx, wy, 0, r->buttonsHeld, 0, 0, 0);
    // Cleared after the move and before the button-up, so a drag's last move still carries the
    // button while the release reports only what stays down: 3 becomes 1 when right is let go.
    r->buttonsHeld &= ~ButtonMask(step.button);
    Inject(host::InputType::ButtonUp, wx, wy, step.button, r->buttonsHeld, 0, 0, 0);
    PostMark();
}

}  // namespace

void InputFileMarkSeen(int sequence) { g_markSeen.store(sequence); }

// Names match in any letter case. A single letter is an offset from kKeyLetterA ("c" gives +2),
// which relies on the host's letter codes being consecutive. As 0 means unknown, the parser cannot
// accept a key whose code is 0.
int32_t InputKeyByName(const std::string& name) {
    static const struct {
        const char* name;
        int32_t key;
    } kNames[] = {
        {"enter", host::kKeyEnter}, {"space", host::kKeySpace},   {"escape", host::kKeyEscape},
        {"up", host::kKeyUp},       {"down", host::kKeyDown},     {"left", host::kKeyLeft},
        {"right", host::kKeyRight}, {"pageup", host::kKeyPageUp}, {"pagedown", host::kKeyPageDown},
        {"home", host::kKeyHome},   {"end", host::kKeyEnd},       {"tab", host::kKeyTab},
        {"ctrl", host::kKeyCtrl},
    };
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
        return host::kKeyLetterA + (std::toupper(static_cast<unsigned char>(name[0])) - 'A');
    const std::string lower = Lower(name);
    for (const auto& n : kNames)
        if (lower == n.name) return n.key;
    return 0;
}

// Stops at the first bad line, leaving the steps parsed before it in `steps`; InputFileOpen
// discards them with the runner.
bool ParseInputFile(const std::string& text, std::vector<InputStep>* steps, std::string* error) {
    steps->clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line as an
        // editor shows it.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#') continue;
        InputStep step;
        step.line = number;
        const std::string verb = Lower(w[0]);
        // The number of arguments the verb takes; the check after the branches starts looking for
        // stray words just behind them.
        size_t need = 0;
        auto bad = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (verb == "idle") {
            step.kind = InputStepKind::Idle;
        } else if (verb == "quit") {
            step.kind = InputStepKind::Quit;
        } else if (verb == "wait") {
            step.kind = InputStepKind::Wait;
            need = 1;
            if (w.size() < 2 || !ParseInt(w[1], 0, INT32_MAX, &step.a)) return bad("wait needs a time in ms");
        } else if (verb == "click" || verb == "rclick" || verb == "move" || verb == "press" || verb == "release") {
            step.kind = verb == "click"     ? InputStepKind::Click
                        : verb == "rclick"  ? InputStepKind::RightClick
                        : verb == "press"   ? InputStepKind::Press
                        : verb == "release" ? InputStepKind::Release
                                            : InputStepKind::Move;
            need = 2;
            if (w.size() < 3 || !ParseInt(w[1], 0, kScreenWidth - 1, &step.a) ||
                !ParseInt(w[2], 0, kScreenHeight - 1, &step.b))
                return bad(verb + " needs X (0-799) and Y (0-599)");
            step.button = step.kind == InputStepKind::RightClick ? host::kButtonRight : host::kButtonLeft;
            // The button word is optional. A fourth word starting with # is a comment, so `need`
            // stays 2 and left remains the default; otherwise `need` becomes 3 and the trailing
            // check moves one word on.
            if ((step.kind == InputStepKind::Press || step.kind == InputStepKind::Release) && w.size() > 3 &&
                w[3][0] != '#') {
                const std::string which = Lower(w[3]);
                if (which != "left" && which != "right") return bad(verb + ": the button is left or right");
                step.button = which == "left" ? host::kButtonLeft : host::kButtonRight;
                need = 3;
            }
        } else if (verb == "key") {
            step.kind = InputStepKind::Key;
            need = 1;
            if (w.size() < 2 || (step.key = InputKeyByName(w[1])) == 0) return bad("unknown key");
        } else if (verb == "wheel") {
            step.kind = InputStepKind::Wheel;
            need = 1;
            if (w.size() < 2 || !ParseInt(w[1], -1000, 1000, &step.a) || step.a == 0)
                return bad("wheel needs a non-zero number of notches");
        } else if (verb == "capture") {
            step.kind = InputStepKind::Capture;
            need = 1;
            if (w.size() < 2) return bad("capture needs a file name");
            // Words are split at white space, so a file name cannot contain a space.
            step.text = w[1];
        } else if (verb == "print") {
            step.kind = InputStepKind::Print;
            need = 1;
            // Here a leading # belongs to the variable's name and does not start a comment, so the
            // argument is tested before the trailing check.
            if (w.size() < 2 || (w[1][0] != '#' && w[1][0] != '$')) return bad("print needs a #name or $name");
            step.text = w[1];
        } else {
            return bad("unknown step \"" + w[0] + "\"");
        }
        // After the arguments only a comment may follow.
        if (w.size() > need + 1 && w[need + 1][0] != '#') return bad("unexpected \"" + w[need + 1] + "\"");
        steps->push_back(step);
    }
    return true;
}

InputFileRunner* InputFileOpen(const char* path, std::string* error) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot read ") + path;
        return nullptr;
    }
    // A list of steps is a few lines; a longer file is refused whole rather than run in part.
    constexpr size_t kMaxInputFileBytes = 4u << 20;
    std::string text;
    char buffer[4096];
    size_t got;
    bool tooLong = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before appending, so the text never grows past the limit; a file of exactly 4 MiB
        // still passes.
        if (text.size() + got > kMaxInputFileBytes) {
            tooLong = true;
            break;
        }
        text.append(buffer, got);
    }
    // fread returns 0 at the end of the file and on an error alike. Only ferror tells them apart,
    // and it must be asked before the file is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || tooLong) {
        *error = std::string(path) + (failed ? ": cannot read" : ": longer than 4 MiB");
        return nullptr;
    }
    // Ownership passes to the caller, who frees it with InputFileClose.
    auto* runner = new InputFileRunner;
    if (!ParseInputFile(text, &runner->steps, error)) {
        *error = std::string(path) + ": " + *error;
        delete runner;
        return nullptr;
    }
    return runner;
}

// The hook keeps the bare pointer, so the runner must outlive the main loop's use of it.
MainLoopHooks InputFileHooks(InputFileRunner* runner) { return MainLoopHooks{InputFilePoll, runner}; }
int InputFileResult(InputFileRunner* runner) { return runner ? runner->exitCode : 0; }
void InputFileClose(InputFileRunner* runner) { delete runner; }

// An unknown variable yields "name?" and 0. The print step ignores the result, so this does not
// fail the run.
int InputRunnerPrint(const std::string& name, std::string* line) {
    const VariableSlot* v = VarFind(name.c_str());
    if (!v) {
        *line = name + "?";
        return 0;
    }
    if (v->type == kVarString) {
        *line = name + "=" + host::SjisToUtf8(v->text);
    } else {
        char number[64];
        // %.15g drops trailing zeros: 3.0 prints as 3 and 0.1 as 0.1.
        std::snprintf(number, sizeof number, "%.15g", v->number);
        *line = name + "=" + number;
    }
    return 1;
}

// A state machine resumed by each poll: whatever a step must remember between polls lives in the
// runner. Steps that finish without injecting input run on within the same call, while one that
// posted a mark makes the next turn of the loop return until the mark is back.
uint32_t InputFilePoll(void* user) {
    auto* r = static_cast<InputFileRunner*>(user);
    if (!r || r->finished) return host::kInfinite;
    for (;;) {
        // Input of the previous step goes through the window procedures before the next step looks at anything.
        if (!InputDelivered()) return kIdlePollMs;
        // Running out of steps ends only the runner: no quit is requested. A Ctrl still held by a
        // last `key ctrl` is released first.
        if (r->next >= r->steps.size()) {
            if (r->ctrlHeld) {
                Inject(host::InputType::KeyUp, 0, 0, 0, 0, host::kKeyCtrl, 0, 0);
                r->ctrlHeld = false;
                PostMark();
            }
            r->finished = true;
            return host::kInfinite;
        }
        const InputStep& step = r->steps[r->next];
        const uint32_t now = host::NowMs();
        // A waiting step comes through here on many polls, but its start time is taken once.
        if (!r->stepStarted) {
            r->stepStarted = true;
            r->stepStart = now;
            if (r->ctrlHeld) {
                // A held Ctrl is released when the next step begins.
                Inject(host::InputType::KeyUp, 0, 0, 0, 0, host::kKeyCtrl, 0, 0);
                r->ctrlHeld = false;
                PostMark();
                // Polls again at once. stepStarted is already set, so the step goes straight to
                // the switch when the key-up has been delivered.
                return 0;
            }
        }
        int wx = 0, wy = 0;
        switch (step.kind) {
            case InputStepKind::Wait: {
                // Unsigned subtraction stays right when the millisecond counter wraps: from
                // 0xFFFFFFF0 to 0x10 gives 32. A `wait 500` polled after 120 ms asks for another
                // 380.
                const uint32_t elapsed = now - r->stepStart;
                if (elapsed < static_cast<uint32_t>(step.a)) return static_cast<uint32_t>(step.a) - elapsed;
                break;
            }
            case InputStepKind::Idle:
                if (!IdleReached()) {
                    if (now - r->stepStart >= kIdleLimitMs) {
                        Fail(r, step, "idle: the game did not wait for input within 60 s");
                        return host::kInfinite;
                    }
                    return kIdlePollMs;
                }
                break;
            case InputStepKind::Click:
            case InputStepKind::RightClick: {
                // The press and the release are two deliveries with the hold between them, so the held-button word
                // and the buttons see the press.
                if (!r->clickPressed) {
                    Press(r, step);
                    r->clickPressed = true;
                    r->pressAt = now;
                    return 0;
                }
                // Counted from the injection, so delivery time is part of the hold: 30 ms after
                // the press, 20 remain.
                const uint32_t held = now - r->pressAt;
                if (held < kClickHoldMs) return kClickHoldMs - held;
                Release(r, step, false);
                r->clickPressed = false;
                break;
            }
            case InputStepKind::Press: Press(r, step); break;
            case InputStepKind::Release: Release(r, step, true); break;
            case InputStepKind::Move:
                WindowPoint(step.a, step.b, &wx, &wy);
                Inject(host::InputType::MouseMove, wx, wy, 0, r->buttonsHeld, 0, 0, 0);  // with a button held: a drag
                PostMark();
                break;
            case InputStepKind::Key:
                if (step.key == host::kKeyCtrl) {
                    // Ctrl's own key-down carries Ctrl, as the window system reports it.
                    Inject(host::InputType::KeyDown, 0, 0, 0, 0, step.key, host::kModCtrl, 0);
                    // No key-up is sent here; it follows when the next step begins or the list
                    // ends.
                    r->ctrlHeld = true;
                } else {
                    Inject(host::InputType::KeyDown, 0, 0, 0, 0, step.key, 0, 0);
                    Inject(host::InputType::KeyUp, 0, 0, 0, 0, step.key, 0, 0);
                }
                PostMark();
                break;
            case InputStepKind::Wheel: {
                host::MouseWindowPosition(&wx, &wy);
                Inject(host::InputType::Wheel, wx, wy, 0, 0, 0, 0, step.a);
                PostMark();
                break;
            }
            case InputStepKind::Capture:
                // A frame handed off but not yet shown is shown first.
                if (host::FramePending()) {
                    host::PresentPendingFrame();
                }
                if (!WriteCapturePng(step.text.c_str())) {
                    Fail(r, step, "capture: cannot write " + step.text);
                    return host::kInfinite;
                }
                break;
            case InputStepKind::Print: {
                std::string out;
                InputRunnerPrint(step.text, &out);
                std::fprintf(stdout, "%s\n", out.c_str());
                // Flushed per line, so a reader on a pipe gets each value as its step runs.
                std::fflush(stdout);
                break;
            }
            case InputStepKind::Quit:
                r->finished = true;
                ++r->next;
                EngineRequestQuit();
                return host::kInfinite;
        }
        // Reached only by a completed step. Every early return above leaves `next` alone, so the
        // same step is taken up again by the next poll.
        ++r->next;
        r->stepStarted = false;
    }
}

}  // namespace hv

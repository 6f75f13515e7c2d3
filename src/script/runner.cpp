/*
 * Executes a block's script text directly, one statement at a time, with no compiled form.
 * RunBlock walks the cursor through the body: it offers the text to ScriptFlowDispatch, then to
 * the linked command dispatcher, and otherwise handles comments, expressions and plain characters
 * itself. Flow handlers answer with the position to go on from, and while and select leave text
 * positions in the block that make RunBlock jump back at their end. Between statements and inside
 * waits the code looks at the block's state word, the chain's stop request and the engine's run
 * state, which is how another thread pauses, rewinds or ends a block.
 */
#include "script/runner.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/helpers.h"
#include "core/sjis.h"
#include "host/host.h"
#include "scene/render_thread.h"
#include "script/calls.h"
#include "script/expressions.h"
#include "script/parser.h"
#include "script/read_marks.h"
#include "script/runner_internal.h"
#include "script/script_thread.h"

namespace hv {

// Starts with null entries, so callers test an entry before they use it; without commandDispatch
// only flow keywords, comments and expressions are run.
ScriptLinks g_scriptLinks{};
// Negative means no limit. With 2, two statements run, and the attempt at a third asks both chains
// to stop.
std::atomic<int64_t> g_statementBudget{-1};

namespace {

// Statement delimiter after a control-flow keyword.
bool IsDelimiter(const char* p) {
    // Neither '}' nor the final NUL is in this set, so "return}" is not taken as a keyword.
    char c = *p;
    return c == '\t' || c == ' ' || c == '(' || c == ';' || c == '{' || c == '\r' || c == '\n' ||
           SjisIsFullWidthBlank(p);
}

// The delimiter test lets one keyword be the beginning of another: "call_cut x" does not match
// "call", because '_' follows it.
inline bool Keyword(const char* p, const char* word, size_t len) {
    return std::memcmp(p, word, len) == 0 && IsDelimiter(p + len);
}

// Anonymous blocks are left out even in process mode: they never park at their entry or serve
// requests in RunBlock.
bool IsProcessBlock(const ScriptBlock* b) { return b->mode == kBlockModeProcess && b->kind != kBlockAnonymous; }
bool MarksReading(const ScriptBlock* b) {
    return b->kind == kBlockChapter || b->kind == kBlockScene || b->kind == kBlockCut;
}

// A token made only of digits, '+' and '-', as a clamped integer.
int TokenToInt(const char* token) {
    // Each '-' flips the sign wherever it stands and '+' is passed over, so "--5" gives 5 and
    // "1-2" gives -12. Digits are no longer added once the value reaches 10^12, which keeps it
    // from overflowing before the clamp to int.
    long long v = 0;
    bool negative = false;
    for (const char* p = token; *p; ++p) {
        if (*p == '-') negative = !negative;
        else if (*p >= '0' && *p <= '9') v = v < 1000000000000LL ? v * 10 + (*p - '0') : v;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// With both a while and a select active, the one that starts later in the text is the inner one
// and is left: a condition at offset 100 and a select at 140 means the select ends and the while
// goes on. The positions are cleared because RunBlock would otherwise jump back as soon as it saw
// the cursor at the end.
const char* FlowBreak(ScriptBlock* block, const char* p) {
    bool inWhile = block->whileCondition != nullptr, inSelect = block->selectStart != nullptr;
    bool endSelect = inSelect && (!inWhile || block->whileCondition < block->selectStart);
    if (endSelect) {
        p = block->selectEnd;
        block->selectStart = block->selectEnd = nullptr;
        ResetArrowCursor();
    } else if (inWhile) {
        p = block->whileEnd;
        block->whileCondition = block->whileEnd = nullptr;
    }
    // Neither active: there is nothing to leave, and the runner goes on behind the keyword.
    return p;
}

// Both loops must be forgotten first: bodyEnd lies at or behind their ends, so RunBlock would jump
// back into them instead of finding the body finished.
const char* FlowReturn(ScriptBlock* block) {
    block->whileCondition = block->whileEnd = nullptr;
    block->selectStart = block->selectEnd = nullptr;
    ResetArrowCursor();
    return block->bodyEnd;
}

// Takes one blank-delimited argument, so "wait 500;" reads "500;" and trims it to 500
// milliseconds. An argument that is not a number is passed over without waiting.
const char* FlowWait(ScriptBlock* block, const char* afterKeyword) {
    char token[kTokenSize];
    const char* end;
    ReadArgumentToken(afterKeyword, token, &end);
    TrimCallToken(token);
    if (!IsNumber(token)) return end;
    const char* behindToken = SkipBlanks(afterKeyword);
    while (*behindToken && !BlankCharacter(behindToken)) behindToken += SjisCharLength(behindToken);
    ScriptWait(block, TokenToInt(token));
    // If the engine stopped running during the wait, the position is left directly behind the
    // argument, before the blanks that follow it.
    if (!EngineRunning() || EngineQuitting()) return behindToken;
    return end;
}

// Evaluates the condition once on entry. If it is true, the loop is recorded and the body starts
// where ScanStatement stopped, normally on '{'; RunBlock evaluates the condition again each time
// the cursor reaches whileEnd. If it is false, nothing is recorded and the runner goes on at the
// closing brace.
const char* FlowWhile(ScriptBlock* block, const char* afterKeyword) {
    const char* condition = SkipBlanks(afterKeyword);
    const char* close = FindBlockEndStrict(condition);
    if (!close) return condition;
    // ScanStatement reads from the block's cursor and leaves it behind what it read, so the cursor
    // has to be placed before the call.
    block->cursor = condition;
    if (!ScanStatement(block)) return close;
    block->whileCondition = condition;
    block->whileEnd = close;
    return block->cursor;
}

// A true condition simply goes on into the body, and a later else is skipped by FlowElse. A false
// one finds the end of the body here and, when an else follows, goes straight into that part so
// that FlowElse never sees the keyword.
const char* FlowIf(ScriptBlock* block, const char* afterKeyword) {
    const char* p = SkipBlanks(afterKeyword);
    if (*p != '(') return p;
    block->cursor = p;
    if (ScanStatement(block)) return block->cursor;
    p = block->cursor;
    const char* close = FindBlockEndStrict(p);
    // No braces: the rest of the current line is passed over. With "if (x)" alone on its line,
    // ScanStatement has already consumed the newline, so the line skipped is the one holding the
    // body.
    if (!close) {
        while (*p && *p != '\n') ++p;
        return p;
    }
    // Only blanks and opening braces lie between a true part and its own else: a closing brace met here belongs to
    // an enclosing statement, whose else must not be taken.
    const char* q = close + 1;
    while (*q && (*q == '{' || BlankCharacter(q))) q += BlankCharacter(q) ? BlankLength(q) : 1;
    // A brace or blank must follow, so a command whose name merely begins with "else" is left
    // alone.
    if (std::memcmp(q, "else", 4) == 0 && (q[4] == '{' || BlankCharacter(q + 4))) {
        q += 4;
        while (*q && (*q == '{' || BlankCharacter(q))) q += BlankCharacter(q) ? BlankLength(q) : 1;
    }
    // One byte before the next text. For "} else if (y)" this is the blank before "if", so the
    // second condition is met as a statement of its own.
    return q - 1;
}

// Reached by running into the keyword after a true part, so the else part is skipped. Without
// braces the skip ends at the second newline: the rest of the else line and the whole line after
// it.
const char* FlowElse(const char* afterKeyword) {
    const char* close = FindBlockEndStrict(afterKeyword);
    if (close) return close;
    const char* p = afterKeyword;
    for (int lines = 0; *p; ++p) {
        if (*p == '\n' && ++lines == 2) return p;
    }
    return p;
}

// The message is a single token: it ends at the first blank, and the text behind that blank is run
// as script.
const char* FlowDebugMessage(const char* afterKeyword) {
    char token[kTokenSize];
    const char* end;
    ReadArgumentToken(afterKeyword, token, &end);
    TrimCallToken(token);
    host::ShowMessageBox(token, "Debug Information", host::kMbIconInfo);
    return end;
}

// Read marks belong to the game: what a system script's blocks read moves none.
void UpdateMark(ScriptContext* context, ScriptBlock* block) {
    if (context->chain != kChainGame || !MarksReading(block)) return;
    // Guards the index into fileSlots; a block without a valid slot has no path to key a mark by.
    if (block->fileSlot < 0 || block->fileSlot >= kScriptFileSlots) return;
    // Uses resume and not the cursor, since RunBlock may already have moved the cursor back to the
    // head of a loop.
    UpdateReadMark(context->fileSlots[block->fileSlot].path, block->name,
                   static_cast<uint32_t>(block->resume - block->bodyStart));
}

// The request loop of a process block (states 17 to 22), until the state is 0, 1 or 16 or the engine stops running.
void ProcessRequestLoop(ScriptBlock* block) {
    for (;;) {
        int32_t state = BlockGetState(block);
        if (state == kBlockEnded || state == kBlockRunning || state == kBlockStarted) return;
        if (!EngineRunning() || EngineQuitting()) return;
        if (block->context && ChainStopRequested(block->context->chain)) return;
        switch (state) {
            case kBlockRunFromEntry:
                // One byte behind the entry, because RunBlock parks a block that has no caller
                // when its cursor stands exactly on the entry.
                block->cursor = block->entry + 1;
                BlockSetState(block, kBlockRunning);
                WaitBlockEvent(block, 32, state);
                return;
            case kBlockResume: BlockSetState(block, kBlockRunning); return;
            // Goes back to the start of the body but does not run: the block stays parked in this
            // loop until another request arrives. Loop positions from the earlier run must not
            // survive the rewind.
            case kBlockRewind:
                block->cursor = block->bodyStart;
                block->whileCondition = block->whileEnd = nullptr;
                block->selectStart = block->selectEnd = nullptr;
                BlockSetState(block, kBlockParked);
                break;
            case kBlockStopped:
                // A stopped block that is merely resumed is therefore parked again by RunBlock,
                // while kBlockRunFromEntry takes it past the entry.
                block->cursor = block->entry;
                WaitBlockEvent(block, 100, state);
                break;
            default:  // 17 parked, 20 paused, and any other word a request left
                WaitBlockEvent(block, 100, state);
                break;
        }
    }
}

}  // namespace

void ResetArrowCursor() {
    if (g_scriptLinks.resetArrowCursor) g_scriptLinks.resetArrowCursor();
}

// `stateSeen` is the state the caller last acted on: if another thread has changed it since, the
// predicate already holds and the change is not slept through. Without any event this is a plain
// sleep of the full time, so callers must look at the state again afterwards.
int WaitBlockEvent(ScriptBlock* block, uint32_t timeoutMs, int32_t stateSeen) {
    host::Waitable items[2];
    int count = 0;
    if (block->event) items[count++] = host::Waitable::Of(block->event);
    if (g_engine.RunStateEvent) items[count++] = host::Waitable::Of(g_engine.RunStateEvent);
    host::WaitOptions options;
    options.resetFirst = true;
    int32_t runState = g_engine.runState;
    const int32_t chain = block->context ? block->context->chain : kChainGame;
    options.predicate = [block, stateSeen, runState, chain] {
        return EngineQuitting() || g_engine.runState != runState || BlockGetState(block) != stateSeen ||
               ChainStopRequested(chain);
    };
    if (count == 0) {
        host::SleepMs(timeoutMs);
        return host::kWaitTimeout;
    }
    return host::WaitAny(items, count, timeoutMs, options);
}

// `token` must hold kTokenSize bytes. `end` is set behind the blanks after the token, newlines
// included, and an empty text gives an empty token.
void ReadArgumentToken(const char* p, char* token, const char** end) {
    p = SkipBlanks(p);
    size_t n = 0;
    bool cut = false;
    while (*p && !BlankCharacter(p)) {
        int len = SjisCharLength(p);
        // A token longer than 255 bytes is cut at a character boundary; the rest is passed over.
        if (!cut && n + static_cast<size_t>(len) < static_cast<size_t>(kTokenSize)) {
            std::memcpy(token + n, p, static_cast<size_t>(len));
            n += static_cast<size_t>(len);
        } else {
            // Once cut, nothing more is copied: at 254 bytes a two-byte character no longer fits,
            // but a one-byte character after it would, and the token would lose a piece from its
            // middle.
            cut = true;
        }
        p += len;
    }
    token[n] = 0;
    *end = SkipBlanks(p);
}

// Removes a whole run of trailing characters, so "500;}" and "500;//" both become "500".
void TrimCallToken(char* token) {
    size_t n = std::strlen(token);
    while (n > 0 && (token[n - 1] == ';' || token[n - 1] == '}' || token[n - 1] == '/')) token[--n] = 0;
}

// Takes off one semicolon only; unlike in TrimCallToken, a trailing '}' or '/' stays part of the
// token.
void TrimShiftToken(char* token) {
    size_t n = std::strlen(token);
    if (n > 0 && token[n - 1] == ';') token[n - 1] = 0;
}

// Copies one statement without the blanks outside quotes and returns the value of the expression.
// The cursor ends behind a ';' or newline, but on a '{' or the start of a comment: "(a == 1) {"
// evaluates "(a==1)" and leaves the cursor on the brace, which FlowIf and FlowWhile build on.
int ScanStatement(ScriptBlock* block) {
    char buffer[kStatementSize];
    size_t n = 0;
    bool quoted = false, backslash = false, cut = false;
    const char* p = block->cursor;
    while (p <= block->bodyEnd && *p) {
        char c = *p;
        // Whole characters are stepped over because the second byte of a Shift-JIS character can
        // equal '{' or a backslash.
        int len = SjisCharLength(p);
        if (c == '"' && !(quoted && backslash)) quoted = !quoted;
        if (!quoted) {
            // Tested only outside quotes, so a quoted string may contain semicolons and run over
            // line ends.
            if (c == ';' || c == '\n') {
                ++p;
                break;
            }
            if (c == '{') break;
            // A comment ends the statement; the runner passes over it afterwards.
            if (c == '/' && (p[1] == '/' || p[1] == '*')) break;
            if (c == ' ' || c == '\t' || c == '\r' || (len == 2 && BlankCharacter(p))) {
                backslash = false;
                p += len;
                continue;
            }
        }
        // A statement beyond 511 bytes is evaluated cut, and its rest is passed over rather than run as new text.
        if (!cut && n + static_cast<size_t>(len) < sizeof buffer) {
            std::memcpy(buffer + n, p, static_cast<size_t>(len));
            n += static_cast<size_t>(len);
        } else {
            cut = true;
        }
        backslash = len == 1 && c == '\\';
        p += len;
    }
    buffer[n] = 0;
    block->cursor = p;
    return EvaluateExpression(nullptr, block, buffer);
}

// Returns 1 with the cursor moved when a keyword was handled. A handler that answers null counts
// as not handled: the cursor stays, and RunBlock offers the same text to the command dispatcher.
int ScriptFlowDispatch(ScriptBlock* block, ScriptContext* context, const char** cursor) {
    const char* p = *cursor;
    const char* next = nullptr;
    switch (*p) {
        case 'c':
            if (Keyword(p, "call_chapter", 12)) next = CallChapter(context, block, p);
            else if (Keyword(p, "call_scene", 10)) next = CallScene(context, block, p);
            else if (Keyword(p, "call_cut", 8)) next = CallCut(context, block, p);
            else if (Keyword(p, "call", 4)) next = CallPlain(context, block, p);
            else if (Keyword(p, "case", 4)) next = FlowCase(context, block, p + 4);
            break;
        case 's':
            if (Keyword(p, "shift_scene", 11)) next = ShiftScene(context, block, p);
            else if (Keyword(p, "shift_cut", 9)) next = ShiftCut(context, block, p);
            else if (Keyword(p, "select", 6)) next = FlowSelect(context, block, p);
            break;
        case 'b':
            if (Keyword(p, "break", 5)) next = FlowBreak(block, p + 5);
            break;
        case 'r':
            if (Keyword(p, "return", 6)) next = FlowReturn(block);
            break;
        case 'w':
            if (Keyword(p, "wait", 4)) next = FlowWait(block, p + 4);
            else if (Keyword(p, "while", 5)) next = FlowWhile(block, p + 5);
            break;
        case 'i':
            if (Keyword(p, "if", 2)) next = FlowIf(block, p + 2);
            break;
        case 'e':
            if (Keyword(p, "else", 4)) next = FlowElse(p + 4);
            break;
        case 'd':
            if (Keyword(p, "debugmessage", 12)) next = FlowDebugMessage(p + 12);
            break;
        default: break;
    }
    if (!next) return 0;
    *cursor = next;
    return 1;
}

// Starts at resume, so a block that was left can be continued. The result 1 only says that there
// was a body to run: it is also returned when the block was stopped or is waiting for a call.
int RunBlock(ScriptContext* context, ScriptBlock* block) {
    // A record without a parsed body (a free embedded block) has no text to run.
    if (!block || !block->inUse || !block->bodyStart || !block->bodyEnd) return 0;
    BlockSetState(block, kBlockRunning);
    block->cursor = block->resume;
    const int32_t startRunState = g_engine.runState;
    const bool process = IsProcessBlock(block);
    // A thread that comes to a block while the other chain has the engine waits before its first statement too.
    if (!WaitForRunState(context, startRunState)) return 1;
    while (EngineRunning() && !EngineQuitting()) {
        bool statement = true;
        // A process block started on its own waits at its entry for a request; one that has a
        // caller runs straight through.
        if (process && !block->caller && block->cursor == block->entry) {
            BlockSetState(block, kBlockParked);
            block->cursor = block->entry + 1;
            WaitBlockEvent(block, 100, kBlockParked);
            statement = false;
        }
        // The load comes first so that an unlimited budget is never counted down.
        if (statement && g_statementBudget.load(std::memory_order_relaxed) >= 0 &&
            g_statementBudget.fetch_sub(1, std::memory_order_relaxed) <= 0) {
            RequestChainStop(kChainGame);
            RequestChainStop(kChainSystem);
            break;
        }
        if (statement) {
            const char* c = block->cursor;
            if (ScriptFlowDispatch(block, context, &c)) {
                block->cursor = c;
            } else if (g_scriptLinks.commandDispatch &&
                       (g_scriptLinks.commandDispatch(block, context, &c) || c != block->cursor)) {
                // A command, or a script-defined function call that moved the cursor.
                block->cursor = c;
            } else {
                c = block->cursor;
                char first = *c;
                if (SkipCommentOrNewline(&c)) {
                    block->cursor = c;
                } else if (first == '(' || first == '+' || first == '-' || first == '$' || first == '#') {
                    ScanStatement(block);
                } else if (const char* to = SkipToFor(block, c)) {
                    block->cursor = to;
                } else if (first == 0) {
                    // The text ends inside the body (a NUL in the file): the body is done.
                    block->cursor = block->bodyEnd + 1;
                } else {
                    // A full character is skipped, so that its second byte, which can equal a
                    // letter such as 'c', is not read as the start of a keyword.
                    block->cursor = c + SjisCharLength(c);
                }
            }
            // Stored before the loop jumps below, so the offset stands for the text just passed
            // and not for the loop's head.
            block->resume = block->cursor;

            if (MarksReading(block)) {
                uint32_t offset = static_cast<uint32_t>(block->resume - block->bodyStart);
                // Skipping ends at the first text beyond the stored mark unless skipAbsolute is
                // set: with a mark of 120, offset 120 still counts as read, while 130 switches
                // skipping off and sets unread.
                if (g_engine.skipMode && !g_engine.skipAbsolute && g_engine.runState == kRunStateRunning &&
                    offset > block->readMark)
                    SetSkipMode(0);
                if (g_engine.runState == kRunStateRunning) g_engine.unread = block->readMark < offset ? 1 : 0;
            }

            // A select repeats until its positions are cleared, for example by a break. It is
            // tested before the while, so a select inside a while is finished before the while's
            // condition is looked at again.
            if (block->selectStart && block->cursor >= block->selectEnd) {
                block->cursor = block->selectStart;
            } else if (block->whileCondition && block->cursor >= block->whileEnd) {
                const char* end = block->whileEnd;
                block->cursor = block->whileCondition;
                if (!ScanStatement(block)) {
                    block->cursor = end;
                    block->whileCondition = block->whileEnd = nullptr;
                }
            }

            // Comes after the loop jumps, so a loop that closes right at the end of the body
            // repeats instead of ending the block.
            int32_t state = BlockGetState(block);
            if (block->cursor >= block->bodyEnd || state == kBlockEnded) {
                bool goOn = false;
                if (process && state == kBlockRunning) {
                    if (block->caller) {
                        EndBlock(block, context);
                        break;
                    }
                    // A process block without a caller is not ended: it is marked stopped, and
                    // ProcessRequestLoop then sets it to its entry and waits for requests.
                    host::EventSet(block->event);
                    BlockSetState(block, kBlockStopped);
                    goOn = true;
                } else if (process && state >= 16 && state <= 31) {
                    goOn = true;
                } else if (!process && state == kBlockCalling) {
                    goOn = true;
                }
                if (!goOn) {
                    // Scenes and anonymous blocks that merely run off their end stay alive; other
                    // kinds are ended here, as is a block already in the ended state.
                    bool keeps = (block->kind == kBlockScene || block->kind == kBlockAnonymous) && state != kBlockEnded;
                    if (!keeps) EndBlock(block, context);
                    UpdateMark(context, block);
                    break;
                }
            }
        }

        if (process && BlockGetState(block) != kBlockRunning) {
            if (block->selectStart) {
                ClearFocusedButton();
                ResetArrowCursor();
            }
            if (BlockGetState(block) == kBlockCalling) break;
            ProcessRequestLoop(block);
        } else if (!process && (!ContextIsRunning(context) || ChainStopRequested(context->chain))) {
            break;
        }

        if (!WaitForRunState(context, startRunState)) {
            UpdateMark(context, block);
            break;
        }
        if (BlockGetState(block) != kBlockRunning) break;
    }
    if (block->selectStart) {
        ClearFocusedButton();
        ResetArrowCursor();
    }
    return 1;
}

// Waits the given time divided by the speed factor: 1000 at factor 2 lasts 500 ms, and a factor of
// 0 or less does not wait. Time during which the chain may not run is not counted.
int ScriptWait(ScriptBlock* block, int milliseconds) {
    double factor = GetSpeedFactor();
    double scaled = factor > 0 ? milliseconds / factor : 0;
    long long remaining = static_cast<long long>(scaled);
    const int32_t chain = block->context ? block->context->chain : kChainGame;
    const bool ownThread = block->mode == kBlockModeProcess || block->kind == kBlockAnonymous;
    uint32_t start = host::NowMs();
    while (EngineRunning() && !EngineQuitting() && BlockGetState(block) == kBlockRunning &&
           !ChainStopRequested(chain)) {
        // The same value serves the test below and the wait's predicate, so a change between the
        // two still wakes the wait.
        int32_t runState = g_engine.runState;
        if (!RunStateLetsChainRun(chain, runState)) {
            // Takes off the time used so far; the clock starts again when the hold ends. A wait of
            // 1000 held after 300 ms goes on with 700, however long the hold was.
            remaining -= static_cast<long long>(host::NowMs() - start);
            host::WaitOptions options;
            options.resetFirst = true;
            options.predicate = [block, chain] {
                return EngineQuitting() || RunStateLetsChainRun(chain, g_engine.runState) ||
                       !IsRunningState(g_engine.runState) || BlockGetState(block) != kBlockRunning ||
                       ChainStopRequested(chain);
            };
            host::Waitable runStateEvent = host::Waitable::Of(g_engine.RunStateEvent);
            while (!options.predicate()) {
                if (g_engine.RunStateEvent) host::WaitAny(&runStateEvent, 1, 100, options);
                else host::SleepMs(100);
            }
            if (EngineQuitting() || BlockGetState(block) == kBlockEnded || g_engine.runState == kRunStateRestoring)
                break;
            if (!EngineRunning()) break;
            ResetActionClocks();
            start = host::NowMs();
            continue;
        }
        long long left = remaining - static_cast<long long>(host::NowMs() - start);
        if (left < 1) break;
        if (ownThread || IsRenderThreadRunning()) SetActionsRunning(1);
        else DrawSync(1);
        // Skip switched on, the block's event or the time-out end the wait; a run-state change is looked at again.
        host::Waitable items[3];
        int count = 0, runStateIndex = -1;
        if (g_engine.SkipEvent) items[count++] = host::Waitable::Of(g_engine.SkipEvent);
        if (block->event) items[count++] = host::Waitable::Of(block->event);
        if (g_engine.RunStateEvent) runStateIndex = count, items[count++] = host::Waitable::Of(g_engine.RunStateEvent);
        host::WaitOptions options;
        options.resetFirst = true;
        options.predicate = [block, runState, chain] {
            return EngineQuitting() || g_engine.runState != runState || BlockGetState(block) != kBlockRunning ||
                   ChainStopRequested(chain);
        };
        int r = count ? host::WaitAny(items, count, static_cast<uint32_t>(left), options) : host::kWaitTimeout;
        if (count == 0) host::SleepMs(static_cast<uint32_t>(left));
        // Treats the run-state event like the predicate, so a pause leads back to the top of the
        // loop and does not end the wait early.
        if (r == runStateIndex) r = host::kWaitPredicate;
        if (!ownThread && IsRenderThreadRunning()) DrawSync(0);
        if (r == host::kWaitPredicate && !EngineQuitting() && BlockGetState(block) == kBlockRunning &&
            !ChainStopRequested(chain))
            continue;
        break;
    }
    if (!ownThread && IsRenderThreadRunning()) DrawSync(0);
    return 1;
}

namespace {

// out := first, '/' and second (without the slash when first is null); 0 with out empty when it does not fit.
int JoinName(char* out, const char* first, const char* second) {
    const size_t a = first ? std::strlen(first) : 0, b = std::strlen(second);
    // The length is without the NUL, so the longest accepted name has kScopeSize - 1 bytes.
    const size_t total = first ? a + 1 + b : b;
    // A name that does not fit is refused rather than cut: a cut name could address another node.
    if (total >= static_cast<size_t>(kScopeSize)) {
        out[0] = 0;
        return 0;
    }
    char* p = out;
    if (first) {
        std::memcpy(p, first, a);
        p += a;
        *p++ = '/';
    }
    std::memcpy(p, second, b + 1);
    return 1;
}

}  // namespace

// Scope "a" and name "b" give "a/b"; a name starting with '@' is taken as it is, whatever the
// scope. A scope starting with byte 0x01 keeps only the name's last part: behind that byte "a",
// with name "x/y/b", gives "a/b", and the byte alone gives "b". `out` needs kScopeSize bytes and
// is empty when 0 is returned.
int ResolveObjectName(const char* name, const char* scope, char* out) {
    out[0] = 0;
    if (!name || !*name) return 0;
    if (scope && *scope && name[0] != '@') {
        if (static_cast<unsigned char>(scope[0]) == 0x01) {
            const char* last = std::strrchr(name, '/');
            last = last ? last + 1 : name;
            return JoinName(out, scope[1] ? scope + 1 : nullptr, last);
        }
        return JoinName(out, scope, name);
    }
    return JoinName(out, nullptr, name);
}

int RunStatementString(const char* scope, ScriptContext* context, const char** cursor) {
    static thread_local ScriptBlock temp;
    std::memset(static_cast<void*>(&temp), 0, sizeof temp);
    if (scope) std::snprintf(temp.scope, sizeof temp.scope, "%s", scope);
    temp.context = context;
    if (!g_scriptLinks.commandDispatch) return 0;
    return g_scriptLinks.commandDispatch(&temp, context, cursor);
}

}  // namespace hv

// The host layer: everything the engine needs from the operating system, in the engine's own terms.
//
// Only src/host/ includes SDL2, FreeType, fontconfig, iconv or POSIX headers; FFmpeg only the movie reader in src/media/,
// which reads through the engine's file records. Engine code calls these routines
// and nothing beneath them. All routines are safe to call from any thread unless a comment says "main thread".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// ---------------------------------------------------------------------------------------------------------------------
// Start and stop.

enum class BackEndKind { Sdl, Headless };

struct HostOptions {
    BackEndKind backEnd = BackEndKind::Sdl;
    bool virtualClock = false;  // headless only: time advances only when every host thread is blocked
    bool answerYes = true;      // headless: the answer of Yes/No message boxes
    std::string audioOut;       // headless: WAV file that receives the mixed output ("" none)
    uint32_t clockStartMs = 0;  // what NowMs reads at Init (tests start it near 2^32 to cross the wrap-around)
};

// Fills the back-end table and the clock. The calling thread becomes the main thread and is counted by the virtual
// clock. Returns false (with a line on standard error) when the back-end cannot start. Init forgets the quit word;
// Shutdown answers pending CallOnMain requests with their `onQuit` and drops the rest of the main queue.
bool Init(const HostOptions& options);
void Shutdown();
const HostOptions& Options();
bool IsMainThread();

// Main thread, once after Init: SIGTERM, SIGINT and SIGHUP no longer end the process at once but post kMsgQuit, so
// the engine's normal shutdown runs (and writes what it keeps). A second such signal ends the process as before.
// Shutdown puts the previous handlers back.
bool InstallQuitSignals();

// ---------------------------------------------------------------------------------------------------------------------
// Clock. NowMs is a 32-bit millisecond counter that wraps; differences are taken as unsigned.

// The virtual clock stands still while any counted thread (the main thread, host threads past their start gate,
// registered foreign threads) can run, and jumps to the earliest deadline once all of them are blocked in host
// waits. When they all wait without a deadline, they wait for ever (a deadlock of the program, not a busy loop).
// A counted thread blocked outside the host (a std::mutex, a pipe) counts as running: never hold a mutex of your own
// across a host wait, and never busy-wait on a plain word, or virtual time stops.
uint32_t NowMs();
void SleepMs(uint32_t ms);  // a host wait: counts as blocked for the virtual clock, parks a suspended thread; 0 yields
bool ClockIsVirtual();

struct TimeOfDay {
    int year, month, day, weekday, hour, minute, second, millisecond;  // month 1..12, weekday 0 = Sunday
};
TimeOfDay LocalTimeOfDay();
int64_t UnixSeconds();  // seconds since 1970, for the random reseeding; virtual when the clock is virtual

// ---------------------------------------------------------------------------------------------------------------------
// Events. Manual-reset by default; all events live on one hub (one mutex, one condition variable) with a generation
// count per event, so no wake-up can be lost.

struct Event;
Event* EventCreate(bool manualReset = true, bool initiallySet = false);
void EventDestroy(Event* event);
void EventSet(Event* event);
void EventReset(Event* event);
void EventPulse(Event* event);  // wakes every current waiter and leaves the event reset
bool EventIsSet(const Event* event);

struct Thread;

// One thing to wait for: an event, or the end of a thread.
struct Waitable {
    Event* event = nullptr;
    Thread* thread = nullptr;
    static Waitable Of(Event* e) { return Waitable{e, nullptr}; }
    static Waitable Of(Thread* t) { return Waitable{nullptr, t}; }
};

constexpr int kWaitTimeout = -1;    // nothing signalled within the time-out
constexpr int kWaitPredicate = -2;  // the predicate came true
constexpr int kWaitFailed = -3;     // bad arguments
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

struct WaitOptions {
    // Reset every event of the list (under the hub's mutex) before waiting, so only signals that arrive after the
    // call count, and none that arrives between the reset and the wait can be missed.
    bool resetFirst = false;
    // Re-tested under the hub's mutex before the first wait and after every wake-up; true ends the wait with
    // kWaitPredicate. It must not take host locks or call host routines.
    std::function<bool()> predicate;
};

// Returns the lowest index whose item is signalled, kWaitTimeout, kWaitPredicate or kWaitFailed. A time-out of 0
// polls. At most 64 items. A waiter released by a signal gets the index that was lowest at the moment of the signal;
// one released by its time-out gets kWaitTimeout, even if an item is signalled before it runs again (so results on
// the virtual clock do not depend on scheduling). Taking an auto-reset event resets it. It is a host wait: a
// suspended host thread parks on entry and before it returns.
int WaitAny(const Waitable* items, int count, uint32_t timeoutMs, const WaitOptions& options = {});
inline int WaitOne(Event* e, uint32_t timeoutMs) {
    Waitable w = Waitable::Of(e);
    return WaitAny(&w, 1, timeoutMs);
}
// Wakes every waiter so that their predicates are re-tested (for flags that are plain words, such as the quit flag).
void WakeAllWaiters();

// ---------------------------------------------------------------------------------------------------------------------
// Threads. Cooperative: "created suspended" is a start gate, and a suspended thread parks at its next host wait or
// Checkpoint. There is no terminate: a thread that does not end in a timed join is reported and kept.

using ThreadEntry = unsigned (*)(void* argument);

enum class ThreadPriority { BelowNormal, Normal, TimeCritical };

// Starts an engine thread. With startSuspended the entry routine does not run until ThreadResume.
Thread* ThreadCreate(ThreadEntry entry, void* argument, bool startSuspended, const char* name = nullptr);
bool ThreadSuspend(Thread* thread);  // true when the thread was running and is now asked to park
bool ThreadResume(Thread* thread);   // true when the thread was suspended (or gated) and may run again
bool ThreadIsSuspended(const Thread* thread);
bool ThreadIsAlive(const Thread* thread);             // true until the entry routine has returned
bool ThreadJoin(Thread* thread, uint32_t timeoutMs);  // true when the thread has ended; resumes it first
unsigned ThreadExitCode(const Thread* thread);
// Drops the handle. A thread still alive keeps running and its record stays allocated (reported on standard error
// when `reportIfAlive`); nothing it may still touch is freed by the host.
void ThreadRelease(Thread* thread, bool reportIfAlive = true);
void ThreadSetPriority(Thread* thread, ThreadPriority priority);  // best effort
uint32_t ThreadId(const Thread* thread);
uint32_t CurrentThreadId();
// The processors this process may run on (its affinity), at least 1.
int UsableProcessors();
// The numbers of those processors in ascending order, at most `capacity` of them; returns how many were written (0
// when the system does not say).
int UsableProcessorIds(int* ids, int capacity);
// Keeps the calling thread on one processor; false when the system refused. Best effort, for the threads of a pool
// that run outside the host.
bool PinCurrentThread(int processor);
// The processor the calling thread is running on at this moment, or -1 when the system does not say.
int CurrentProcessor();
Thread* CurrentThread();  // null on threads the host did not start (the main thread included)
// Parks here while the current thread is suspended. Long loops without host waits call it. Parking points: SleepMs,
// WaitAny and ThreadJoin (on entry and before returning), CallOnMain, Checkpoint, the start of a thread, and
// LockAcquire by a thread that holds no host lock, also while it waits for the lock (it parks instead of taking the
// lock; it never parks there while it holds one).
void Checkpoint();

// Per-thread generator, as the C library's: values 0 to 32767, and the same sequence for the same seed.
void RandSeed(unsigned seed);
int Rand();

// Foreign threads (a library's worker that waits through the host) may register so the virtual clock counts them. A
// registered thread that ends is unregistered by itself.
void RegisterForeignThread();
void UnregisterForeignThread();

// ---------------------------------------------------------------------------------------------------------------------
// Numbered recursive locks with an owner and a depth. The scene lock is fair: waiters are served in arrival order.
// Once the quit word (SetQuitWord) is non-zero, acquisition is skipped and recorded per thread, so the matching
// release does nothing; a thread waiting for a lock when quit is set returns at once.

struct Lock;
Lock* LockCreate(bool fair = false);
void LockDestroy(Lock* lock);
bool LockAcquire(Lock* lock);  // false when skipped because of quit
void LockRelease(Lock* lock);  // releases one level held by the caller; undoes one skipped acquisition first
bool LockHeldByCurrent(const Lock* lock);
int LockDepth(const Lock* lock);  // depth held by the calling thread
int LockReleaseAll(Lock* lock);   // releases every level the caller holds; returns the depth for LockReacquire
void LockReacquire(Lock* lock, int depth);

// The engine's quit flag, read by the lock routines and the waits' predicates. The engine stores 1 into it (with an
// atomic store, e.g. __atomic_store_n, as other threads read it at any time) and then calls EventSet on its quit
// event or WakeAllWaiters: the first of those that finds the word set wakes every waiter.
void SetQuitWord(const volatile int* word);
bool QuitRequested();

// ---------------------------------------------------------------------------------------------------------------------
// The main thread's queue. Other threads post here; the main thread takes one message at a time.

enum MainMessageKind : int {
    kMsgWake = 1,            // nothing but a wake-up
    kMsgClose = 2,           // the window's close request
    kMsgRaise = 3,           // a second start asked this instance to raise its window
    kMsgCall = 4,            // a synchronous request (CallOnMain)
    kMsgInput = 5,           // an input event from the back-end (see InputEvent)
    kMsgFrame = 6,           // a frame is waiting in the mailbox
    kMsgQuit = 7,            // the process was asked to end (SIGTERM, SIGINT, SIGHUP): quit as after a normal quit
    kMsgDisplayLost = 8,     // the window or its display went away (posted once, with a line on standard error)
    kMsgPrivateBase = 1000,  // 1037..1040: the engine's private window messages, kMsgPrivateBase + n is not used
};

struct MainMessage {
    int kind = 0;
    int code = 0;           // private message number, input code, ...
    intptr_t a = 0, b = 0;  // arguments
};

void PostMain(const MainMessage& message);
inline void PostMain(int kind, int code = 0, intptr_t a = 0, intptr_t b = 0) {
    PostMain(MainMessage{kind, code, a, b});
}
// Main thread: pumps the back-end (Video().pumpEvents: at once, and while it waits, either inside pumpEvents when the
// back-end's pumpWaits is set, or after every wake-up of a host wait otherwise) and returns the next message, or false
// on time-out. It runs the kMsgCall requests of CallOnMain itself, in queue order, and never returns them.
bool TakeMainMessage(MainMessage* out, uint32_t timeoutMs);
// Runs `fn` on the main thread and returns its result; runs it at once when called on the main thread. Returns
// `onQuit` without running it when the quit word is set before the main thread took it (or when there is no main
// thread); once taken, the call is waited for to its end.
int CallOnMain(const std::function<int()>& fn, int onQuit = 0);

// ---------------------------------------------------------------------------------------------------------------------
// Message boxes. Texts are Shift-JIS. Answers: 1 OK, 6 Yes, 7 No.

enum MessageBoxFlags : unsigned {
    kMbOk = 0x0,
    kMbYesNo = 0x4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInfo = 0x40,
};
constexpr int kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7;
int ShowMessageBox(const char* textSjis, const char* captionSjis, unsigned flags);

// ---------------------------------------------------------------------------------------------------------------------
// Text encodings (code page 932 and UTF-8). Invalid sequences become '?'.

std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

// ---------------------------------------------------------------------------------------------------------------------
// Glyphs. A face name (Shift-JIS) resolves through fontconfig with Japanese coverage, falling back to the installed
// Japanese gothic face; FreeType renders. Heights are cell heights (ascent + descent) when positive and em heights when
// negative. Bold and italic without a face of their own are synthesised. Character codes are Shift-JIS codes (lead
// byte x 256 + trail byte, or the byte value).

struct Font;

struct FontSpec {
    const char* faceSjis = nullptr;
    int32_t height = 16;
    int32_t weight = 400;  // 100..900; 600 and above is bold
    bool italic = false;
    bool underline = false;  // kept for the caller's key; glyph bitmaps never show underlines
    bool strikeOut = false;
};

struct FontMetrics {
    int32_t height = 0;  // ascent + descent
    int32_t ascent = 0;
    int32_t descent = 0;
};

struct GlyphMetrics {
    int32_t blackBoxX = 0, blackBoxY = 0;  // 1 x 1 for a glyph without pixels
    int32_t originX = 0, originY = 0;      // left bearing; distance from the base line up to the top row
    int16_t cellIncX = 0, cellIncY = 0;    // pen advance
};

// Null when no face resolves or the height is unusable. Fonts may be used from any thread, one call at a time each.
Font* FontOpen(const FontSpec& wanted);
void FontClose(Font* font);
FontMetrics GetFontMetrics(const Font* font);
// The file of the face a font resolved to (for tests and the benchmark).
std::string FontFilePath(const Font* font);
// Renders one character as coverage 0..64, one byte per pixel, rows padded to a multiple of 4 bytes. Returns the
// bitmap's byte size (0 for a glyph without pixels) and fills `metrics`; with a buffer, the bitmap is written when it
// fits `capacity`, else the result is -1. A null buffer asks only for the size. -1 also for a null font.
int GlyphGray8(Font* font, uint32_t code, GlyphMetrics* metrics, uint8_t* buffer, size_t capacity);
// The Unicode character of a Shift-JIS code, 0 when it has none.
uint32_t SjisCodeToUnicode(uint32_t code);

// ---------------------------------------------------------------------------------------------------------------------
// Files. Engine paths are Shift-JIS with '\' or '/' separators; the host turns them into local paths and resolves
// every component case-insensitively when the exact name does not exist.

// The local path for an engine path (relative paths stay relative to the current folder). Missing components are
// kept as given, so the result also names files to be created.
std::string LocalPath(const char* enginePath);
bool IsRegularFile(const char* enginePath);
bool IsDirectory(const char* enginePath);
// Opens a regular file for reading without ever blocking on a FIFO or device; null when missing or not regular.
std::FILE* OpenRead(const char* enginePath);
int64_t FileSizeOf(std::FILE* f);
// Names (Shift-JIS) of the regular files directly in a folder, sorted; never opens them.
bool ListRegularFiles(const char* engineDir, std::vector<std::string>* names);
// Names (Shift-JIS) of the folders directly in a folder (without "." and ".."), sorted.
bool ListFolders(const char* engineDir, std::vector<std::string>* names);
std::string FullPath(const char* enginePath);  // absolute engine path ('\' kept as '/')
bool MakeDirs(const char* enginePath);         // mkdir -p; true when the folder exists afterwards
bool DeleteFile(const char* enginePath);
// Writes the whole content atomically: a file of the same base name in a sibling temporary folder, fsync, rename.
bool WriteFileAtomic(const char* enginePath, const void* data, size_t size);
// Removes the temporary folders that writes interrupted by a crash or kill left below `engineDir` (only folders named
// as WriteFileAtomic names them, whose writing process no longer runs; links are never followed). Returns how many.
int RemoveStaleTemporaries(const char* engineDir);
// Replaces the folder `target` by the folder `staged` (both complete): a crash leaves either the old or the new one.
bool SwapFolder(const char* stagedEngineDir, const char* targetEngineDir);
bool ChangeDirectory(const char* localPath);
// Test hook: a failure injected after the temporary file is written and before the rename.
void SetAtomicWriteFailpoint(bool failBeforeRename);
// Forgets the case-resolution cache (after files were created or removed behind the host's back).
void ClearPathCache();

// ---------------------------------------------------------------------------------------------------------------------
// Known folders, system information, processes.

std::string DataHomeDir();   // $XDG_DATA_HOME or ~/.local/share, as a local path without a trailing '/'
std::string DocumentsDir();  // xdg-user-dir DOCUMENTS or ~/Documents

struct SystemInfoStrings {
    std::string os, processor, adapter, graphicsApi, memory;
};
SystemInfoStrings GetSystemInfo();
bool CpuHasMmxAndSse();

// The single-instance lock per user. Acquire returns 1 when this process holds it, 0 when another holds it (and asks
// that one to raise its window: it receives kMsgRaise), -1 on an error.
int InstanceLockAcquire(const char* name);
void InstanceLockRelease();

// Opens a document, folder or address with the desktop's handler (xdg-open through posix_spawn, no shell).
bool OpenExternal(const char* targetSjis);
// The folder of the running program as an engine path ending in '/' (empty when unknown).
std::string ProgramFolder();
// Starts the program file (an engine path) with no arguments, in the folder `directorySjis`, through posix_spawn
// (no shell); false when it is not an executable regular file or does not start.
bool StartProgram(const char* fileSjis, const char* directorySjis);

}  // namespace host

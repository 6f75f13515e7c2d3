// Save and load benchmark: a scene of 500 nodes made by a script (317 images, 200 of them moving and fading, 20 of
// them with generated images, 100 text windows typing, 80 sounds playing, a backdrop, a name and a held image) saved
// into a slot with its thumbnail, then restored from it. Goals: a save under 100 ms, of which the scene lock (and with it the
// render thread) is held under 5 ms; a load (reading, checking and restoring the slot, before the fades) under
// 300 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/wiring.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "platform/display.h"
#include "platform/input.h"
#include "resources/packed_blob.h"
#include "resources/surface.h"
#include "save/node_record.h"
#include "save/save_folder.h"
#include "save/save_road.h"
#include "save/scene_snapshot.h"
#include "scene/display_list.h"
#include "scene/render_thread.h"
#include "script/context.h"
#include "script/script_state.h"
#include "script/script_thread.h"
#include "support/headless_engine.h"
#include "text/backlog.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Builds an uncompressed 24-bit BMP in memory: a 14-byte file header, a 40-byte info header, then
// the pixels, which is why 54 appears both as the data offset and in the sizes. Bmp(64, 64) has
// 192-byte rows, 12,288 bytes of pixels and 12,342 bytes in all.
std::string Bmp(int w, int h) {
    // BMP rows are padded to a multiple of four bytes: a width of 64 needs 192 and gets no
    // padding, while a width of 5 needs 15 and gets 16. The padding keeps the zeros the string was
    // filled with.
    const int rowBytes = (w * 3 + 3) & ~3;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * h);
    std::string out(54 + dataSize, '\0');
    // Writes the low n bytes of v at a fixed offset, lowest byte first as BMP requires, whatever
    // the machine's own byte order.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54 + dataSize, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    // A positive height means the rows are stored bottom-up, so y = 0 in the loop below is the
    // bottom row of the picture.
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, dataSize, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t p = 54 + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 3;
            // Bytes go in the order blue, green, red. At 64 x 64 each gradient peaks at 252 (63 *
            // 4, and 126 * 2), so none wraps; a larger picture would wrap around and still be
            // valid.
            out[p] = static_cast<char>(x * 4);
            out[p + 1] = static_cast<char>(y * 4);
            out[p + 2] = static_cast<char>((x + y) * 2);
        }
    return out;
}

// Builds a mono 16-bit PCM file of four seconds: 22,050 samples * 2 bytes * 4 = 176,400 bytes of
// data. Unlike the helper in Bmp, put appends here, so the order of the calls is the file layout.
std::string Wav() {
    const uint32_t rate = 22050, bytes = rate * 2 * 4;
    std::string s = "RIFF";
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    };
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // data.
    put(36 + bytes, 4);
    s += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    s += "data";
    put(bytes, 4);
    // A sawtooth running from 100 to 4,099 and starting over, so the data is neither silent nor
    // constant.
    for (uint32_t i = 0; i < bytes / 2; ++i) put(100 + i % 4000, 2);
    return s;
}

std::string Script() {
    std::string s = "\nchapter main {\nCreateColor(\"back\", 0, 0, 0, 800, 600, #000040);\nCreateName(\"group\");\n";
    // Comes before the loop because the SetComposite lines name "dot".
    s += "LoadColor(\"dot\", 8, 8, #FFFF00);\n";
    for (int i = 0; i < 317; ++i) {
        const std::string n = "img" + std::to_string(i);
        // The remainders 736 and 536 are 800 - 64 and 600 - 64, which keep the 64 x 64 picture
        // inside the frame: for i = 110, 770 % 736 gives 34.
        s += "CreateTexture(\"" + n + "\", " + std::to_string(1 + i % 50) + ", " + std::to_string(i * 7 % 736) + ", " +
             std::to_string(i * 13 % 536) + ", \"pic.bmp\");\n";
        if (i < 200) {
            s += "Move(\"" + n + "\", 60000, " + std::to_string(i * 11 % 736) + ", " + std::to_string(i * 3 % 536) +
                 ");\n";
            s += "Fade(\"" + n + "\", 60000, 200);\n";
        }
        // Picks images 297 to 316, the last 20; none of them is among the first 200 that move and
        // fade.
        if (i >= 297) s += "SetComposite(\"" + n + "\", 4, 4, \"dot\");\n";
    }
    for (int i = 0; i < 100; ++i)
        s += "CreateText(\"txt" + std::to_string(i) + "\", 60, " + std::to_string(i * 7 % 600) + ", " +
             std::to_string(i * 5 % 500) + ", 300, 60, \"The quick brown fox jumps over the lazy dog " +
             std::to_string(i) + "\");\n";
    for (int i = 0; i < 80; ++i) {
        const std::string n = "snd" + std::to_string(i);
        s += "CreateSound(\"" + n + "\", SE, \"tone\");\nRequest(\"" + n + "\", Play);\n";
    }
    s += "Wait(300);\nWaitKey();\n}\n";
    return s;
}

// The render thread stands parked while the probe measures, so that only the save holds the lock against it.
void DrawSyncOff() { hv::DrawSync(0); }

// Takes its vector by value, so sorting leaves the caller's order alone. Seven values give the one
// at index 3, three the one at index 1; an even count would give the upper of the middle two.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Sets up the engine, writes the assets and starts the script, then times the parts of a save,
// whole saves and loads in turn. The loads read the slot the save rounds wrote, so they must come
// after them. A missed goal shows only in the printed figures: the exit status is 1 for a failed
// step, not for a slow one.
int main() {
    if (!hv::test::StartHeadlessEngine()) return 1;
    hv::WireSubsystems();
    if (hv::StartRenderThread() != 1) return 1;
    hv::InputEventsInit();
    if (hv::BacklogInit() != 1) return 1;  // made at start-up in the program
    // The process id keeps two runs at the same time out of each other's files.
    const std::string dir = std::filesystem::temp_directory_path() / ("halvorn-bench-save-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir + "/save");
    std::ofstream(dir + "/main.txt", std::ios::binary) << Script();
    std::ofstream(dir + "/pic.bmp", std::ios::binary) << Bmp(64, 64);
    std::ofstream(dir + "/tone.wav", std::ios::binary) << Wav();
    // The script names its picture by bare file name and startScript is relative too, so the
    // working directory has to be the temporary one before the script starts.
    if (!host::ChangeDirectory(dir.c_str())) return 1;
    std::snprintf(hv::g_settings.saveRoot, sizeof hv::g_settings.saveRoot, "%s/save", dir.c_str());
    std::snprintf(hv::g_settings.startScript, sizeof hv::g_settings.startScript, "%s", "main.txt");
    hv::g_engine.savingEnabled = 1;
    hv::SetRunState(hv::kRunStateRunning);
    if (!hv::StartMainScript()) return 1;
    // The wait is a fixed time, not a signal; the node count printed below shows whether the scene
    // was complete.
    host::SleepMs(3000);  // the script makes its 500 nodes and waits for a key
    hv::DisplaySnapshotFromPresented(&hv::g_display.GameScreenCapture);
    {
        // Held for the whole walk, since other threads can change the list between two entries.
        hv::ScopedLock lock(hv::SceneLock);
        int n = 0;
        for (hv::DisplayListEntry* e = hv::DisplayListFirst(hv::GameDisplayList()); e; e = e->next) ++n;
        std::printf("scene: %d nodes\n", n);
    }

    {
        // Where a save's time goes.
        const auto a = Clock::now();
        const std::vector<uint8_t> script = hv::SerializeScriptState();
        const auto b = Clock::now();
        hv::GeneratedImages images(1);
        // Declared outside the inner block so that the snapshot outlives the lock and can be
        // packed after its release. The snapshot time includes any wait for the lock.
        hv::SnapshotBlob frames;
        {
            hv::ScopedLock lock(hv::SceneLock);
            frames = hv::SaveSceneSnapshot(&images);
        }
        const auto c = Clock::now();
        uint8_t* packed = nullptr;
        size_t packedLength = 0;
        hv::PackedBlobEncode(frames.data(), frames.size(), 7, &packed, &packedLength);
        const auto d = Clock::now();
        std::printf("parts: script state %.1f ms, snapshot %.1f ms (%zu bytes), packing it %.1f ms (%zu bytes)\n",
                    Ms(a, b), Ms(b, c), frames.size(), Ms(c, d), packedLength);
        std::free(packed);
    }
    // The same probe with no save running: what the machine's scheduling alone costs.
    double baseline = 0;
    {
        const auto end = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < end) {
            const auto w0 = Clock::now();
            hv::LockAcquire(hv::SceneLock);
            // Keeps the longest wait, not an average, to match what the prober records during a
            // save.
            baseline = std::max(baseline, Ms(w0, Clock::now()));
            hv::LockRelease(hv::SceneLock);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    std::vector<double> save, locked;
    for (int round = 0; round < 7; ++round) {
        // What a save costs a thread that takes the scene lock every millisecond, as the render thread does each
        // frame: the longest it waited for the lock while the save ran.
        std::atomic<bool> saving{true};
        std::atomic<double> longest{0};
        std::thread prober([&] {
            while (saving) {
                const auto w0 = Clock::now();
                hv::LockAcquire(hv::SceneLock);
                const double waited = Ms(w0, Clock::now());
                hv::LockRelease(hv::SceneLock);
                // Only the prober writes this value, so a separate compare and store is enough;
                // the main thread reads it after the join.
                if (waited > longest) longest = waited;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        DrawSyncOff();
        const auto t0 = Clock::now();
        const int ok = hv::SaveSlot(1);
        const auto t1 = Clock::now();
        // Must be cleared before the join, or the prober would loop forever. The result of the
        // save is tested only after the join, because destroying a std::thread that is still
        // joinable ends the program.
        saving = false;
        prober.join();
        if (!ok) {
            std::printf("save failed\n");
            return 1;
        }
        save.push_back(Ms(t0, t1));
        // One value per round, so the median printed later is the median of seven worst waits.
        locked.push_back(longest);
    }
    std::printf("save: median %.1f ms, worst %.1f ms (goal < 100 ms)\n", Median(save),
                *std::max_element(save.begin(), save.end()));
    std::printf("longest wait for the scene lock with no save running: %.2f ms\n", baseline);
    std::printf("longest wait for the scene lock during a save: median %.2f ms, worst %.2f ms (goal < 5 ms)\n",
                Median(locked), *std::max_element(locked.begin(), locked.end()));

    std::vector<double> load;
    for (int round = 0; round < 3; ++round) {
        // The request stays outside the timed span, as do the scene restore and the thread resume
        // after it; only RestoreSlot is measured.
        if (!hv::RequestSlotLoad(1)) return 1;
        const auto t0 = Clock::now();
        if (!hv::RestoreSlot()) {
            std::printf("load failed\n");
            return 1;
        }
        load.push_back(Ms(t0, Clock::now()));
        hv::RestoreSceneAfterLoad();
        // Sets the restored game script going again, if there is one with a thread, so that the
        // next round loads over a running game.
        if (hv::ScriptContext* game = hv::ChainHead(hv::kChainGame))
            if (game->thread) hv::ThreadResume(game->thread, hv::ScriptThreadMain);
        hv::SetRunState(hv::kRunStateRunning);
        host::SleepMs(200);
    }
    std::printf("load (read, check, restore): median %.1f ms, worst %.1f ms (goal < 300 ms)\n", Median(load),
                *std::max_element(load.begin(), load.end()));
    // Scripts are stopped first, while the render thread and input they may use still exist.
    hv::RequestChainStop(hv::kChainGame);
    hv::StopScriptThreads();
    hv::DrawSync(0);
    hv::StopRenderThread();
    hv::InputEventsTerm();
    // With an error code, remove_all reports a failed deletion instead of throwing, so leftover
    // files cannot fail a finished run.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}

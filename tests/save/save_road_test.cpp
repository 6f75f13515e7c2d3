// The save and load roads on script fixtures: a scene saved by a script comes back from its slot exactly, the script
// goes on behind its Save statement, damaged or missing slots are refused while the game goes on, and a failed save
// keeps the slot's previous save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "core/engine_state.h"
#include "core/settings.h"
#include "core/threads.h"
#include "host/host.h"
#include "host/video.h"
#include "media/sound_record.h"
#include "platform/display.h"
#include "resources/file_record.h"
#include "resources/surface.h"
#include "runner_harness.h"
#include "save/node_record.h"
#include "save/save_folder.h"
#include "save/save_road.h"
#include "save/scene_snapshot.h"
#include "scene/display_list.h"
#include "scene/scene_node.h"
#include "script/context.h"
#include "script/script_thread.h"
#include "text/backlog.h"
#include "text/text_layout.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Unpacked(const std::string& path) {
    FileRecord record;
    std::vector<uint8_t> out;
    if (!FileOpen(path.c_str(), &record)) return out;
    if (record.loadWhole(&record) && record.data) out.assign(record.data, record.data + record.size);
    FileRelease(&record);
    return out;
}

// A snapshot with the text of each generated image's name taken out (the last record holds it), and its records' layer keys (a restored
// context has a layer of its own) cleared.
std::string WithoutImageNames(const std::vector<uint8_t>& blob) {
    std::string text(blob.begin(), blob.end());
    for (size_t at = 16; at + 4 <= text.size(); at += kNodeRecordSize) text.replace(at, 4, 4, '\0');
    for (size_t at = text.find("images/"); at != std::string::npos; at = text.find("images/", at))
        text.erase(at, text.find('\0', at) - at);
    // Names of other lengths shift the zeros that fill the record.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

class SaveRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureScriptEngine();
        static const bool backlog = BacklogInit() == 1;  // made at start-up in the program; every slot holds it
        ASSERT_TRUE(backlog);
        char tmpl[] = "/tmp/halvorn-road-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::snprintf(g_settings.saveRoot, sizeof g_settings.saveRoot, "%s", root_.c_str());
        host::ClearPathCache();
    }
    void TearDown() override {
        if (SetRunStateBack()) SetRunState(kRunStateRunning);
        g_settings.saveRoot[0] = '\0';
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
        host::ClearPathCache();
    }
    static bool SetRunStateBack() { return g_engine.runState != kRunStateRunning; }
    // Starts the fixture; saving goes on before the script's first wait ends.
    void Start(const std::string& body) {
        ASSERT_EQ(test::StartMain({{"main.txt", test::Chapter(body)}}), 1);
        g_engine.savingEnabled = 1;
    }
    std::string Slot(const char* file, int slot = 9999) const {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", slot);
        return root_ + "/" + name + "/" + file;
    }
    // The rest of the road after a restore, as the load road does it.
    static void BringBack() {
        RestoreSceneAfterLoad();
        if (ScriptContext* game = ChainHead(kChainGame))
            if (game->thread) ThreadResume(game->thread, ScriptThreadMain);
        SetRunState(kRunStateRunning);
    }
    std::string root_;
};

// Twelve records and more: the frames file passes 1 MB, so it is packed in chunks on several threads.
const char kScene[] =
    "CreateColor(\"back\", 1, 0, 0, 800, 600, #000040);\n"
    "CreateColor(\"row1\", 7, 0, 500, 800, 20, #102030);\n"
    "CreateColor(\"row2\", 7, 0, 520, 800, 20, #203040);\n"
    "CreateColor(\"row3\", 7, 0, 540, 800, 20, #304050);\n"
    "CreateColor(\"row4\", 7, 0, 560, 800, 20, #405060);\n"
    "CreateColor(\"red\", 5, 100, 100, 200, 100, #FF0000);\n"
    "CreateName(\"group\");\n"
    "CreateColor(\"group/child\", 2, 10, 10, 20, 20, #00FF00);\n"
    "CreateWindow(\"win\", 3, 40, 50, 300, 200, TRUE);\n"
    "CreateColor(\"win/inside\", 4, 5, 5, 30, 30, #0000FF);\n"
    "LoadColor(\"dot\", 4, 4, #FFFF00);\n"
    "CreateColor(\"pic\", 6, 300, 300, 16, 16, #0000FF);\n"
    "SetComposite(\"pic\", 2, 2, \"dot\");\n"
    "Fade(\"red\", 10000, 100);\n"
    "Move(\"back\", 10000, 300, 200);\n"
    "Rotate(\"win/inside\", 10000, 0, 0, 90);\n"
    "$local = 7;\n"
    "Wait(300);\n"
    "Save(9999);\n"
    "#after = #after + 1;\n"
    "WaitKey();\n";

TEST_F(SaveRoad, ASceneComesBackFromItsSlotExactlyAndTheScriptGoesOnBehindItsSave) {
    Start(kScene);
    host::SleepMs(600);
    ASSERT_EQ(SlotExists(9999), 1);
    EXPECT_FALSE(fs::exists(Slot("thum.qzf")));  // slot 9999 has no thumbnail
    EXPECT_EQ(test::Number("#after"), 1);
    const std::vector<uint8_t> saved = Unpacked(Slot("frames.qzf"));
    ASSERT_GT(saved.size(), size_t{1} << 20);
    // The composited picture is a generated image of its own, named in the record.
    std::vector<std::string> images;
    for (const auto& e : fs::directory_iterator(root_ + "/images")) images.push_back(e.path().filename().string());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_NE(images[0].find("_9999.qzf"), std::string::npos);

    ASSERT_EQ(RequestSlotLoad(9999), 1);
    ASSERT_EQ(RestoreSlot(), 1);
    EXPECT_EQ(test::Number("$local"), 7);
    {
        GeneratedImages again(9999);
        std::vector<uint8_t> now = SaveSceneSnapshot(&again);
        // Byte for byte, but for the generated image's name (its time of writing differs).
        ASSERT_EQ(again.pending.size(), 1u);
        const std::string a = WithoutImageNames(now), b = WithoutImageNames(saved);
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        EXPECT_TRUE(at == a.size() && at == b.size())
            << "the snapshots differ from byte " << at << " (record " << (at - 16) / kNodeRecordSize << ", offset "
            << (at - 16) % kNodeRecordSize << "): " << int(uint8_t(a[at])) << " now, " << int(uint8_t(b[at]))
            << " saved";
    }
    BringBack();
    host::SleepMs(100);
    EXPECT_EQ(test::Number("#after"), 2);  // the statement behind Save ran again, and only it
    test::FinishMain(true);
}

std::string Tone() {
    const uint32_t rate = 22050, bytes = rate * 4;  // two seconds
    std::string s = "RIFF";
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
    };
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
    for (uint32_t i = 0; i < bytes / 2; ++i) put(100 + i % 4000, 2);
    return s;
}

// A text window in the middle of its page and sounds playing, paused and looping come back as they were saved.
TEST_F(SaveRoad, TextMidPageAndSoundsComeBackAsSaved) {
    std::map<std::string, std::string> files;
    files["tone.wav"] = Tone();
    files["main.txt"] = test::Chapter(
        "CreateText(\"msg\", 1, 100, 400, 600, 80, \"abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz\");\n"
        "CreateSound(\"bgm\", BGM, \"tone\");\n"
        "CreateSound(\"se\", SE, \"tone\");\n"
        "SetLoop(\"bgm\", 3);\n"
        "Request(\"bgm\", Play);\n"
        "Request(\"se\", Play);\n"
        "SetVolume(\"bgm\", 5000, 200, NULL);\n"
        "Wait(300);\n"
        "Request(\"se\", Pause);\n"
        "Save(9999);\n"
        "WaitKey();\n");
    ASSERT_EQ(test::StartMain(files), 1);
    g_engine.savingEnabled = 1;
    host::SleepMs(600);
    ASSERT_EQ(SlotExists(9999), 1);
    const std::vector<uint8_t> saved = Unpacked(Slot("frames.qzf"));
    ASSERT_EQ(saved.size(), 16 + 3 * kNodeRecordSize);
    ASSERT_EQ(RequestSlotLoad(9999), 1);
    ASSERT_EQ(RestoreSlot(), 1);
    {
        GeneratedImages again(9999);
        std::vector<uint8_t> now = SaveSceneSnapshot(&again), then = saved;
        // A sound's delivered count moves on by what the restore fills into its buffer again; it is looked at below.
        for (int record : {1, 2}) {
            for (std::vector<uint8_t>* blob : {&now, &then}) {
                uint8_t* r = blob->data() + 16 + record * kNodeRecordSize;
                size_t at = 12;
                for (int str = 0; str < 5; ++str) at += std::strlen(reinterpret_cast<const char*>(r + at)) + 4;
                std::memset(r + at + 68 + 14 * 4 + 4 + 17, 0, 4);
            }
        }
        const std::string a = WithoutImageNames(now), b = WithoutImageNames(then);
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        EXPECT_TRUE(at == a.size() && at == b.size())
            << "the snapshots differ from byte " << at << " (record " << (at - 16) / kNodeRecordSize << ", offset "
            << (at - 16) % kNodeRecordSize << ")";
    }
    BringBack();
    host::SleepMs(50);
    {
        ScopedLock lock(SceneLock);
        SceneNode* first = LayerFirstNode(ChainHead(kChainGame)->layerId);
        SceneNode* se = FindNodeByPath(first, "se");
        SceneNode* bgm = FindNodeByPath(first, "bgm");
        ASSERT_NE(se, nullptr);
        ASSERT_NE(bgm, nullptr);
        EXPECT_EQ(SoundChannelStateOf(se->sound), 19);   // paused it was, paused it is
        EXPECT_EQ(SoundChannelStateOf(bgm->sound), 17);  // and playing on
        SceneNode* msg = FindNodeByPath(first, "msg");
        ASSERT_TRUE(msg && msg->textWindow);
        // Typed on to where it stood, in the middle of its page.
        EXPECT_GT(msg->textWindow->current, 0);
        EXPECT_LT(msg->textWindow->current, 40);
    }
    test::FinishMain(true);
}

// A message window holding ruby, a voice tag or a click wait comes back typed to where it stood, its glyphs drawn.
TEST_F(SaveRoad, MessageWindowsWithRubyAndVoicesComeBackTyped) {
    const char* texts[] = {
        "abcdefgh",
        "<RUBY=xyz>ab</RUBY>cdefgh",
        "<VOICE NAME=v1,CLASS=ann,SRC=tone>abcdefgh",
        "abcd<K>efgh",
    };
    for (const char* text : texts) {
        std::map<std::string, std::string> files;
        files["tone.wav"] = Tone();
        files["main.txt"] = test::Chapter(std::string("CreateText(\"msg\", 1, 100, 400, 600, 80, \"") + text +
                                          "\");\nWait(1500);\nSave(9999);\nWaitKey();\n");
        ASSERT_EQ(test::StartMain(files), 1) << text;
        g_engine.savingEnabled = 1;
        host::SleepMs(1800);
        ASSERT_EQ(SlotExists(9999), 1) << text;
        int32_t savedCurrent = 0;
        uint64_t savedInk = 0;
        auto look = [](int32_t* current, uint64_t* ink) {
            ScopedLock lock(SceneLock);
            SceneNode* msg = FindNodeByPath(LayerFirstNode(ChainHead(kChainGame)->layerId), "msg");
            ASSERT_TRUE(msg && msg->textWindow && msg->textWindow->target);
            const Surface* t = msg->textWindow->target;
            *current = msg->textWindow->current;
            *ink = 0;
            const auto* px = reinterpret_cast<const uint8_t*>(t->pixels);
            for (size_t i = 0; i < size_t(t->bufferWidth) * size_t(t->bufferHeight) * 4; ++i) *ink += px[i];
        };
        look(&savedCurrent, &savedInk);
        ASSERT_GT(savedInk, 0u) << text;
        ASSERT_EQ(RequestSlotLoad(9999), 1);
        ASSERT_EQ(RestoreSlot(), 1) << text;
        BringBack();
        int32_t current = 0;
        uint64_t ink = 0;
        look(&current, &ink);
        EXPECT_EQ(current, savedCurrent) << text;
        EXPECT_EQ(ink, savedInk) << text;
        test::FinishMain(true);
    }
}

// A window whose script waits for it inside a function when the game is saved comes back typed as well.
TEST_F(SaveRoad, AWindowAwaitedInsideAFunctionComesBackTyped) {
    ASSERT_EQ(test::StartMain({{"main.txt",
                                "\nfunction Next() {\n  WaitAction(\"msg\");\n  WaitKey();\n}\nchapter main {\n"
                                "CreateText(\"msg\", 1, 100, 400, 600, 80, \"abcdefgh\");\nNext();\n}\n"}}),
              1);
    g_engine.savingEnabled = 1;
    host::SleepMs(1500);
    ASSERT_EQ(DisplaySnapshotFromPresented(&g_display.GameScreenCapture), 1);
    auto look = [](int32_t* current, uint64_t* ink) {
        ScopedLock lock(SceneLock);
        SceneNode* msg = FindNodeByPath(LayerFirstNode(ChainHead(kChainGame)->layerId), "msg");
        ASSERT_TRUE(msg && msg->textWindow && msg->textWindow->target);
        const Surface* t = msg->textWindow->target;
        *current = msg->textWindow->current;
        *ink = 0;
        const auto* px = reinterpret_cast<const uint8_t*>(t->pixels);
        for (size_t i = 0; i < size_t(t->bufferWidth) * size_t(t->bufferHeight) * 4; ++i) *ink += px[i];
    };
    int32_t savedCurrent = 0, current = 0;
    uint64_t savedInk = 0, ink = 0;
    look(&savedCurrent, &savedInk);
    ASSERT_GT(savedInk, 0u);
    ASSERT_EQ(SaveSlot(9999), 1);
    ASSERT_EQ(RequestSlotLoad(9999), 1);
    ASSERT_EQ(RestoreSlot(), 1);
    BringBack();
    look(&current, &ink);
    EXPECT_EQ(current, savedCurrent);
    EXPECT_EQ(ink, savedInk);
    test::FinishMain(true);
}

TEST_F(SaveRoad, ASaveTakesNoVirtualTime) {
    Start(kScene);
    host::SleepMs(600);
    // The threads that pack and write the files are joined without a host wait: the saving thread counts as running
    // all along, so the clock cannot move on however long the files take.
    const uint32_t before = host::NowMs();
    ASSERT_EQ(SaveSlot(9999), 1);
    EXPECT_EQ(host::NowMs(), before);
    test::FinishMain(true);
}

TEST_F(SaveRoad, TheLoadRoadFadesRestoresAndUsesUpThePreviousChoiceSlot) {
    Start(kScene);
    host::SleepMs(600);
    ASSERT_EQ(SlotExists(9999), 1);
    ASSERT_EQ(RequestSlotLoad(9999), 1);
    EXPECT_EQ(g_engine.runState, kRunStateLoadRequested);
    const uint32_t start = host::NowMs();
    EXPECT_EQ(LoadSlotWithFade(), 1);
    // 32 frames in and 64 out of at least 16 ms each, and one second before the scene comes back.
    EXPECT_GE(host::NowMs() - start, 96u * 16u + 1000u);
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    EXPECT_EQ(SlotToLoad(), 0);
    EXPECT_EQ(SlotExists(9999), 0);
    host::SleepMs(100);
    EXPECT_EQ(test::Number("#after"), 2);
    EXPECT_EQ(test::GameLayerNodes().size(), 12u);
    test::FinishMain(true);
}

// The scene is drawn again as soon as the load road ends, while the restored script still waits for its window.
TEST_F(SaveRoad, TheSceneIsDrawnAgainAtTheEndOfTheLoadRoad) {
    Start(
        "CreateColor(\"back\", 1, 0, 0, 800, 600, #FF0000);\n"
        "CreateText(\"msg\", 2, 100, 400, 600, 80, \"abcd\");\n"
        "WaitKey();\n");
    host::SleepMs(400);
    ASSERT_EQ(DisplaySnapshotFromPresented(&g_display.GameScreenCapture), 1);  // for the slot's thumbnail
    auto red = [] {
        host::PresentPendingFrame();
        std::basic_string<uint32_t> pixels;
        int w = 0, h = 0;
        if (!host::LastPresentedFrame(&pixels, &w, &h) || w != 800) return false;
        return (pixels[size_t(10) * 800 + 10] & 0xFFFFFF) == 0xFF0000;
    };
    ASSERT_TRUE(red());
    ASSERT_EQ(SaveSlot(9999), 1);
    // Something else stands on the screen before the load.
    const std::vector<uint32_t> black(size_t(800) * 600, 0);
    host::FrameHandOff frame;
    frame.pixels = black.data();
    frame.pitch = 800 * 4;
    frame.width = 800;
    frame.height = 600;
    frame.dirty = host::HostRect{0, 0, 800, 600};
    host::HandOffFrame(frame);
    ASSERT_FALSE(red());
    ASSERT_EQ(RequestSlotLoad(9999), 1);
    ASSERT_EQ(LoadSlotWithFade(), 1);
    EXPECT_TRUE(red());
    test::FinishMain(true);
}

// Damaged or incomplete slots are refused before anything stops: the game goes on as it was.
TEST_F(SaveRoad, ADamagedSlotIsRefusedAndTheGameGoesOn) {
    Start(kScene);
    host::SleepMs(600);
    ASSERT_EQ(SlotExists(9999), 1);
    const std::vector<std::string> nodes = test::GameLayerNodes();
    struct Case {
        const char* file;
        std::string content;  // empty: the file is removed
    } cases[] = {
        {"frames.qzf", "not a snapshot at all"},
        {"script.qzf", "HVSS"},
        {"val.qzf", std::string(40, '\x01')},
        {"bklg.qzf", ""},
    };
    for (const Case& c : cases) {
        const std::string path = Slot(c.file);
        const std::string keep = Slot(c.file) + ".keep";
        fs::copy_file(path, keep, fs::copy_options::overwrite_existing);
        if (c.content.empty()) fs::remove(path);
        else std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        host::ClearPathCache();
        if (RequestSlotLoad(9999)) {
            EXPECT_EQ(LoadSlotWithFade(), 0) << c.file;
        }
        EXPECT_EQ(g_engine.runState, kRunStateRunning) << c.file;
        EXPECT_EQ(test::GameLayerNodes(), nodes) << c.file;
        fs::rename(keep, path);
        host::ClearPathCache();
    }
    EXPECT_EQ(RequestSlotLoad(0), 0);
    EXPECT_EQ(RequestSlotLoad(10000), 0);
    EXPECT_EQ(RequestSlotLoad(12), 0);  // nothing saved there
    EXPECT_EQ(g_engine.runState, kRunStateRunning);
    test::FinishMain(true);
}

TEST_F(SaveRoad, SavesAreRefusedCleanlyAndKeepThePreviousSave) {
    Start("CreateColor(\"a\", 1, 0, 0, 10, 10, #FF0000);\nWait(100);\nWaitKey();\n");
    host::SleepMs(200);
    // A thumbnail needs a capture of the game screen.
    SurfaceFree(&g_display.GameScreenCapture);
    EXPECT_EQ(SaveSlot(3), 0);
    EXPECT_FALSE(fs::exists(Slot("script.qzf", 3)));
    ASSERT_EQ(DisplaySnapshotFromPresented(&g_display.GameScreenCapture), 1);
    ASSERT_EQ(SaveSlot(3), 1);
    ASSERT_EQ(SlotExists(3), 1);
    const std::vector<uint8_t> thumb = Unpacked(Slot("thum.qzf", 3));
    Surface* t = SurfaceFromRawBytes(thumb.data(), thumb.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->imageWidth, 100);
    EXPECT_EQ(t->imageHeight, 75);
    SurfaceFree(&t);
    const std::vector<uint8_t> before = Unpacked(Slot("frames.qzf", 3));

    for (int32_t slot : {0, -1, 10000}) EXPECT_EQ(SaveSlot(slot), 0) << slot;
    // A folder the save cannot write: the old slot stands whole.
    fs::permissions(root_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (::access(root_.c_str(), W_OK) != 0) {  // root can write anywhere
        EXPECT_EQ(SaveSlot(3), 0);
        EXPECT_EQ(SlotExists(3), 1);
        EXPECT_EQ(Unpacked(Slot("frames.qzf", 3)), before);
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    // A write that fails on its way (a full disk) likewise.
    host::SetAtomicWriteFailpoint(true);
    EXPECT_EQ(SaveSlot(3), 0);
    host::SetAtomicWriteFailpoint(false);
    EXPECT_EQ(SlotExists(3), 1);
    EXPECT_EQ(Unpacked(Slot("frames.qzf", 3)), before);
    EXPECT_FALSE(fs::exists(root_ + "/0003.new"));
    // Saving switched off writes nothing and counts as done.
    g_engine.savingEnabled = 0;
    EXPECT_EQ(SaveSlot(4), 1);
    EXPECT_FALSE(fs::exists(Slot("script.qzf", 4)));
    g_engine.savingEnabled = 1;
    test::FinishMain(true);
}

// A node created before another with a lower z, moving when it is saved, is drawn below it again after the load.
TEST_F(SaveRoad, TheDrawOrderAfterALoadFollowsZAndCreation) {
    Start(
        "CreateColor(\"back\", 0, 0, 0, 800, 600, #000000);\n"
        "CreateColor(\"sun\", 3, 100, 100, 50, 50, #FFFF00);\n"
        "CreateColor(\"hills\", 4, 0, 120, 800, 100, #008000);\n"
        "CreateColor(\"bird\", 3, 300, 100, 10, 10, #FFFFFF);\n"
        "Move(\"sun\", 10000, 100, 300);\n"
        "Wait(300);\n"
        "Save(9999);\n"
        "WaitKey();\n");
    host::SleepMs(600);
    ASSERT_EQ(SlotExists(9999), 1);
    ASSERT_EQ(RequestSlotLoad(9999), 1);
    ASSERT_EQ(RestoreSlot(), 1);
    BringBack();
    host::SleepMs(100);
    std::vector<std::string> order;
    {
        ScopedLock lock(SceneLock);
        SortDisplayList();
        for (DisplayListEntry* e = DisplayListFirst(GameDisplayList()); e; e = e->next) order.push_back(e->node->name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"back", "sun", "bird", "hills"}));
    test::FinishMain(true);
}

// Saving a slot again leaves only the second save's generated images.
TEST_F(SaveRoad, ASecondSaveReplacesTheFirstSavesImages) {
    Start(
        "LoadColor(\"dot\", 4, 4, #FFFF00);\n"
        "CreateColor(\"pic\", 6, 300, 300, 16, 16, #0000FF);\n"
        "SetComposite(\"pic\", 2, 2, \"dot\");\n"
        "Wait(100);\n"
        "Save(9999);\n"
        "Wait(100);\n"
        "Save(9999);\n"
        "WaitKey();\n");
    host::SleepMs(400);
    std::vector<std::string> images;
    for (const auto& e : fs::directory_iterator(root_ + "/images")) images.push_back(e.path().filename().string());
    ASSERT_EQ(images.size(), 1u);
    const std::vector<uint8_t> frames = Unpacked(Slot("frames.qzf"));
    const std::string text(frames.begin(), frames.end());
    EXPECT_NE(text.find("images/" + images[0]), std::string::npos);
    test::FinishMain(true);
}

TEST_F(SaveRoad, AGeneratedImageNeverTakesTheNameOfWhatStandsInTheImagesFolder) {
    Start(
        "LoadColor(\"dot\", 4, 4, #FFFF00);\n"
        "CreateColor(\"pic\", 6, 300, 300, 16, 16, #0000FF);\n"
        "SetComposite(\"pic\", 2, 2, \"dot\");\n"
        "WaitKey();\n");
    host::SleepMs(100);
    ASSERT_EQ(EnsureSaveFolders(0), 1);
    // The clock stands still while this thread runs: the names below are the ones the snapshot picks from.
    const uint32_t now = host::NowMs();
    char name[kSavePathSize];
    ASSERT_EQ(GeneratedImagePath(0, now, 9999, name), 1);
    std::string upper = name;
    upper.replace(upper.size() - 3, 3, "QZF");
    std::ofstream(upper) << "an earlier save's image";  // another letter case names the same file
    ASSERT_EQ(GeneratedImagePath(1, now, 9999, name), 1);
    fs::create_directory(name);
    GeneratedImages images(9999);
    const SnapshotBlob blob = SaveSceneSnapshot(&images);
    ASSERT_FALSE(blob.empty());
    ASSERT_EQ(images.pending.size(), 1u);
    ASSERT_EQ(GeneratedImagePath(2, now, 9999, name), 1);
    EXPECT_EQ(images.pending[0].path, name);
    test::FinishMain(true);
}

}  // namespace
}  // namespace hv

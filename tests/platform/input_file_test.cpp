// The input-file steps: parsing, and a run through the main loop on the headless host.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/startup.h"
#include "platform/input_file.h"
#include "platform_fixture.h"

namespace hv {
namespace {

// Input scripts are tested at three depths. ParseInputFile is called on text alone, InputFileOpen
// is given paths it has to refuse, and whole scripts are written to disk and played through
// MainLoop. A playing test goes in a fixed order: open the runner, take its hooks, run the loop
// until the script quits or a step fails, read InputFileResult, then close the runner. The button
// test also puts a recorder in front of the message dispatcher, which logs mouse events in g_seen
// for comparison with an expected list.
TEST(InputFileParse, StepsAndErrors) {
    std::vector<InputStep> steps;
    std::string error;
    ASSERT_TRUE(
        ParseInputFile("# a comment\n\nwait 100\nclick 10 20\r\nrclick 799 599 # trailing\nmove 0 0\n"
                       "key Enter\nkey ctrl\nkey a\nwheel -3\ncapture out.png\nprint #SYSTEM_x\nidle\nquit\n"
                       "press 1 2\nrelease 3 4 Right\npress 5 6 left # held\n",
                       &steps, &error))
        << error;
    // The comment line and the blank line make no step, and parsing goes on past quit, so the
    // three button steps after it count too.
    ASSERT_EQ(steps.size(), 15u);
    EXPECT_EQ(steps[0].kind, InputStepKind::Wait);
    EXPECT_EQ(steps[0].a, 100);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].kind, InputStepKind::Click);
    // This line ends in CR LF, so the 20 also shows that a carriage return does not spoil the last
    // number.
    EXPECT_EQ(steps[1].b, 20);
    EXPECT_EQ(steps[2].kind, InputStepKind::RightClick);
    EXPECT_EQ(steps[4].key, host::kKeyEnter);
    EXPECT_EQ(steps[5].key, host::kKeyCtrl);
    EXPECT_EQ(steps[6].key, host::kKeyLetterA);
    EXPECT_EQ(steps[7].a, -3);
    EXPECT_EQ(steps[8].text, "out.png");
    EXPECT_EQ(steps[9].text, "#SYSTEM_x");  // a '#' after the step word is a name, not a comment
    EXPECT_EQ(steps[11].kind, InputStepKind::Quit);
    EXPECT_EQ(steps[12].kind, InputStepKind::Press);
    // A press without a button name means the left one. Names are matched in any case, as "Right"
    // and "left" below show.
    EXPECT_EQ(steps[12].button, host::kButtonLeft);
    EXPECT_EQ(steps[13].kind, InputStepKind::Release);
    EXPECT_EQ(steps[13].a, 3);
    EXPECT_EQ(steps[13].button, host::kButtonRight);
    EXPECT_EQ(steps[14].button, host::kButtonLeft);

    // Coordinates must lie in 0..799 and 0..599, so 800 and 600 are the first values refused.
    // Missing words, surplus words, a negative wait and a wheel of 0 are errors as well.
    const char* bad[] = {"wait",          "wait -1",           "wait x",     "click 800 0", "click 0 600",
                         "click 1",       "key F13",           "wheel 0",    "capture",     "print x",
                         "jump 1",        "quit now",          "move 1 2 3", "press 1",     "press 1 2 middle",
                         "release 800 1", "release 1 2 left 3"};
    for (const char* text : bad) {
        EXPECT_FALSE(ParseInputFile(std::string("wait 1\n") + text + "\n", &steps, &error)) << text;
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    }
}

// A file that cannot be read whole is refused with its reason, never run in part.
TEST(InputFileOpen, RefusesWhatItCannotReadWhole) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/halvorn-input-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string big = std::string(dir) + "/big.txt";
    {
        std::FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string line = "wait 1\n";
        // 4 MiB is 4194304 bytes, and divided by 7 that gives 599186. The <= writes one line more,
        // 599187 lines or 4194309 bytes, which is just 5 over the limit.
        for (size_t n = 0; n <= (4u << 20) / line.size(); ++n) std::fputs(line.c_str(), f);
        std::fclose(f);
    }
    // The directory is a case of its own: on Linux opening one for reading can succeed, and the
    // failure then shows only at the read.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{big, "longer than 4 MiB"}, {dir, "cannot read"}, {std::string(dir) + "/none", "cannot read"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(InputFileOpen(c.path.c_str(), &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The file has to go first, because rmdir removes only an empty directory.
    std::remove(big.c_str());
    rmdir(dir);
}

using InputFileTest = PlatformTest;

// Reads a PNG into packed RGB, three bytes a pixel. The format is set before PNG_IMAGE_SIZE
// because the size depends on it. If the header cannot be read, the outputs stay untouched; if the
// pixels fail later, the size has already been written.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

TEST_F(InputFileTest, StepsRunThroughTheWindowProceduresAndEndWithQuit) {
    SetWindowMode(3);
    int32_t* px = nullptr;
    {
        int32_t w, h;
        uint32_t* p;
        FrameBeginDraw(&w, &h, &p, nullptr);
        px = reinterpret_cast<int32_t*>(p);
        for (int i = 0; i < 800 * 600; ++i) p[i] = 0xFF102030u;
        // Index 479999 is the last of 480000 pixels. Its white is looked for in the last byte of
        // the capture, so a picture cut short or shifted would be noticed.
        p[599 * 800 + 799] = 0xFFFFFFFFu;
        FrameEndDraw();
        DirtyRectAdd(0, 0, 800, 600);
        FramePresentNoPace();
    }
    ASSERT_NE(px, nullptr);
    VarSetNumber(VarGetOrCreate("#x"), 1.5);
    VarSetString(VarGetOrCreate("$name"), "\x82\xa0");  // あ
    const std::string png = std::string(HALVORN_BINARY_DIR) + "/platform_capture.png";
    const std::string file = std::string(HALVORN_BINARY_DIR) + "/platform_steps.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "wait 50\nmove 10 20\nclick 100 200\nkey Tab\nwheel -1\ncapture %s\nprint #x\nprint $name\n"
                 "print #none\nquit\n",
                 png.c_str());
    std::fclose(f);
    std::string error;
    InputFileRunner* runner = InputFileOpen(file.c_str(), &error);
    ASSERT_NE(runner, nullptr) << error;
    // The wheel step needs this: without a running render thread the wheel sets no code.
    g_platformLinks.renderThreadRunning = [] { return 1; };
    const uint32_t t0 = host::NowMs();
    MainLoopHooks hooks = InputFileHooks(runner);
    testing::internal::CaptureStdout();
    EXPECT_EQ(MainLoop(&hooks), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(InputFileResult(runner), 0);
    InputFileClose(runner);
    EXPECT_GE(host::NowMs() - t0, 50u);
    // The two bytes in $name are Shift_JIS and come out as three bytes of UTF-8. A variable that
    // does not exist prints its name with a question mark and does not fail the run.
    EXPECT_EQ(out, "#x=1.5\n$name=\xe3\x81\x82\n#none?\n");
    // Pressed and released again: the release codes stay set, the press codes were reset by the release.
    EXPECT_FALSE(IsSet(0, 769));
    EXPECT_TRUE(IsSet(0, 771));
    EXPECT_FALSE(IsSet(0, 261));
    EXPECT_TRUE(IsSet(0, 768));
    EXPECT_TRUE(IsSet(0, 1026));
    int mx = 0, my = 0;
    MouseScreenPosition(&mx, &my);
    // The click moves the pointer too, so its 100,200 has replaced the 10,20 of the earlier move.
    EXPECT_EQ(mx, 100);
    EXPECT_EQ(my, 200);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPng(png, &w, &h, &rgb));
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    EXPECT_EQ(rgb[0], 0x10);
    EXPECT_EQ(rgb[1], 0x20);
    EXPECT_EQ(rgb[2], 0x30);
    EXPECT_EQ(rgb.back(), 0xFF);
    std::remove(png.c_str());
    std::remove(file.c_str());
}

// A failed step stops the script, so the print after it writes nothing. MainLoop still returns 0;
// the failure is reported only by InputFileResult and on stderr.
TEST_F(InputFileTest, AFailingStepEndsTheRunWithExitCodeThree) {
    const std::string file = std::string(HALVORN_BINARY_DIR) + "/platform_fail.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "capture /nonexistent-dir/x.png\nprint #never\n");
    std::fclose(f);
    std::string error;
    InputFileRunner* runner = InputFileOpen(file.c_str(), &error);
    ASSERT_NE(runner, nullptr) << error;
    MainLoopHooks hooks = InputFileHooks(runner);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(MainLoop(&hooks), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("input line 1: capture"), std::string::npos);
    EXPECT_EQ(InputFileResult(runner), 3);
    InputFileClose(runner);
    std::remove(file.c_str());
}

// Every button step reaches the window procedures as separate moves, presses and releases; a click holds its button
// 50 ms of engine time, so whatever looks at the held button sees the press.
struct SeenInput {
    host::InputType type;
    int button;
    // The mask of buttons held after the event: 1 for left, 2 for right, 0 once released.
    unsigned buttons;
    int x, y;
    uint32_t ms;
    bool operator==(const SeenInput& o) const {
        return type == o.type && button == o.button && buttons == o.buttons && x == o.x && y == o.y && ms == o.ms;
    }
};
std::vector<SeenInput> g_seen;
uint32_t g_seenStart = 0;
// Logs moves, presses and releases with their time since g_seenStart, then passes every message
// on, so the run behaves as it would without the recorder.
void RecordAndDispatch(const host::MainMessage& m) {
    if (m.kind == host::kMsgInput) {
        const host::InputEvent e = host::UnpackInput(m);
        if (e.type == host::InputType::MouseMove || e.type == host::InputType::ButtonDown ||
            e.type == host::InputType::ButtonUp)
            g_seen.push_back({e.type, e.button, e.buttons, e.x, e.y, host::NowMs() - g_seenStart});
    }
    DispatchMainMessage(m);
}

TEST_F(InputFileTest, ClicksHoldTheButtonAndPressAndReleaseStandAlone) {
    SetWindowMode(3);
    const std::string file = std::string(HALVORN_BINARY_DIR) + "/platform_buttons.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "click 100 200\nrclick 300 400\npress 10 20\nmove 30 40\nrelease 50 60\npress 70 80 right\n"
        "release 90 100 right\nquit\n",
        f);
    std::fclose(f);
    std::string error;
    InputFileRunner* runner = InputFileOpen(file.c_str(), &error);
    ASSERT_NE(runner, nullptr) << error;
    g_coreLinks.dispatchMainMessage = RecordAndDispatch;
    g_seen.clear();
    g_seenStart = host::NowMs();
    MainLoopHooks hooks = InputFileHooks(runner);
    EXPECT_EQ(MainLoop(&hooks), 0);
    EXPECT_EQ(InputFileResult(runner), 0);
    InputFileClose(runner);
    using T = host::InputType;
    const int L = host::kButtonLeft, R = host::kButtonRight;
    // Guards the read of element 3; the exact count is asserted before element 6 is read.
    ASSERT_GE(g_seen.size(), 4u);
    const uint32_t r0 = g_seen[3].ms;  // the right click begins once the left one has ended
    EXPECT_GE(r0, 50u);
    ASSERT_EQ(g_seen.size(), 15u);
    const uint32_t p0 = g_seen[6].ms;
    // Rows that take their time from g_seen itself compare only type, buttons and position. Their
    // times are covered by the check after the loop: if the last event is still at p0, so are
    // those between.
    const std::vector<SeenInput> expected = {
        {T::MouseMove, 0, 0, 100, 200, 0},
        {T::ButtonDown, L, 1, 100, 200, 0},
        {T::ButtonUp, L, 0, 100, 200, 50},
        {T::MouseMove, 0, 0, 300, 400, r0},
        {T::ButtonDown, R, 2, 300, 400, r0},
        {T::ButtonUp, R, 0, 300, 400, r0 + 50},
        {T::MouseMove, 0, 0, 10, 20, p0},
        {T::ButtonDown, L, 1, 10, 20, p0},
        {T::MouseMove, 0, 1, 30, 40, g_seen[8].ms},  // a drag
        {T::MouseMove, 0, 1, 50, 60, g_seen[9].ms},
        {T::ButtonUp, L, 0, 50, 60, g_seen[10].ms},
        {T::MouseMove, 0, 0, 70, 80, g_seen[11].ms},
        {T::ButtonDown, R, 2, 70, 80, g_seen[12].ms},
        {T::MouseMove, 0, 2, 90, 100, g_seen[13].ms},
        {T::ButtonUp, R, 0, 90, 100, g_seen[14].ms},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const SeenInput& e = expected[i];
        const SeenInput& g = g_seen[i];
        EXPECT_TRUE(g == e) << i << ": type " << int(g.type) << " button " << g.button << " buttons " << g.buttons
                            << " at " << g.x << "," << g.y << " ms " << g.ms;
    }
    // Each press or release alone ends its step: no time passes inside them.
    EXPECT_EQ(g_seen[14].ms, p0);
    std::remove(file.c_str());
}

}  // namespace
}  // namespace hv

// A menu of two choice buttons run by the program on the headless host with the virtual clock, driven by an input
// file: the hover and press looks in the captured frames, the clicks reaching the script's cases, and a key that moves
// the mouse onto the focus neighbour.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/xvfb.h"

namespace {

// [スクリプト] start=start.txt
const char kSettings[] = "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n";

// A button whose four looks are 200 x 40 planes at (100, y): grey usual, red over, green leave, blue click; all but
// the usual look start transparent.
std::string Button(const std::string& name, int y) {
    std::string out = "CreateChoice(\"" + name + "\");\r\n";
    const std::pair<const char*, const char*> looks[] = {
        {"MouseUsual", "#808080"}, {"MouseOver", "#FF0000"}, {"MouseLeave", "#00FF00"}, {"MouseClick", "#0000FF"}};
    for (auto [state, colour] : looks) {
        const std::string path = name + "/" + state + "/look";
        out += "CreateColor(\"" + path + "\", 1, 100, " + std::to_string(y) + ", 200, 40, " + colour + ");\r\n";
        if (std::string(state) != "MouseUsual") out += "Fade(\"" + path + "\", 0, 0);\r\n";
    }
    return out;
}

const std::string kMenu = "\r\nchapter main {\r\n" + Button("yes", 100) + Button("no", 200) +
                          "SetNextFocus(\"yes/MouseUsual/look\", \"no/MouseUsual/look\", DOWN);\r\n"
                          "SetNextFocus(\"no/MouseUsual/look\", \"yes/MouseUsual/look\", UP);\r\n"
                          "$clicks = 0;\r\n"
                          "while ($clicks < 9) {\r\n"
                          "  select {\r\n"
                          "    case yes: { $picked = \"yes\"; $clicks++; }\r\n"
                          "    case no: { $picked = \"no\"; $clicks++; }\r\n"
                          "  }\r\n"
                          "}\r\n"
                          "}\r\n";

// The captured frame as 0xRRGGBB, empty when it cannot be read.
std::vector<uint32_t> ReadCapture(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != 800 || image.height != 600)
        return {};
    std::vector<uint32_t> out(800 * 600);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(rgb[i * 3]) << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    return out;
}

uint32_t At(const std::vector<uint32_t>& frame, int x, int y) {
    return frame.empty() ? 0xDEADBEEF : frame[static_cast<size_t>(y) * 800 + x];
}

// Writes the menu game and the steps into a fresh folder and runs the program on them through `run` (given the save
// folder, the steps file and the game folder); then checks what the steps printed and captured.
template <typename Run>
void RunMenuAndCheck(Run run) {
    const std::string dir = hv::test::MakeTempDir();
    hv::test::WriteFile(dir + "/game/system/System.ini", kSettings);
    hv::test::WriteFile(dir + "/game/start.txt", kMenu);
    const std::string shot = dir + "/shot-";
    hv::test::WriteFile(dir + "/steps.in", "wait 300\nidle\ncapture " + shot +
                                               "idle.png\n"
                                               "move 150 120\nwait 300\nidle\ncapture " +
                                               shot +
                                               "hover.png\n"
                                               "press 150 120\nwait 100\nidle\ncapture " +
                                               shot +
                                               "press.png\n"
                                               "release 150 120\nwait 300\nidle\nprint $picked\nprint $clicks\n"
                                               "key Down\nwait 300\nidle\ncapture " +
                                               shot +
                                               "focus.png\n"
                                               "click 150 220\nwait 300\nidle\nprint $picked\nprint $clicks\n"
                                               "key Up\nwait 300\nidle\ncapture " +
                                               shot +
                                               "back.png\n"
                                               "press 150 120\nwait 100\nidle\nmove 150 20\nwait 100\nidle\nrelease "
                                               "150 20\nwait 300\nidle\nprint $clicks\nquit\n");
    const hv::test::RunResult r = run(dir + "/save", dir + "/steps.in", dir + "/game");
    if (r.exitCode != 0 && r.err.find("cannot open") != std::string::npos) GTEST_SKIP() << r.err;  // no X display
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Two clicks reached their cases; a press released outside its button is none.
    EXPECT_EQ(r.out, "$picked=yes\n$clicks=1\n$picked=no\n$clicks=2\n$clicks=2\n");

    const auto idle = ReadCapture(shot + "idle.png");
    EXPECT_EQ(At(idle, 150, 120), 0x808080u);
    EXPECT_EQ(At(idle, 150, 220), 0x808080u);
    EXPECT_EQ(At(idle, 99, 120), 0x000000u);
    // Over the button its over look has come in and the usual one has faded out.
    const auto hover = ReadCapture(shot + "hover.png");
    EXPECT_EQ(At(hover, 150, 120), 0xFF0000u);
    EXPECT_EQ(At(hover, 100, 100), 0xFF0000u);
    EXPECT_EQ(At(hover, 299, 139), 0xFF0000u);
    EXPECT_EQ(At(hover, 300, 120), 0x000000u);
    EXPECT_EQ(At(hover, 150, 220), 0x808080u);
    const auto press = ReadCapture(shot + "press.png");
    EXPECT_EQ(At(press, 150, 120), 0x0000FFu);
    EXPECT_EQ(At(press, 150, 220), 0x808080u);
    // Down moved the mouse onto no: yes shows its leave look, no its over look.
    const auto focus = ReadCapture(shot + "focus.png");
    EXPECT_EQ(At(focus, 150, 120), 0x00FF00u);
    EXPECT_EQ(At(focus, 150, 220), 0xFF0000u);
    // Up from no, the button last clicked, brings the mouse back onto yes.
    const auto back = ReadCapture(shot + "back.png");
    EXPECT_EQ(At(back, 150, 120), 0xFF0000u);
    EXPECT_EQ(At(back, 150, 220), 0x00FF00u);
}

TEST(ButtonsProgram, HoverPressClickAndAFocusKeyOnTheHeadlessHost) {
    RunMenuAndCheck([](const std::string& save, const std::string& steps, const std::string& game) {
        return hv::test::RunHalvorn({"--headless", "--virtual-clock", "--save-dir", save, "--input", steps, game});
    });
}

// The same menu in the game's window on a private X display, on the real clock.
TEST(ButtonsProgram, TheSameInTheWindowUnderXvfb) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    RunMenuAndCheck([](const std::string& save, const std::string& steps, const std::string& game) {
        // The X and GL client libraries keep allocations to the end of the process; the leak checker is not for them.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
        return hv::test::RunHalvornUnder(
            {"env", options, "xvfb-run", "-a", "-n", hv::test::XvfbFirstServerNumber(), "-s", "-screen 0 1024x768x24"},
            {"--window", "--save-dir", save, "--input", steps, game});
    });
}

}  // namespace

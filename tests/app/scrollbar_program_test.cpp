// A scrollbar in a choice loop run by the program on the headless host with the virtual clock, driven by an input
// file: keys, the wheel, a click on the track and a drag of the thumb put it at exact indices, which the captured
// frames show as the thumb's place (x = 100 + index) with nothing left where it was.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// [スクリプト] start=start.txt
const char kSettings[] = "[\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67]\r\nstart=start.txt\r\n";

// Track points x = 100 .. 300 at y = 300 (last index 200), a 12 x 10 white thumb. The choice loop hands the mouse to
// the scrollbar at every turn; a turn that places the thumb by the mouse ends the select.
const char kScript[] =
    "\r\nchapter main {\r\n"
    "CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\r\n"
    "LoadColor(\"thumb\", 12, 10, #FFFFFF);\r\n"
    "CreateScrollbar(\"sb\", 1, 100, 300, 301, 300, 0, HORIZONTAL, \"thumb\");\r\n"
    "$n = 0;\r\n"
    "while ($n >= 0) {\r\n"
    "  select {\r\n"
    "    case sb: { $n++; $i = ScrollbarValue(\"sb\") * 200; }\r\n"
    "  }\r\n"
    "}\r\n"
    "}\r\n";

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

// The thumb's index in a capture: its left edge on row 305 less 100; -1 when the row does not hold exactly one
// 12-pixel white run on black (a ghost of an old place would be a second run).
int ThumbIndex(const std::string& path) {
    const std::vector<uint32_t> frame = ReadCapture(path);
    if (frame.empty()) return -2;
    int left = -1, runs = 0, width = 0;
    for (int x = 0; x < 800; ++x) {
        const uint32_t p = frame[305 * 800 + x];
        if (p == 0xFFFFFF) {
            if (x == 0 || frame[305 * 800 + x - 1] != 0xFFFFFF) ++runs, left = x, width = 0;
            ++width;
        } else if (p != 0) {
            return -1;
        }
    }
    return runs == 1 && width == 12 ? left - 100 : -1;
}

TEST(ScrollbarProgram, KeysWheelTrackClicksAndDragsPutTheThumbAtExactIndices) {
    const std::string dir = hv::test::MakeTempDir();
    hv::test::WriteFile(dir + "/game/system/System.ini", kSettings);
    hv::test::WriteFile(dir + "/game/start.txt", kScript);
    const std::string shot = dir + "/shot-";
    struct Stage {
        const char* steps;
        int index;
    } stages[] = {
        // The first input lets the loop see the scrollbar; it takes no key until something activates it.
        {"wait 300\nmove 50 50\nwait 100\nkey Down\nwait 100\n", 0},
        // Held on the track right of the thumb: it pages towards the mouse (0, 10, .. 90) until it lies under it, and
        // then follows it as a drag: 100 / 213 x 200 = 93.9, as x maps over 100 .. 312 (the track and the thumb).
        {"press 200 305\nwait 300\nrelease 200 305\nwait 100\n", 93},
        {"key Down\nwait 50\nkey Down\nwait 50\nkey Up\nwait 50\n", 94},
        {"key PageDown\nwait 50\nkey PageDown\nwait 50\nkey PageUp\nwait 50\n", 103},  // 114 - 10.0000001
        {"wheel -1\nwait 50\nwheel -1\nwait 50\nwheel 1\nwait 50\n", 104},             // backward steps forward
        {"press 210 305\nwait 50\n", 103},  // on the thumb: 110 / 213 x 200 = 103.3
        {"move 200 305\nwait 50\n", 93},
        {"move 50 400\nwait 50\n", 0},                                // before the track's start, anywhere across
        {"move 400 305\nwait 50\n", 200},                             // beyond its end and the thumb's width
        {"move 250 305\nwait 50\nrelease 250 305\nwait 100\n", 140},  // 150 / 213 x 200 = 140.8
        {"key Home\nwait 100\n", 200},                                // Home goes to the end
        {"key End\nwait 100\n", 0},
    };
    std::string steps;
    for (size_t i = 0; i < std::size(stages); ++i) {
        steps += stages[i].steps;
        steps += "capture " + shot + std::to_string(i) + ".png\n";
        if (i == 9) steps += "print $i\n";
    }
    steps += "quit\n";
    hv::test::WriteFile(dir + "/steps.in", steps);
    auto r = hv::test::RunHalvorn(
        {"--headless", "--virtual-clock", "--save-dir", dir + "/save", "--input", dir + "/steps.in", dir + "/game"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "$i=140\n");  // the last placement by the mouse, as the script saw it
    for (size_t i = 0; i < std::size(stages); ++i)
        EXPECT_EQ(ThumbIndex(shot + std::to_string(i) + ".png"), stages[i].index) << "stage " << i;
}

}  // namespace

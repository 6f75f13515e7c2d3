// Movie fixtures made by the tests with FFmpeg's own encoders: frames of known colours, with or without a tone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hv::test {

struct MovieSpec {
    int width = 16, height = 16;
    int fps = 10;
    int frames = 4;
    // The colour of pixel (x, y) of frame `frame`, 0xRRGGBB.
    std::function<uint32_t(int frame, int x, int y)> pixel;
    bool audio = false;  // a 440 Hz tone over the whole length, 44,100 Hz stereo PCM
    // ffv1 and rawvideo keep colours exact; "mpeg4" for a compressed stream.
    const char* codec = "ffv1";
    const char* container = "matroska";
};

// Writes the movie to `path` (a local path); false when an encoder or muxer is missing.
bool WriteMovie(const std::string& path, const MovieSpec& plan);

// One colour per frame from a list.
std::function<uint32_t(int, int, int)> FrameColours(std::initializer_list<uint32_t> colours);

}  // namespace hv::test

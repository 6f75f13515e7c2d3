// Sound fixtures made by the tests: synthesised tones as WAV bytes or Ogg Vorbis streams, files in the test folder,
// and the headless engine a channel needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/sound.h"

namespace hv::test {

// Interleaved 16-bit samples of a tone: frames of `channels` samples, each channel a sine of its own pitch.
std::vector<int16_t> Tone(uint32_t rate, int channels, uint32_t frames, int amplitude = 12000);

struct WavOptions {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint32_t fmtSize = 16;       // bytes of the format chunk body (beyond 16: zeros)
    std::string before;          // raw chunks between "WAVE" and "fmt "
    std::string between;         // raw chunks between "fmt " and "data"
    int64_t dataSizeField = -1;  // the data chunk's size word (-1: the true size)
    const char* riff = "RIFF";
};
std::vector<uint8_t> Wav(const std::vector<uint8_t>& pcm, const WavOptions& options = {});
std::vector<uint8_t> Wav16(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate);
// A chunk: identifier, size word, body and a pad byte after an odd body.
std::string Chunk(const char* id, const std::string& body);

// Ogg Vorbis of the samples (quality 0.4).
std::vector<uint8_t> Ogg(const std::vector<int16_t>& samples, int channels, uint32_t rate);
// What bare libvorbisfile decodes from those bytes.
std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& bytes);

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<int16_t> Bytes16(const std::vector<uint8_t>& bytes);

// Each test runs in a folder of its own with the sound device open; the settings give every kind full volume.
class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Sleeps on the virtual clock until the channel has ended (at most `limitMs`); the time it took.
    uint32_t WaitEnded(hv::SoundChannel* c, uint32_t limitMs = 20000);
    std::vector<hv::SoundChannel*> channels;  // destroyed at the end
    hv::SoundChannel* Create(const char* channelName, const char* fileName);
};

}  // namespace hv::test

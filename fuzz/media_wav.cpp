// The WAV source as a channel runs it.
#include "sound_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunSoundSource(data, size, [](hv::SoundChannel* c) { return hv::WavOpen(c); });
}

// The SDL back-end's audio device: its callback pulls the mixer.
#include <SDL.h>

#include <cstdio>

#include "host/detail.h"
#include "host/sound.h"

namespace host::detail {
namespace {

// Opens the default output in a fixed 16-bit stereo format and lets SDL pull samples from the
// mixer; a zero handle means nothing is open, so closing then does nothing.
SDL_AudioDeviceID g_device = 0;

void Callback(void*, Uint8* stream, int bytes) {
    // A stereo frame is two 16-bit samples, so 4096 bytes ask for 1024 frames.
    AudioPullForDevice(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(bytes) / 4);
}

}  // namespace

bool SdlAudioOpen() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "host: no audio (%s); sound is mixed in silence\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    SDL_AudioSpec have{};
    // With no format changes allowed, SDL converts for the hardware itself, and the callback's
    // division by 4 holds.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        std::fprintf(stderr, "host: no audio device (%s); sound is mixed in silence\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused; the callback starts only after this.
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void SdlAudioClose() {
    if (g_device == 0) return;
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace host::detail

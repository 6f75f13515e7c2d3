// The saved progress of the particle and timed effects, as a node record hands it to their loaders: any bytes are
// refused or taken without reading outside them, and a loaded count or speed never leaves its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/heap.h"
#include "core/record_bytes.h"
#include "host/host.h"
#include "render/rasteriser.h"
#include "scene/effect_records.h"
#include "scene/effects.h"
#include "scene/match_request.h"
#include "scene/particle_effects.h"
#include "scene/scene_node.h"

namespace {

hv::SceneNode* g_drop = nullptr;
hv::SceneNode* g_rain = nullptr;

hv::SceneNode* EffectNode(const char* name) {
    auto* node = hv::HeapNew64<hv::SceneNode>();
    hv::MatchRequest request{};
    request.effectName = name;
    request.width = 64;
    request.height = 48;
    if (!node || !hv::ApplyEffect(node, &request)) std::abort();
    return node;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::HostOptions options;
    options.backEnd = host::BackEndKind::Headless;
    options.virtualClock = false;
    if (!host::Init(options)) std::abort();
    hv::RenderTablesInit();
    g_drop = EffectNode("Drop");
    g_rain = EffectNode("Rain");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const char* names[] = {"Drop", "Rain", "Mosaic", "Ripple", "Split", "LowWave"};
    const char* name = names[data[0] % 6];
    hv::SceneNode* node = data[0] % 6 == 1 ? g_rain : g_drop;
    hv::RecordReader reader(data + 1, size - 1);
    hv::FindEffectLoader(name)(node, &reader);
    const auto* drop = static_cast<const hv::DropState*>(g_drop->effectState);
    const auto* rain = static_cast<const hv::RainState*>(g_rain->effectState);
    if (drop->count < 0 || drop->count > hv::kDropParticles || rain->count < 0 || rain->count > hv::kRainParticles)
        std::abort();
    for (const hv::DropParticle& d : drop->drops)
        if (d.speed < 1) std::abort();
    return 0;
}

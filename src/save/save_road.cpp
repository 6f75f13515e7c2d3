#include "save/save_road.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/threads.h"
#include "resources/format_constants.h"
#include "resources/surface.h"
#include "save/node_record.h"
#include "save/save_folder.h"
#include "save/save_links.h"
#include "save/scene_snapshot.h"
#include "script/script_state.h"
#include "script/variables.h"

namespace hv {

namespace {

// One save at a time: two saves of one slot would share its staged folder.
std::mutex g_saveMutex;

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A raw HVSI image of the surface, as the raw-image loader reads it.
std::vector<uint8_t> RawImage(const Surface* s) {
    constexpr size_t kHeader = 26;
    const size_t pixels = static_cast<size_t>(s->bufferWidth) * static_cast<size_t>(s->bufferHeight) * 4;
    std::vector<uint8_t> out(kHeader + pixels, 0);
    std::memcpy(out.data(), "HVSI", 4);
    PutU32(out.data() + 4, kFormatMarker);
    out[8] = static_cast<uint8_t>(static_cast<uint16_t>(s->kind));
    out[9] = static_cast<uint8_t>(static_cast<uint16_t>(s->kind) >> 8);
    PutU32(out.data() + 10, static_cast<uint32_t>(s->bufferWidth));
    PutU32(out.data() + 14, static_cast<uint32_t>(s->imageWidth));
    PutU32(out.data() + 18, static_cast<uint32_t>(s->bufferHeight));
    PutU32(out.data() + 22, static_cast<uint32_t>(s->imageHeight));
    std::memcpy(out.data() + kHeader, s->pixels, pixels);
    return out;
}

std::vector<uint8_t> EmptyBacklogBlock() {
    std::vector<uint8_t> out(20, 0);
    std::memcpy(out.data(), "HVSB", 4);
    PutU32(out.data() + 4, kFormatMarker);
    PutU32(out.data() + 8, 20);
    return out;
}

}  // namespace

int SaveSlot(int32_t slot) {
    if (!g_engine.savingEnabled.load()) return 1;
    if (!SlotNumberValid(slot)) return 0;
    std::lock_guard<std::mutex> guard(g_saveMutex);
    if (!EnsureSaveFolders(slot)) return 0;

    std::vector<uint8_t> files[kSlotFileCount];
    files[kSlotScript] = SerializeScriptState();
    if (files[kSlotScript].empty()) return 0;
    GeneratedImages images(slot);
    const SnapshotBlob frames = SaveSceneSnapshot(&images);
    if (frames.empty()) return 0;
    files[kSlotBacklog] = g_saveLinks.backlogSerialize ? g_saveLinks.backlogSerialize() : EmptyBacklogBlock();
    if (files[kSlotBacklog].empty()) return 0;
    files[kSlotVariables] = VarsSerializeLocals();
    if (files[kSlotVariables].empty()) return 0;
    if (slot != kPreviousChoiceSlot) {
        Surface* thumbnail = SurfaceFromGameCapture(100, 75);
        if (!thumbnail) return 0;
        files[kSlotThumbnail] = RawImage(thumbnail);
        SurfaceFree(&thumbnail);
    }

    // The images the records name are written, below their own names, beside the slot's files, and the slot that
    // names them is put in place only once they all are.
    std::span<const uint8_t> bytes[kSlotFileCount];
    for (int f = 0; f < kSlotFileCount; ++f) bytes[f] = f == kSlotFrames ? frames.bytes() : files[f];
    if (!WriteSlotFiles(slot, bytes, GeneratedImageJobs(&images))) {
        DeleteGeneratedImages(&images);
        return 0;
    }
    // The previous save's images go only once the new frames are in place.
    DeleteSlotImagesExcept(slot, images.written);
    VarsSaveCommon();
    return 1;
}

}  // namespace hv

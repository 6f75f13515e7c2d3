// The string table and message boxes with its texts.
#include <cstring>

#include "core/helpers.h"
#include "core/sjis.h"
#include "core/strings.h"
#include "host/host.h"

namespace hv {

// Turns string ids into fixed texts and delivers them as bounded copies or in message boxes. An id
// selects a constant here, LoadResString copies it into the caller's buffer, and ResMessageBox
// does that for text and caption before calling the host. An unknown id gives null, which
// LoadResString turns into an empty string of length 0.
const char* StringTableText(int id) {
    switch (id) {
        case kStrGameTitle: return kStrGameTitleText;
        case kStrSoundDeviceFailed: return kStrSoundDeviceFailedText;
        case kStrNoHardwareInterpolation: return kStrNoHardwareInterpolationText;
        case kStrMainWindowClass: return kStrMainWindowClassText;
        case kStrQuitQuestion: return kStrQuitQuestionText;
        case kStrStopMovieQuestion: return kStrStopMovieQuestionText;
        case kStrSaveRecoveryError: return kStrSaveRecoveryErrorText;
        case kStrNowLoading: return kStrNowLoadingText;
        case kStrRebuildingPreviousChoice: return kStrRebuildingPreviousChoiceText;
        case kStrCpuExtensionWarning: return kStrCpuExtensionWarningText;
        default: return nullptr;
    }
}

int LoadResString(char* buffer, size_t size, int id) {
    if (!buffer || size == 0) return 0;
    std::memset(buffer, 0, size);
    const char* text = StringTableText(id);
    if (!text) return 0;
    size_t len = std::strlen(text);
    if (len >= size) {
        // Cut at a character boundary, never between a lead byte and its trail byte.
        size_t cut = 0;
        // With size 4 and two double-byte characters, the first step moves cut to 2; the second
        // would pass 3, so 2 bytes are kept.
        while (cut < size - 1) {
            size_t step = (SjisIsLeadLoose(static_cast<unsigned char>(text[cut])) && text[cut + 1]) ? 2 : 1;
            if (cut + step > size - 1) break;
            cut += step;
        }
        len = cut;
    }
    // The terminator comes from the memset above, since len is at most size - 1.
    std::memcpy(buffer, text, len);
    return static_cast<int>(len);
}

int ResMessageBox(void* owner, int textId, int captionId, unsigned style) {
    (void)owner;
    char text[512], caption[512];
    LoadResString(text, sizeof text, textId);
    LoadResString(caption, sizeof caption, captionId);
    return host::ShowMessageBox(text, caption, style);
}

}  // namespace hv

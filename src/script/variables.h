#pragma once
// The variables' file images (HVSG / HVSL, the common file) and the restart's load; the table is core/variables.h.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/variables.h"

namespace hv {

// Restart: clear the globals, reload them from the common variables file (when saving is enabled), then
// VarsInitSystem. 0 only when the table cannot be had.
int VarsInitLoadCommon();
// Write the common variables file atomically, unless it already holds the globals as they are (one writer at a
// time); 1 also when saving is disabled. During a load of a variables image it is written once, at the load's end.
int VarsSaveCommon();
// Writes an image as a packed file at `path` below the save folder's "common" folder (made when missing), replacing
// the old file atomically; 1/0. The variables and the read marks are stored this way.
int WriteCommonFile(const char* path, const std::vector<uint8_t>& image);

// Images in the HVSG / HVSL formats (unpacked; the files hold them as packed blobs).
std::vector<uint8_t> VarsSerializeGlobals();
std::vector<uint8_t> VarsSerializeLocals();
// Replace the part from an image. An image whose first byte is 0, whose marker is wrong, whose total size or count
// does not fit its length, or one of whose records is damaged or names the other part is refused with 0 and the table
// is left exactly as it was. The magic letters themselves are not compared.
int VarsLoadGlobals(const uint8_t* image, size_t size);
int VarsLoadLocals(const uint8_t* image, size_t size);
// 1 when VarsLoadLocals would take the image; nothing changes.
int VarsLocalsImageCheck(const uint8_t* image, size_t size);

// Image-seen mark: "bg/ev01.png" sets the global #ev01 to 1. 0 for paths under 6 bytes, else 1.
int MarkImageSeen(const char* imagePath);

// Ties the engine settings to their #SYSTEM_ variables (after the common file was loaded). Returns 1.
int VarsInitSystem();

}  // namespace hv

// The jpeg decoder as SurfaceLoad runs it.
#include "decoder_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunImageDecoder(data, size, [](hv::FileRecord* r, hv::Surface* s) { return hv::JpegLoadToSurface(r, s); });
}

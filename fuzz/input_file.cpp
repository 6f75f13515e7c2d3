// Fuzzes the input-file parser on the command line's step lists. Every result is fine except a crash; a parsed list
// holds only steps whose arguments are in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<hv::InputStep> steps;
    std::string error;
    if (!hv::ParseInputFile(text, &steps, &error)) return 0;
    for (const hv::InputStep& s : steps) {
        const bool point = s.kind == hv::InputStepKind::Click || s.kind == hv::InputStepKind::RightClick ||
                           s.kind == hv::InputStepKind::Move;
        if (point && (s.a < 0 || s.a > 799 || s.b < 0 || s.b > 599)) std::abort();
        if (s.kind == hv::InputStepKind::Wait && s.a < 0) std::abort();
        if (s.kind == hv::InputStepKind::Key && s.key == 0) std::abort();
    }
    return 0;
}

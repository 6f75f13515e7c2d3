#include "core/system_variables.h"

namespace hv {

// The settings table is not built yet: no name is a setting so far.
int ApplySystemVariable(const char* name) {
    (void)name;
    return 0;
}

}  // namespace hv

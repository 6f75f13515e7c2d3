// The backlog is not in the tree yet: shown text is not recorded.
#include "text/backlog.h"

namespace hv {

int BacklogAppend(uint32_t, const VoiceCue*) { return 1; }

}  // namespace hv

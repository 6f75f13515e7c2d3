// Internal wiring between the host's own files. Not for engine code.
#pragma once

#include "host/host.h"

namespace host::detail {

// Video back-end start and stop, called by Init and Shutdown (video.cpp and the back-ends).
bool VideoInit(BackEndKind kind);
void VideoShutdown();

// Puts back the signal handlers that InstallQuitSignals replaced and ends its watcher (signals.cpp).
void RemoveQuitSignals();

}  // namespace host::detail

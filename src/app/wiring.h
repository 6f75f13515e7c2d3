// Connects the subsystems to the engine core's step tables and hooks. Each folder offers plain routines in its
// headers; this is the one place that puts them into the core's tables, so nothing depends on static initialisers.
#pragma once

namespace hv {

// Fills every step and hook of the subsystems that exist. Call once, before EngineMain.
void WireSubsystems();

}  // namespace hv

// Connects the subsystems: the steps of the core's start-up, stop, restart and shutdown chains, and the link record
// of each folder that calls routines of a folder above it (CoreLinks, ResourcesLinks, RenderLinks, PlatformLinks,
// SceneLinks, ScriptLinks). Each folder offers plain routines in its headers; this is the one place that puts them
// into the records, so nothing depends on static initialisers.
#pragma once

namespace hv {

// Fills every step and link slot of the subsystems that exist. Call once, before EngineMain.
void WireSubsystems();

}  // namespace hv

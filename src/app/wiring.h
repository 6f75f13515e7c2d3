// Connects the subsystems: the steps of the core's start-up, stop, restart and shutdown chains, and the link record
// of each folder that calls routines of a folder above it (CoreLinks, ResourcesLinks, RenderLinks, PlatformLinks,
// SceneLinks, ScriptLinks). Each folder offers plain routines in its headers; this is the one place that puts them
// into the records, so nothing depends on static initialisers.
#pragma once

namespace hv {

// Fills every step and link slot of the subsystems that exist. Call once, before EngineMain.
void WireSubsystems();

// Starts loading, on a thread of its own, the libraries that the game needs only later (FFmpeg for the movies), so
// that this runs beside the host's start and the window's opening. Call first, before host::Init; the window step of
// the start-up chain starts it for callers that did not. JoinLibraryPreload waits for it, for a caller that ends
// without running the engine (whose shutdown waits for it otherwise). Both on the main thread.
void StartLibraryPreload();
void JoinLibraryPreload();

}  // namespace hv

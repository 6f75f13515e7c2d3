// What the engine core calls in the folders above it: one record of routines, filled by src/app/wiring.cpp. Slots
// marked "optional" belong to parts of the engine not built yet; every slot's null does as its comment says.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace hv {

struct Sprite;

struct CoreLinks {
    // The engine start and the main loop.
    int (*archiveScanAll)();     // every resource archive of the working folder; 0 ends start-up. Null: none
    void (*cursorStateInit)();   // inside the engine start
    void (*cursorStateClose)();  // closes the cursor's events at shutdown
    // Makes a click-wait icon sprite from an image name (its two rectangle links pointed at `area`); null when
    // the image is missing. Null slot: no icons.
    Sprite* (*makeIconSprite)(const char* imageName, int32_t* area);
    void (*destroySprite)(Sprite* sprite);
    // The window procedures: the accelerator table and dispatch of one main-thread message. Null: kMsgClose quits.
    void (*dispatchMainMessage)(const host::MainMessage& message);
    int (*loadSlotWithFade)();  // optional: the load road in run state 513; null sets run state 256
    // Loads the start script and starts the game's script thread at "main". Null: the start script must at least
    // open.
    int (*startGameScript)();

    // The settings load.
    // Loads a file whole through a file record (archive entry or loose file); null uses the loose file.
    int (*loadWholeFile)(const char* path, std::string* out);
    // 1 when the file (archive entry or loose file) can be opened for reading; null checks the loose file.
    int (*canOpenFile)(const char* path);
    // Creates the save folders below g_settings.saveRoot; 1/0. Null makes the root folder alone.
    int (*createSaveFolders)();
    // The restart's variables: clears the globals, loads the common variables file, ties the #SYSTEM_ variables to
    // the engine; 0 fails the settings load. Null: the variables stay as they are.
    int (*varsInitLoadCommon)();

    // The engine settings variables (system_variables.cpp). Null slots leave the effect out; the engine word is
    // still stored.
    int (*soundUpdateKindFactors)();         // the sound kinds' switches and volumes changed
    void (*applyWindowFull)(double number);  // posts the full-screen switch when the number asks for a change
    // Stores an aspect mode and returns it; 0 for a value that is no mode (or a mode the machine lacks).
    int (*applyAspectFixed)(double number);
    void (*postMouseMove)();                  // posted to the main window so the cursor watcher shows the cursor
    int (*setRenderThreadPriority)(int low);  // 1 below normal, 0 normal
    int (*setTextInterval)(int interval);     // optional: the text windows' line interval
    // Optional: rebuilds $SYSTEM_last_text from `text` through the text display's appender. Null: the variable
    // keeps the text it was given.
    void (*rebuildLastText)(const char* text);
    // Writes the global variables file (atomically, once per change of its content). Null: nothing is written.
    int (*saveGlobalVariables)();
};
extern CoreLinks g_coreLinks;

}  // namespace hv

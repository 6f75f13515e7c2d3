// What the save and load roads call in the folders beside save (text, media and the movies): one record of
// routines, filled by src/app/wiring.cpp. Each part writer writes the fields of its part behind the presence word
// that the node record writes itself; each reader reads them back and applies them to the re-created node. Both
// return 1, or 0 when the part cannot be written (it would not fit) or read (damaged, or the node is not what the
// part describes). A reader given a null node reads its part and checks it, and changes nothing: a snapshot is
// checked whole before a load stops the running game.
//
// An empty slot means the engine has no record of that kind: a node that carries such an attachment makes its
// record, and with it the save, fail (the slot keeps its previous save), and a saved record holding such a part is
// refused when it is loaded. Nothing is ever written or read half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv {

struct SceneNode;
struct RecordWriter;
struct RecordReader;

struct SaveLinks {
    // The text style of a node's text window: style flags, main colour, outline colour, font height, font weight
    // (int32 each), italic, underline, strike-out (uint8 each), face (str).
    int (*textStyleWrite)(const SceneNode* node, RecordWriter* writer);
    // A node's text window: its typing state, click waits, linked script and voices.
    int (*textWindowWrite)(const SceneNode* node, RecordWriter* writer);
    int (*textWindowRead)(SceneNode* node, RecordReader* reader);
    // After a load, once the loading picture has gone: the linked script of a window starts its thread again (0 when
    // it cannot) and its voices play again.
    int (*textWindowAfterLoad)(SceneNode* node);
    // A sound channel the node owns, with its fades.
    int (*soundWrite)(const SceneNode* node, RecordWriter* writer);
    int (*soundRead)(SceneNode* node, RecordReader* reader);
    int (*soundAfterLoad)(SceneNode* node);  // plays again what played, pauses what was paused
    // A movie the node owns: state, position, the movie slot's routine code.
    int (*movieWrite)(const SceneNode* node, RecordWriter* writer);
    int (*movieRead)(SceneNode* node, RecordReader* reader);
    int (*movieAfterLoad)(SceneNode* node);  // resumes a movie paused by the system script's pause
    // The backlog block of a slot (its "bklg" file): the block, empty when it cannot be made; the check (1 when the
    // restore would take the block) and the restore. Empty slots: an empty block is saved and a saved one is read
    // past.
    std::vector<uint8_t> (*backlogSerialize)();
    int (*backlogCheck)(const uint8_t* block, size_t size);
    int (*backlogRestore)(const uint8_t* block, size_t size);
};
extern SaveLinks g_saveLinks;

}  // namespace hv

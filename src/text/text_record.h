// The save record's parts of a text node: its text style, and its window's typing state, click waits, linked script
// and voices. The writers write the fields behind the part's presence word; the reader types the re-created window
// on to the saved glyph (while a slot is restored the typewriter shows one glyph a step and passes every wait).
#pragma once

namespace hv {

struct SceneNode;
struct RecordWriter;
struct RecordReader;

int TextStyleRecordWrite(const SceneNode* node, RecordWriter* writer);
int TextWindowRecordWrite(const SceneNode* node, RecordWriter* writer);
int TextWindowRecordRead(SceneNode* node, RecordReader* reader);
// After a load: the linked script that ran its own thread starts again (0 when its block is gone or its thread
// cannot start: the window keeps no linked block), and the voices that were playing play again.
int TextWindowAfterLoad(SceneNode* node);

}  // namespace hv

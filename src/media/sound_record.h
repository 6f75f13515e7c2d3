// The save record's parts of sound channels: the channel a sound node owns (with its three fades) and the channel of
// a text window's voice cue. The writers write the fields behind the part's presence word, the readers put them back
// into the channel the creating statement made again and re-apply it to its buffer; 1, or 0 when a part does not fit
// or is damaged. A reader given no node or channel only reads and checks its part.
#pragma once

#include <cstdint>

namespace hv {

struct SceneNode;
struct SoundChannel;
struct RecordWriter;
struct RecordReader;

// state, play count (the plays still to come, the current one included), volume, frequency, pan, consumed,
// compulsory-suspend flag, then an opt for each of the volume, pan and frequency fades that has a thread.
int SoundNodeRecordWrite(const SceneNode* node, RecordWriter* writer);
int SoundNodeRecordRead(SceneNode* node, RecordReader* reader);
// After a load: a node's channel that was playing plays again, one that was paused comes back paused.
int SoundNodeAfterLoad(SceneNode* node);

// A voice channel: state, volume, frequency, pan, consumed, compulsory-suspend flag.
int VoiceChannelRecordWrite(const SoundChannel* channel, RecordWriter* writer);
int VoiceChannelRecordRead(SoundChannel* channel, RecordReader* reader);
// The channel's state word (0 for none).
int32_t SoundChannelStateOf(const SoundChannel* channel);
// After a load: a voice that was playing plays again, one that was paused comes back paused.
int VoiceChannelAfterLoad(SoundChannel* channel);

}  // namespace hv

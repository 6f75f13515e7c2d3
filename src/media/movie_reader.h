// The movie reader: demuxes and decodes a movie file read through a file record (never by path, so names from scripts
// stay inside the game and save folders), one video frame at a time, and scales the current frame to 32-bit rows
// (blue, green, red, alpha 255). With sound, the audio stream is decoded along the way and resampled to the mixer's
// format (44,100 Hz, two channels, 16 bits), kept in a queue the caller drains.
//
// Times are media time in 100 ns units from the start of the movie. Single-threaded: one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "resources/file_record.h"

namespace hv {

struct MovieReader;

struct MovieReaderOptions {
    int32_t outWidth = 0;  // 0: the movie's own size
    int32_t outHeight = 0;
    bool withAudio = false;
};

// Takes the record (prepared by FileOpen or FileOpenResource; opened here) and releases it when the reader is closed,
// also when opening fails. Null for a file without a decodable video stream, with a frame size out of range (not
// positive or beyond the surface limits), or when memory runs out.
MovieReader* MovieReaderOpen(FileRecord* file, const MovieReaderOptions& options);

// FFmpeg's libraries are loaded when the first movie opens. MovieLibraryPreload starts loading them on a thread of
// its own, one library at a time (see library_tree.h), so that movie does not wait for them; MovieLibraryPreloadJoin
// waits for that thread (before the process ends: a thread inside the loader would hold it at exit). Both on the
// main thread.
void MovieLibraryPreload();
void MovieLibraryPreloadJoin();
void MovieReaderClose(MovieReader* reader);

int32_t MovieReaderWidth(const MovieReader* reader);  // the movie's own frame size
int32_t MovieReaderHeight(const MovieReader* reader);
int32_t MovieReaderOutWidth(const MovieReader* reader);  // the size Scale writes
int32_t MovieReaderOutHeight(const MovieReader* reader);
int64_t MovieReaderDuration(const MovieReader* reader);  // 100 ns; 0 when the file does not say
bool MovieReaderHasAudio(const MovieReader* reader);

// Decodes the next video frame: 1 with its start time and length, 0 at the end of the stream, -1 on a broken stream.
int MovieReaderNext(MovieReader* reader, int64_t* start, int64_t* length);
// Writes the current frame as 32-bit rows of `stride` bytes (at least 4 x out width); 0 without a frame.
int MovieReaderScale(MovieReader* reader, uint8_t* destination, int32_t stride);
// Moves to the key frame at or before `time`; the frames that Next gives then start there. 0 when the file cannot
// seek (the reader stays where it was).
int MovieReaderSeek(MovieReader* reader, int64_t time);
// Reads ahead (keeping the video packets for Next) until the decoded sound reaches `until` (100 ns).
void MovieReaderFetchAudio(MovieReader* reader, int64_t until);
// The decoded sound so far (interleaved stereo samples), appended to `out`; the queue is emptied.
void MovieReaderTakeAudio(MovieReader* reader, std::vector<int16_t>* out);
// Start time of the first sample the next TakeAudio gives (100 ns); valid after a seek or the first decoded sound.
int64_t MovieReaderAudioStart(const MovieReader* reader);

}  // namespace hv

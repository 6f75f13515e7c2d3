// The movie reader over a file held in memory, as a player runs it: open, decode every frame and scale it, seek back
// to the start and decode again, with the sound decoded along the way. Whatever the bytes, it opens or refuses
// cleanly, never gives a frame of another size than it announced, and never reads past what it was given.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media/movie_reader.h"
#include "resources/file_record.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at;
};

Memory* Of(hv::FileRecord* r) { return reinterpret_cast<Memory*>(r->data); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory memory{data, size, 0};
    hv::FileRecord file{};
    file.data = reinterpret_cast<uint8_t*>(&memory);
    file.size = static_cast<uint32_t>(size);
    file.openAndSize = [](hv::FileRecord*) { return 1; };
    file.read = [](hv::FileRecord* r, void* to, size_t item, size_t count) -> size_t {
        Memory* m = Of(r);
        if (item == 0) return 0;
        const size_t n = std::min(count, (m->size - m->at) / item);
        std::memcpy(to, m->data + m->at, n * item);
        m->at += n * item;
        return n;
    };
    file.seek = [](hv::FileRecord* r, long offset, int origin) -> int {
        Memory* m = Of(r);
        const long base = origin == hv::kSeekStart ? 0 : origin == hv::kSeekCurrent ? long(m->at) : long(m->size);
        const long to = base + offset;
        if (to < 0 || size_t(to) > m->size) return -1;
        m->at = size_t(to);
        return 0;
    };
    file.tell = [](hv::FileRecord* r) -> long { return long(Of(r)->at); };
    file.close = [](hv::FileRecord*) { return 0; };
    file.release = [](hv::FileRecord*) { return 1; };  // the memory is the caller's
    hv::MovieReaderOptions options;
    options.withAudio = true;
    hv::MovieReader* reader = hv::MovieReaderOpen(&file, options);
    if (!reader) return 0;
    const int32_t w = hv::MovieReaderOutWidth(reader), h = hv::MovieReaderOutHeight(reader);
    // Frames of damaged files may be large: scale at most a few, decode a bounded number.
    std::vector<uint8_t> rows(int64_t(w) * h <= (1 << 22) ? size_t(w) * size_t(h) * 4 : 0);
    std::vector<int16_t> sound;
    for (int pass = 0; pass < 2; ++pass) {
        for (int frame = 0; frame < 64; ++frame) {
            int64_t start = 0, length = 0;
            const int got = hv::MovieReaderNext(reader, &start, &length);
            if (got != 1) break;
            if (start < 0 || length < 0) __builtin_trap();
            if (!rows.empty() && frame < 4) hv::MovieReaderScale(reader, rows.data(), w * 4);
            hv::MovieReaderFetchAudio(reader, start + 10000000);
            hv::MovieReaderTakeAudio(reader, &sound);
            if (sound.size() > (1u << 24)) sound.clear();
        }
        hv::MovieReaderSeek(reader, 0);
    }
    hv::MovieReaderClose(reader);
    return 0;
}

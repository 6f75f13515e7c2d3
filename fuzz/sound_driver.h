// Runs one sound source over a file held in memory, as a channel runs it: open, read the whole data in the pieces a
// refill asks for, seek back, read again, close. A source that opens must describe a format the mixer can take or
// one the channel set-up refuses, and never read past what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/sound.h"

struct MemoryFile {
    const uint8_t* data;
    size_t size;
    size_t at;
};

inline MemoryFile* MemoryOf(hv::FileRecord* r) { return reinterpret_cast<MemoryFile*>(r->data); }

template <typename Open>
int RunSoundSource(const uint8_t* data, size_t size, Open open) {
    MemoryFile memory{data, size, 0};
    auto* c = new hv::SoundChannel{};
    c->file.data = reinterpret_cast<uint8_t*>(&memory);
    c->file.size = static_cast<uint32_t>(size);
    c->file.read = [](hv::FileRecord* r, void* to, size_t item, size_t count) -> size_t {
        MemoryFile* m = MemoryOf(r);
        if (item == 0) return 0;
        const size_t n = std::min(count, (m->size - m->at) / item);
        std::memcpy(to, m->data + m->at, n * item);
        m->at += n * item;
        return n;
    };
    c->file.seek = [](hv::FileRecord* r, long offset, int origin) -> int {
        MemoryFile* m = MemoryOf(r);
        const long base = origin == hv::kSeekStart ? 0 : origin == hv::kSeekCurrent ? long(m->at) : long(m->size);
        const long to = base + offset;
        if (to < 0 || size_t(to) > m->size) return -1;
        m->at = size_t(to);
        return 0;
    };
    c->file.tell = [](hv::FileRecord* r) -> long { return long(MemoryOf(r)->at); };
    c->file.close = [](hv::FileRecord*) -> int { return 0; };
    if (open(c)) {
        c->frameBytes = static_cast<uint32_t>(c->format.bitsPerSample) * c->format.channels / 8u;
        std::vector<uint8_t> piece(17600);
        for (int pass = 0; pass < 2; ++pass) {
            c->seek(c, c->dataStart);
            uint32_t total = 0;
            for (;;) {
                const int32_t got = c->read(c, piece.data(), static_cast<int32_t>(piece.size()));
                if (got < 0 || size_t(got) > piece.size()) __builtin_trap();
                if (got == 0) break;
                total += static_cast<uint32_t>(got);
                if (total > (1u << 26)) break;
            }
        }
        c->close(c);
    }
    delete c;
    return 0;
}

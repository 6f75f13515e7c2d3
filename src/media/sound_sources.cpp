// The two sources of a channel's PCM data: Ogg Vorbis through libvorbisfile, and PCM WAV read from the file. Both
// read the channel's file record, so a sound may stand in a resource archive or be a loose file.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "media/sound.h"

namespace hv {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr int32_t kOggReadStep = 4096;

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

size_t RecordRead(FileRecord* r, void* to, size_t bytes) { return r->read ? r->read(r, to, 1, bytes) : 0; }
long RecordTell(FileRecord* r) { return r->tell ? r->tell(r) : -1; }
int RecordSeek(FileRecord* r, long offset, int origin) { return r->seek ? r->seek(r, offset, origin) : -1; }

// The format chunk: at least the 16 bytes of the PCM format; a longer chunk (the extra-size word of an 18-byte chunk,
// the extensible layout of 40) is read as its first 16 bytes and the rest skipped.
int WavReadFmt(SoundChannel* c, uint32_t chunkSize) {
    std::memset(&c->format, 0, sizeof c->format);
    if (chunkSize < 16) return 0;
    uint8_t f[16];
    if (RecordRead(&c->file, f, 16) != 16) return 0;
    const uint16_t tag = Le16(f);
    if (tag == kFormatExtensible) {
        c->decoderKind = -2;
        return 0;
    }
    if (tag != kFormatPcm) return 0;
    c->format.formatTag = tag;
    c->format.channels = Le16(f + 2);
    c->format.samplesPerSec = Le32(f + 4);
    c->format.avgBytesPerSec = Le32(f + 8);
    c->format.blockAlign = Le16(f + 12);
    c->format.bitsPerSample = Le16(f + 14);
    c->format.extraSize = 0;
    c->decoderKind = 1;
    return 1;
}

int WavSeek(SoundChannel* c, uint32_t position) {
    RecordSeek(&c->file, static_cast<long>(position), kSeekStart);
    return 1;
}

int WavClose(SoundChannel*) { return 1; }

int32_t WavRead(SoundChannel* c, void* destination, int32_t bytes) {
    if (c->decoderKind != 1 || bytes <= 0) return 0;
    return static_cast<int32_t>(RecordRead(&c->file, destination, static_cast<size_t>(bytes)));
}

size_t OggReadCallback(void* to, size_t size, size_t count, void* source) {
    auto* r = static_cast<FileRecord*>(source);
    return r->read ? r->read(r, to, size, count) : 0;
}

int OggSeekCallback(void* source, ogg_int64_t offset, int whence) {
    return RecordSeek(static_cast<FileRecord*>(source), static_cast<long>(offset), whence);
}

int OggCloseCallback(void* source) {
    auto* r = static_cast<FileRecord*>(source);
    return r->close ? r->close(r) : 0;
}

long OggTellCallback(void* source) { return RecordTell(static_cast<FileRecord*>(source)); }

OggVorbis_File* OggOf(SoundChannel* c) { return static_cast<OggVorbis_File*>(c->decoderState); }

int OggSeek(SoundChannel* c, uint32_t position) {
    if (OggOf(c) && c->frameBytes) ov_pcm_seek(OggOf(c), position / c->frameBytes);
    return 1;
}

int OggClose(SoundChannel* c) {
    if (OggVorbis_File* vf = OggOf(c)) {
        ov_clear(vf);
        delete vf;
        c->decoderState = nullptr;
    }
    return 1;
}

int32_t OggRead(SoundChannel* c, void* destination, int32_t bytes) {
    OggVorbis_File* vf = OggOf(c);
    if (!vf || bytes <= 0) return 0;
    auto* out = static_cast<char*>(destination);
    int32_t done = 0;
    while (done < bytes) {
        int section = 0;
        const long got = ov_read(vf, out + done, std::min(bytes - done, kOggReadStep), 0, 2, 1, &section);
        if (got <= 0) break;  // the end of the stream, or an error: what came so far is all there is
        done += static_cast<int32_t>(got);
    }
    return done;
}

}  // namespace

int WavOpen(SoundChannel* c) {
    FileRecord* r = &c->file;
    uint8_t head[12];
    if (RecordSeek(r, 0, kSeekStart) != 0 || RecordRead(r, head, 12) != 12) return 0;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return 0;
    const uint64_t fileSize = r->size;
    bool haveFormat = false;
    uint64_t at = 12;
    // Chunks are walked by their sizes (a body of odd size is padded to even), so the text of a "LIST" chunk that
    // happens to hold "data" or "fmt " is never taken for a chunk.
    while (!EngineQuitting()) {
        uint8_t chunk[8];
        if (at + 8 > fileSize || RecordSeek(r, static_cast<long>(at), kSeekStart) != 0 || RecordRead(r, chunk, 8) != 8)
            return 0;
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!WavReadFmt(c, size)) return 0;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return 0;
            c->dataStart = static_cast<uint32_t>(at + 8);
            // A size beyond the end of the file is cut to what the file holds, in whole frames.
            const uint64_t held = std::min<uint64_t>(size, fileSize - (at + 8));
            const uint32_t block = std::max<uint32_t>(c->format.blockAlign, 1);
            c->dataSize = static_cast<uint32_t>(held - held % block);
            break;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    if (EngineQuitting()) return 0;
    c->seek = WavSeek;
    c->close = WavClose;
    c->read = WavRead;
    return 1;
}

int OggStreamOpen(SoundChannel* c) {
    FileRecord* r = &c->file;
    if (RecordSeek(r, 0, kSeekStart) != 0) return 0;
    // The stream state holds pointers into itself: it is opened where it stays and never copied.
    auto* vf = new OggVorbis_File;
    const ov_callbacks callbacks{OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};
    if (ov_open_callbacks(r, vf, nullptr, 0, callbacks) < 0) {
        delete vf;
        return 0;
    }
    const vorbis_info* info = ov_seekable(vf) ? ov_info(vf, -1) : nullptr;
    // Every link of a chained stream must share the first one's layout, as the buffer has one format.
    bool same = info && (info->channels == 1 || info->channels == 2);
    for (long i = 1; same && i < ov_streams(vf); ++i) {
        const vorbis_info* link = ov_info(vf, static_cast<int>(i));
        same = link && link->channels == info->channels && link->rate == info->rate;
    }
    const ogg_int64_t total = same ? ov_pcm_total(vf, -1) : -1;
    if (!same || total < 0 || info->rate <= 0 || total * info->channels * 2 > 0xFFFFFFFFll) {
        ov_clear(vf);
        delete vf;
        return 0;
    }
    std::memset(&c->format, 0, sizeof c->format);
    c->format.formatTag = kFormatPcm;
    c->format.channels = static_cast<uint16_t>(info->channels);
    c->format.samplesPerSec = static_cast<uint32_t>(info->rate);
    c->format.bitsPerSample = 16;
    c->format.blockAlign = static_cast<uint16_t>(info->channels * 2);
    c->format.avgBytesPerSec = c->format.samplesPerSec * c->format.blockAlign;
    c->dataSize = static_cast<uint32_t>(total * c->format.blockAlign);
    c->decoderKind = 1;
    c->dataStart = static_cast<uint32_t>(ov_pcm_tell(vf));
    c->decoderState = vf;
    c->seek = OggSeek;
    c->close = OggClose;
    c->read = OggRead;
    ov_pcm_seek(vf, 0);
    return 1;
}

}  // namespace hv

// Bounded little-endian byte writers and readers for the engine's fixed-size records (the node save record, the
// effects' saved progress). Neither ever touches a byte outside its buffer: a write or read that would pass the end
// fails, and once failed every later call does nothing, so a caller checks `ok` once at the end.
//
// Field forms: integers of 8, 16, 32 and 64 bits and IEEE doubles, least significant byte first; a "str" is the
// text's bytes without its NUL followed by four zero bytes; an "opt" is the 32-bit word 1 followed by its fields, or
// the word 0 alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hv {

struct RecordWriter {
    uint8_t* base = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ok = true;

    RecordWriter(uint8_t* buffer, size_t bytes) : base(buffer), size(bytes) {}

    void Bytes(const void* data, size_t n) {
        if (!ok || n > size - pos) {
            ok = false;
            return;
        }
        if (n) std::memcpy(base + pos, data, n);
        pos += n;
    }
    void Unsigned(uint64_t v, int bytes) {
        uint8_t b[8];
        for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        Bytes(b, static_cast<size_t>(bytes));
    }
    void U8(uint8_t v) { Unsigned(v, 1); }
    void I16(int16_t v) { Unsigned(static_cast<uint16_t>(v), 2); }
    void U16(uint16_t v) { Unsigned(v, 2); }
    void I32(int32_t v) { Unsigned(static_cast<uint32_t>(v), 4); }
    void U32(uint32_t v) { Unsigned(v, 4); }
    void U64(uint64_t v) { Unsigned(v, 8); }
    void F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U64(bits);
    }
    // n 32-bit words one after another (a little-endian host copies them whole).
    void I32s(const int32_t* v, size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            if (n > (size - pos) / 4) ok = false;
            Bytes(v, n * 4);
        } else {
            for (size_t i = 0; i < n; ++i) I32(v[i]);
        }
    }
    // The text up to its NUL or maxLength bytes, then four zero bytes.
    void Str(const char* text, size_t maxLength) {
        if (text) Bytes(text, strnlen(text, maxLength));
        static const uint8_t zeros[4] = {};
        Bytes(zeros, 4);
    }
    // The presence word of an opt; returns `present` so that `if (w.Opt(x)) { fields }` reads naturally.
    bool Opt(bool present) {
        I32(present ? 1 : 0);
        return present;
    }
};

struct RecordReader {
    const uint8_t* base = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ok = true;

    RecordReader(const uint8_t* buffer, size_t bytes) : base(buffer), size(bytes) {}

    bool Bytes(void* out, size_t n) {
        if (!ok || n > size - pos) {
            ok = false;
            if (out && n) std::memset(out, 0, n);
            return false;
        }
        if (out && n) std::memcpy(out, base + pos, n);
        pos += n;
        return true;
    }
    bool Skip(size_t n) { return Bytes(nullptr, n); }
    uint64_t Unsigned(int bytes) {
        uint8_t b[8] = {};
        if (!Bytes(b, static_cast<size_t>(bytes))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint64_t{b[i]} << (8 * i);
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Unsigned(1)); }
    int16_t I16() { return static_cast<int16_t>(static_cast<uint16_t>(Unsigned(2))); }
    uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
    int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4))); }
    uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
    uint64_t U64() { return Unsigned(8); }
    double F64() {
        const uint64_t bits = U64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    void I32s(int32_t* out, size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            if (n > (size - pos) / 4) ok = false;
            Bytes(out, n * 4);
        } else {
            for (size_t i = 0; i < n; ++i) out[i] = I32();
        }
    }
    // A str into out (capacity bytes, NUL-terminated). Fails (out emptied) when the text does not end with four zero
    // bytes inside the buffer or does not fit out.
    bool Str(char* out, size_t capacity) {
        if (out && capacity) out[0] = '\0';
        if (!ok) return false;
        const uint8_t* start = base + pos;
        const size_t left = size - pos;
        const void* nul = std::memchr(start, 0, left);
        if (!nul) return ok = false;
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
        if (length + 4 > left || !out || length >= capacity) return ok = false;
        for (size_t i = 1; i < 4; ++i)
            if (start[length + i] != 0) return ok = false;
        std::memcpy(out, start, length);
        out[length] = '\0';
        pos += length + 4;
        return true;
    }
    // A presence word that counts as present only when it is 1.
    bool Opt() { return I32() == 1 && ok; }
    // A presence word that must be 0 or 1; any other value fails the reader.
    bool StrictOpt() {
        const int32_t word = I32();
        if (word != 0 && word != 1) ok = false;
        return ok && word == 1;
    }
};

}  // namespace hv

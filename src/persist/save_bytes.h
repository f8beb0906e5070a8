// The byte encoding of save files and the persistent files: 32-bit
// little-endian signed integers and NUL-terminated strings, nothing between.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Appends to a buffer of a fixed capacity; overflow() reports when a write
// would reach it. The buffer holds exactly what was written once the writer
// is gone.
class ByteWriter {
public:
    ByteWriter(std::vector<uint8_t>& out, size_t capacity) : out_(out), capacity_(capacity), pos_(out.size()) {
        out_.reserve(std::max(capacity, out_.size()));
    }
    ~ByteWriter() { out_.resize(pos_); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void putInt(int32_t v) {
        if (!room(4)) return;
        const uint32_t u = static_cast<uint32_t>(v);
        uint8_t* p = out_.data() + pos_;
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        p[2] = static_cast<uint8_t>(u >> 16);
        p[3] = static_cast<uint8_t>(u >> 24);
        pos_ += 4;
    }
    void putString(const std::string& s) { putString(s.data(), s.size()); }
    void putString(const char* s) { putString(s, std::strlen(s)); }
    void putString(const char* s, size_t n) {
        // A string ends at its first NUL, as the reader sees it.
        const void* nul = std::memchr(s, 0, n);
        if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - s);
        if (!room(n + 1)) return;
        std::memcpy(out_.data() + pos_, s, n);
        out_[pos_ + n] = 0;
        pos_ += n + 1;
    }
    bool overflow() const { return overflow_; }

private:
    // The buffer grows in steps as it fills (a savepoint is taken at every
    // text line; filling the whole capacity first cost more than writing it).
    static constexpr size_t kStep = 16384;
    bool room(size_t n) {
        if (overflow_ || pos_ + n >= capacity_) {
            overflow_ = true;
            return false;
        }
        if (pos_ + n > out_.size()) out_.resize(std::min(capacity_, std::max(pos_ + n, out_.size() + kStep)));
        return true;
    }
    std::vector<uint8_t>& out_;
    size_t capacity_;
    size_t pos_;
    bool overflow_ = false;
};

// Reads from a byte range without ever passing its end. A field that cannot be
// read whole becomes 0 or the empty string and marks the reader short.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    int32_t getInt() {
        if (static_cast<size_t>(end_ - p_) < 4) {
            p_ = end_;
            short_ = true;
            return 0;
        }
        const uint32_t u = p_[0] | (uint32_t{p_[1]} << 8) | (uint32_t{p_[2]} << 16) | (uint32_t{p_[3]} << 24);
        p_ += 4;
        return static_cast<int32_t>(u);
    }
    // A string up to its NUL, kept to at most `limit` bytes (the rest is
    // passed over); one without its NUL runs to the end and marks the reader short.
    std::string getString(size_t limit = 255) {
        const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p_, 0, static_cast<size_t>(end_ - p_)));
        const uint8_t* stop = nul ? nul : end_;
        std::string s(reinterpret_cast<const char*>(p_), std::min(static_cast<size_t>(stop - p_), limit));
        if (!nul) short_ = true;
        p_ = nul ? nul + 1 : end_;
        return s;
    }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    bool atEnd() const { return p_ == end_; }
    // Some field ran past the end.
    bool ranShort() const { return short_; }
    const uint8_t* position() const { return p_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    bool short_ = false;
};

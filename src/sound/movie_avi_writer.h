// The recorder's file: an AVI of uncompressed 24-bit DIB frames, one video
// stream, with an idx1 index so that players can seek. Files stop short of
// 1 GB (the limit of an index without the OpenDML extension): a frame that
// would pass it is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class AviWriter {
public:
    static constexpr uint64_t kMaxFileSize = uint64_t{1} << 30;

    AviWriter() = default;
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;
    // Finishes the file as close() does.
    ~AviWriter() { close(); }

    // Creates the file (an open one is closed first) for frames of width x
    // height at `rate` frames per second; `length` is the frame count the
    // header announces until close() writes the real one. False when the file
    // cannot be created or the numbers make no AVI.
    bool open(std::FILE* file, int32_t width, int32_t height, int32_t rate, int32_t length);
    // Writes one key frame of frameBytes() bytes (bottom-up rows padded to 4
    // bytes) at position `frame`. Frames come in order; positions skipped are
    // empty frames (players repeat the one before). False for a position
    // already written, a file that would pass kMaxFileSize, or a failed write.
    bool writeFrame(int32_t frame, const uint8_t* bits);
    // Writes the index and the final sizes and closes the file. False when
    // that failed (or nothing was open).
    bool close();

    bool isOpen() const { return file_ != nullptr; }
    uint32_t frameBytes() const { return frameBytes_; }
    int32_t framesWritten() const { return static_cast<int32_t>(index_.size()); }

private:
    struct IndexEntry {
        uint32_t flags;
        uint32_t offset;   // from the "movi" fourcc
        uint32_t size;
    };
    bool put(const void* data, size_t size);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int32_t width_ = 0, height_ = 0, length_ = 0;
    uint32_t frameBytes_ = 0;
    uint64_t size_ = 0;          // bytes written so far
    uint64_t moviStart_ = 0;     // offset of the "movi" fourcc
    std::vector<IndexEntry> index_;
};

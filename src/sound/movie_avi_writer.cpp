/*
 * Writes a recording as an AVI file in one pass and corrects the header at the end. open() takes
 * over the FILE and writes the header with provisional sizes, writeFrame() appends chunks and
 * notes each in index_, and close() appends that index and patches the sizes and frame counts.
 * Everything but the patches goes through put(), which keeps size_ equal to the end of the file,
 * since the offsets are derived from it. One failed write marks the recording as failed until the
 * next open().
 */
#include "sound/movie_avi_writer.h"

#include <cstring>

namespace {

// The bytes that follow the header list's size field, 210 in all; this has to change along with
// the chunks open() writes.
constexpr uint32_t kHeaderListSize = 4 + (8 + 56) + (8 + 4 + (8 + 56) + (8 + 40) + (8 + 10));
// The offsets of the fields close() fills in.
constexpr long kRiffSize = 4;
// The avih data starts at 32 and its fifth field, the frame count, lies 16 bytes on, at 48.
constexpr long kTotalFrames = 12 + 8 + 4 + 8 + 16;
constexpr long kStreamLength = 12 + 8 + 4 + 8 + 56 + 8 + 4 + 8 + 32;
constexpr uint32_t kKeyFrame = 0x10;     // AVIIF_KEYFRAME
constexpr uint32_t kHasIndex = 0x10;     // AVIF_HASINDEX
constexpr uint32_t kTrustChunkType = 0x800;

void le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void fourcc(std::vector<uint8_t>& out, const char* cc) { out.insert(out.end(), cc, cc + 4); }

bool patch32(std::FILE* f, long at, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

}  // namespace

bool AviWriter::put(const void* data, size_t size) {
    if (failed_ || std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        return false;
    }
    size_ += size;
    return true;
}

// The file is owned from here on: refused numbers or a failed header write close it too.
bool AviWriter::open(std::FILE* file, int32_t width, int32_t height, int32_t rate, int32_t length) {
    close();
    if (!file) return false;
    if (width <= 0 || height <= 0 || rate <= 0 || length < 0) {
        std::fclose(file);
        return false;
    }
    file_ = file;
    // Frames go straight to the file: no copy through a stream buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    failed_ = false;
    width_ = width;
    height_ = height;
    length_ = length;
    // Rows are padded to 4 bytes: width 5 gives (120 + 31) / 32 * 4 = 16 in whole numbers. The
    // frame size is thus even, and its chunk needs no pad byte.
    frameBytes_ = static_cast<uint32_t>((width * 24 + 31) / 32 * 4) * static_cast<uint32_t>(height);
    size_ = 0;
    index_.clear();

    std::vector<uint8_t> h;
    fourcc(h, "RIFF");
    le32(h, 0);   // filled by close()
    fourcc(h, "AVI ");
    fourcc(h, "LIST");
    le32(h, kHeaderListSize);
    fourcc(h, "hdrl");
    // Main header.
    fourcc(h, "avih");
    le32(h, 56);
    le32(h, static_cast<uint32_t>(1000000 / rate));
    le32(h, static_cast<uint32_t>(uint64_t{frameBytes_} * static_cast<uint64_t>(rate)));
    le32(h, 0);
    le32(h, kHasIndex | kTrustChunkType);
    le32(h, static_cast<uint32_t>(length));
    le32(h, 0);
    le32(h, 1);
    le32(h, frameBytes_);
    le32(h, static_cast<uint32_t>(width));
    le32(h, static_cast<uint32_t>(height));
    for (int i = 0; i < 4; ++i) le32(h, 0);
    // The one stream.
    fourcc(h, "LIST");
    le32(h, 4 + (8 + 56) + (8 + 40) + (8 + 10));
    fourcc(h, "strl");
    fourcc(h, "strh");
    le32(h, 56);
    fourcc(h, "vids");
    fourcc(h, "DIB ");
    le32(h, 0);            // flags
    le16(h, 0);            // priority
    le16(h, 0);            // language
    le32(h, 0);            // initial frames
    le32(h, 1);            // scale
    le32(h, static_cast<uint32_t>(rate));
    le32(h, 0);            // start
    le32(h, static_cast<uint32_t>(length));
    le32(h, 0);            // suggested buffer size
    le32(h, 0xFFFFFFFFu);  // quality -1
    le32(h, 0);            // sample size
    le16(h, 0);
    le16(h, 0);
    le16(h, static_cast<uint16_t>(width));
    le16(h, static_cast<uint16_t>(height));
    // Stream format: the bitmap information header of the frames.
    fourcc(h, "strf");
    le32(h, 40);
    le32(h, 40);
    le32(h, static_cast<uint32_t>(width));
    le32(h, static_cast<uint32_t>(height));
    le16(h, 1);
    le16(h, 24);
    le32(h, 0);
    le32(h, frameBytes_);
    for (int i = 0; i < 4; ++i) le32(h, 0);
    // Stream name.
    fourcc(h, "strn");
    le32(h, 9);
    const char name[10] = "Video #1";
    h.insert(h.end(), name, name + 10);   // 9 bytes and the pad byte
    fourcc(h, "LIST");
    le32(h, 0);   // filled by close()
    // h begins at offset 0 of the file, so this is 238; the list's size field lies 4 bytes before
    // it, where close() patches it.
    moviStart_ = h.size();
    fourcc(h, "movi");
    if (!put(h.data(), h.size())) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool AviWriter::writeFrame(int32_t frame, const uint8_t* bits) {
    if (!file_ || failed_ || frame < framesWritten()) return false;
    // With only frame 0 written, frame 3 leaves a gap of 2, filled with empty chunks for 1 and 2.
    uint64_t gap = static_cast<uint64_t>(frame - framesWritten());
    // Each frame costs its chunk and its index entry; the index is written at the end.
    uint64_t after = size_ + gap * (8 + 16) + 8 + frameBytes_ + 16 + (index_.size() * 16) + 8;
    // Checked before the gap's buffer is allocated, so a huge frame number costs nothing. The
    // limit also keeps sizes and offsets within 32 bits.
    if (after > kMaxFileSize) return false;
    uint8_t head[8] = {'0', '0', 'd', 'b', 0, 0, 0, 0};
    if (gap > 0) {
        // Skipped positions: empty chunks, written in one go.
        std::vector<uint8_t> empty;
        empty.reserve(gap * 8);
        for (uint64_t i = 0; i < gap; ++i) {
            // size_ moves only at the put() below, so i * 8 accounts for the empty chunks before
            // this one.
            index_.push_back({0, static_cast<uint32_t>(size_ - moviStart_ + i * 8), 0});
            empty.insert(empty.end(), head, head + 8);
        }
        if (!put(empty.data(), empty.size())) return false;
    }
    std::memcpy(head + 4, &frameBytes_, 4);   // little-endian host
    // For a frame right after the header size_ is 242, which gives the offset 242 - 238 = 4.
    index_.push_back({kKeyFrame, static_cast<uint32_t>(size_ - moviStart_), frameBytes_});
    return put(head, 8) && put(bits, frameBytes_);
}

bool AviWriter::close() {
    if (!file_) return false;
    bool ok = !failed_;
    if (ok) {
        std::vector<uint8_t> idx;
        idx.reserve(8 + index_.size() * 16);
        fourcc(idx, "idx1");
        le32(idx, static_cast<uint32_t>(index_.size() * 16));
        for (const IndexEntry& e : index_) {
            fourcc(idx, "00db");
            le32(idx, e.flags);
            le32(idx, e.offset);
            le32(idx, e.size);
        }
        // Taken before the index is written, as the index lies outside this list. A single 16-byte
        // frame gives 28 here, and 290 - 8 = 282 for the RIFF size.
        uint64_t moviSize = size_ - moviStart_;
        ok = put(idx.data(), idx.size());
        // The announced length stays when fewer frames came: with 100 announced, 60 written gives
        // 100 and 120 written gives 120.
        uint32_t frames = static_cast<uint32_t>(std::max<int32_t>(framesWritten(), length_));
        ok = ok && patch32(file_, kRiffSize, static_cast<uint32_t>(size_ - 8)) &&
             patch32(file_, static_cast<long>(moviStart_) - 4, static_cast<uint32_t>(moviSize)) &&
             patch32(file_, kTotalFrames, frames) && patch32(file_, kStreamLength, frames);
    }
    // fclose() stands first in the condition so that the file is closed even after a failure.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

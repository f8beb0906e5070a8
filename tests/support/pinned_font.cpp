/*
 * Tells whether the machine's font and FreeType match those the golden text pictures rely on, and
 * cuts parts out of surfaces for comparison.
 */
#include "support/pinned_font.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "graphics/surface.h"
#include "platform/font/font.h"
#include "text/glyph.h"

namespace {

constexpr const char* kPinnedFontFile = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr uint64_t kPinnedFontSize = 16791251;
constexpr uint64_t kPinnedFontHash = 0xab5da04f9d6707fcull;   // FNV-1a 64
constexpr const char* kPinnedFreeType = "FreeType 2.12.1";

}  // namespace

const std::string& pinnedFontMismatch() {
    // The lambda runs once per process, so the large font file is read and hashed a single time
    // and later calls return the stored answer.
    static const std::string why = [] {
        font::FaceInfo face = font::faceInfo(createGlyphFont("", 26, 26, false, false).fontId);
        if (face.file != kPinnedFontFile || face.index != 1)
            return "the default face resolves to " + face.file + " #" + std::to_string(face.index);
        std::ifstream in(face.file, std::ios::binary);
        // Room for one extra byte makes a longer file show up as a size mismatch without reading
        // all of it.
        std::vector<char> bytes(kPinnedFontSize + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        uint64_t hash = 0xcbf29ce484222325ull;
        for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        if (bytes.size() != kPinnedFontSize || hash != kPinnedFontHash)
            return face.file + " is not the pinned fonts-wqy-zenhei 0.9.45 file";
        if (font::libraryVersion() != kPinnedFreeType) return font::libraryVersion() + " is not " + kPinnedFreeType;
        return std::string();
    }();
    return why;
}

plat::PictureView cropView(const Surface& s, int x, int y, int w, int h) {
    plat::PictureView v = s.view();
    // Rows are bottom-up, so the view starts at the crop's lowest row: with height 100, y 10 and h
    // 20, 70 rows are skipped. The stride stays that of the whole surface. The view borrows the
    // surface's pixels, and the rectangle must lie inside it, since nothing is clamped.
    v.bits += static_cast<size_t>(v.stride) * (s.height() - (y + h)) + 3 * x;
    v.width = w;
    v.height = h;
    return v;
}

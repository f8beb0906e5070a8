// The glyph renderer's caches: rendered coverage per font and cell size, and
// the scratch buffers of rendering and blending.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Above this many bytes of cached coverage the cache starts over.
constexpr size_t kCacheLimit = 16u << 20;
constexpr int kSlotPage = 256;   // cells per lead byte

// Rendered cells of one font at one cell size, indexed by the cell's two bytes.
struct CoverageSet {
    int fontId = -1;
    int width = 0, height = 0;
    bool bold = false, vertical = false, singleSize = false;
    // Offsets into pool by the cell's two bytes, one page per first byte made
    // on first use; -1 not yet rendered.
    std::unique_ptr<int32_t[]> pages[kSlotPage];
    std::vector<uint8_t> pool;
    // Per rendered cell, in the order of pool: each row as three bytes of 255
    // and then 255 - coverage three times per pixel (the blend's input), with
    // 16 bytes of slack at the end for vector reads.
    std::vector<uint8_t> expanded;
    size_t expandedRow() const { return 3 * static_cast<size_t>(width) + 3; }

    int32_t& slot(unsigned code, size_t& bytes) {
        std::unique_ptr<int32_t[]>& page = pages[code >> 8];
        if (!page) {
            page.reset(new int32_t[kSlotPage]);
            std::fill(page.get(), page.get() + kSlotPage, -1);
            bytes += kSlotPage * sizeof(int32_t);
        }
        return page[code & 255];
    }
};

// Per-row work buffers: 255 - coverage per channel (after three bytes of 255
// for the pixel left of the block), the colour times the coverage, and the
// coverage of the rows of a glyph run (each after a 0 for the pixel left of it).
struct RowBuffers {
    std::vector<uint8_t> inverse, ink, pattern, line;
    int32_t patternColour = -1;
    const uint8_t* e = nullptr;   // the expanded row in use
    // expandedRow: the cached expanded row of cov, or null to expand it here.
    void prepare(const uint8_t* cov, int width, int32_t colour, const uint8_t* expandedRow);
    // The buffers and the colour pattern of prepare, without a row.
    void preparePattern(int width, int32_t colour);
};

struct GlyphCache {
    std::vector<CoverageSet> sets;
    std::unordered_map<std::string, int> setByKey;
    std::vector<uint8_t> scratch;   // 3w x 3h white-on-black rendering
    size_t bytes = 0;
    // M[c][a] of the three channels for every coverage a, as B, G, R, 0
    // bytes, for the colour colourTableColour.
    uint32_t colourTable[256] = {};
    int32_t colourTableColour = -1;
    RowBuffers rows;

    void clearCoverage() {
        for (CoverageSet& s : sets) {
            for (auto& page : s.pages) page.reset();
            s.pool.clear();
            s.pool.shrink_to_fit();
            s.expanded.clear();
            s.expanded.shrink_to_fit();
        }
        bytes = 0;
    }
};


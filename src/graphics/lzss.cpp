#include "graphics/lzss.h"

#include <algorithm>
#include <array>

#include "graphics/bit_stream.h"

namespace {

constexpr int kWindowSize = 256;
constexpr int kFirstWrite = 239;
constexpr int kMinMatch = 2;
constexpr int kMaxMatch = 17;
constexpr int kLiteralBits = 9;
constexpr int kMatchBits = 13;


// Runs the decoder, handing each output byte to `put`, until the input ends
// or `limit` bytes were produced.
template <class Put>
void runLzss(const uint8_t* data, size_t storedSize, size_t limit, Put put) {
    std::array<uint8_t, kWindowSize> window{};
    std::fill(window.begin(), window.begin() + kFirstWrite, uint8_t(' '));
    unsigned w = kFirstWrite;
    MsbBitReader in(data, storedSize);
    size_t produced = 0;
    auto emit = [&](uint8_t c) {
        window[w] = c;
        w = (w + 1) & (kWindowSize - 1);
        put(c);
        ++produced;
    };
    unsigned flag, value, count;
    while (produced < limit && in.tryRead(1, flag)) {
        if (flag) {
            if (!in.tryRead(8, value)) break;
            emit(static_cast<uint8_t>(value));
        } else {
            if (!in.tryRead(8, value) || !in.tryRead(4, count)) break;
            for (unsigned j = 0; j < count + kMinMatch && produced < limit; ++j)
                emit(window[(value + j) & (kWindowSize - 1)]);
        }
    }
}

}  // namespace

size_t lzssMaxOutput(size_t storedSize) {
    return storedSize * 8 / kMatchBits * kMaxMatch + kMaxMatch;
}

std::vector<uint8_t> decodeLzss(const uint8_t* data, size_t storedSize, size_t unpackedSize,
                                size_t* decoded) {
    std::vector<uint8_t> out;
    const size_t reachable = lzssMaxOutput(storedSize);
    out.reserve(std::min(unpackedSize, reachable));
    runLzss(data, storedSize, unpackedSize, [&](uint8_t c) { out.push_back(c); });
    if (decoded) *decoded = out.size();
    if (unpackedSize <= reachable) out.resize(unpackedSize, 0);
    return out;
}

bool decodeLzss(const uint8_t* data, size_t storedSize, size_t unpackedSize, std::FILE* out) {
    std::vector<uint8_t> buffer;
    buffer.reserve(1 << 16);
    bool ok = true;
    auto flush = [&] {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
            ok = false;
        buffer.clear();
    };
    runLzss(data, storedSize, unpackedSize, [&](uint8_t c) {
        buffer.push_back(c);
        if (buffer.size() == (1 << 16)) flush();
    });
    flush();
    return ok;
}

// ---------------------------------------------------------------- encoder

namespace {


}  // namespace

// The window at output position i holds out[i - d] for d = 1..256, where the
// bytes before the start are the initial window (239 spaces right before the
// start, then positions 239..255, which are never referenced). A copy from
// window position p at output i reads distance d = (239 + i - p) mod 256
// (0 meaning 256), byte by byte, so a copy may overlap its own output.
std::vector<uint8_t> encodeLzss(const uint8_t* data, size_t size) {
    constexpr size_t kPad = kFirstWrite;
    // History: kPad spaces followed by the data.
    std::vector<uint8_t> h(kPad + size);
    std::fill(h.begin(), h.begin() + kPad, uint8_t(' '));
    std::copy(data, data + size, h.begin() + kPad);

    // Longest match (and its distance) at each position.
    std::vector<uint8_t> bestLen(size, 0);
    std::vector<uint16_t> bestDist(size, 0);
    // Chains over 2-byte keys: head[key] = last position, prev[pos] = earlier one.
    std::vector<int64_t> head(1 << 16, -1);
    std::vector<int64_t> prev(h.size(), -1);
    auto key = [&](size_t p) { return (size_t(h[p]) << 8) | h[p + 1]; };
    auto insert = [&](size_t p) {
        if (p + 1 >= h.size()) return;
        size_t k = key(p);
        prev[p] = head[k];
        head[k] = static_cast<int64_t>(p);
    };
    for (size_t p = 0; p < kPad; ++p) insert(p);
    for (size_t i = 0; i < size; ++i) {
        const size_t at = kPad + i;
        const size_t avail = std::min<size_t>(kMaxMatch, size - i);
        if (avail >= kMinMatch) {
            int best = 0;
            size_t bestD = 0;
            for (int64_t c = head[key(at)]; c >= 0; c = prev[c]) {
                const size_t d = at - static_cast<size_t>(c);
                if (d > static_cast<size_t>(kWindowSize)) break;
                int len = 0;
                while (static_cast<size_t>(len) < avail && h[c + len] == h[at + len]) ++len;
                if (len > best) {
                    best = len;
                    bestD = d;
                    if (static_cast<size_t>(best) == avail) break;
                }
            }
            if (best >= kMinMatch) {
                bestLen[i] = static_cast<uint8_t>(best);
                bestDist[i] = static_cast<uint16_t>(bestD);
            }
        }
        insert(at);
    }

    // Backward pass: fewest bits from each position to the end. A match of
    // length L at some distance implies matches of every shorter length there.
    std::vector<uint64_t> cost(size + 1, 0);
    std::vector<uint8_t> choice(size, 0);   // 0 literal, else match length
    for (size_t i = size; i-- > 0;) {
        cost[i] = cost[i + 1] + kLiteralBits;
        for (int len = kMinMatch; len <= bestLen[i]; ++len) {
            uint64_t c = cost[i + len] + kMatchBits;
            if (c < cost[i]) {
                cost[i] = c;
                choice[i] = static_cast<uint8_t>(len);
            }
        }
    }

    MsbBitWriter out;
    for (size_t i = 0; i < size;) {
        if (choice[i] == 0) {
            out.write(1, 1);
            out.write(data[i], 8);
            ++i;
        } else {
            const unsigned p = (kFirstWrite + i - bestDist[i]) & (kWindowSize - 1);
            out.write(0, 1);
            out.write(p, 8);
            out.write(choice[i] - kMinMatch, 4);
            i += choice[i];
        }
    }
    return out.take();
}

// LZSS and SPB coding: hand-made streams for the decoders' rules, and round
// trips through the encoders on random and structured data.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/lzss.h"
#include "graphics/spb.h"

namespace {

// Builds a bit stream most-significant bit first.
struct Bits {
    std::vector<uint8_t> bytes;
    int fill = 0;
    Bits& put(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (fill == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(0x80u >> fill);
            fill = (fill + 1) & 7;
        }
        return *this;
    }
};

std::vector<uint8_t> randomBytes(size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % alphabet);
    return v;
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// ---------------------------------------------------------------- LZSS

TEST(Lzss, BackReferenceToPositionZeroWithCountZeroGivesTwoSpaces) {
    Bits b;
    b.put(0, 1).put(0, 8).put(0, 4);
    EXPECT_EQ(decodeLzss(b.bytes.data(), b.bytes.size(), 2), bytesOf("  "));
}

TEST(Lzss, HandMadeStreams) {
    struct Case {
        const char* what;
        Bits stream;
        size_t unpacked;
        std::vector<uint8_t> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"literals", Bits().put(1, 1).put('O', 8).put(1, 1).put('k', 8), 2, bytesOf("Ok")});
    // A copy that overlaps the bytes it writes repeats them.
    cases.push_back({"overlapping copy", Bits().put(1, 1).put('a', 8).put(0, 1).put(239, 8).put(15, 4), 18,
                     std::vector<uint8_t>(18, 'a')});
    // Copies read the window modulo 256: positions 255, 0 give one unwritten
    // slot (zero) and a space.
    cases.push_back({"window wraps", Bits().put(0, 1).put(255, 8).put(0, 4), 2, {0, ' '}});
    // The output stops at the unpacked size, even inside a copy.
    cases.push_back({"unpacked size cuts a copy", Bits().put(0, 1).put(0, 8).put(15, 4), 5, bytesOf("     ")});
    // A stream shorter than the unpacked size leaves the tail zero.
    cases.push_back({"short stream", Bits().put(1, 1).put('x', 8), 3, {'x', 0, 0}});
    // A token cut off by the end of the input is dropped.
    cases.push_back({"partial token", Bits().put(1, 1).put('x', 8).put(1, 1).put(0x7, 3), 1, {'x'}});
    for (Case& c : cases) {
        EXPECT_EQ(decodeLzss(c.stream.bytes.data(), c.stream.bytes.size(), c.unpacked), c.expected) << c.what;
    }
}

TEST(Lzss, StoredSizeLimitsTheInput) {
    Bits b;
    b.put(1, 1).put('A', 8).put(1, 1).put('B', 8);
    EXPECT_EQ(decodeLzss(b.bytes.data(), 1, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(decodeLzss(b.bytes.data(), 2, 2), (std::vector<uint8_t>{'A', 0}));
    EXPECT_EQ(decodeLzss(b.bytes.data(), 3, 2), bytesOf("AB"));
}

TEST(Lzss, LyingUnpackedSizeIsNotAllocated) {
    Bits b;
    b.put(1, 1).put('z', 8);
    std::vector<uint8_t> out = decodeLzss(b.bytes.data(), b.bytes.size(), size_t(1) << 40);
    EXPECT_EQ(out, bytesOf("z"));
}

TEST(Lzss, RoundTrips) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    for (size_t n : {0, 1, 2, 3, 17, 18, 255, 256, 257, 5000}) inputs.push_back({"random " + std::to_string(n), randomBytes(n, 7 + n)});
    inputs.push_back({"small alphabet", randomBytes(20000, 3, 3)});
    inputs.push_back({"spaces", std::vector<uint8_t>(1000, ' ')});
    inputs.push_back({"zeros", std::vector<uint8_t>(1000, 0)});
    std::string text;
    for (int i = 0; i < 300; ++i) text += "The quick brown fox " + std::to_string(i % 17) + " jumps.\n";
    inputs.push_back({"text", bytesOf(text)});
    std::vector<uint8_t> far;   // repeats at exactly the window's reach
    auto block = randomBytes(256, 99);
    for (int i = 0; i < 8; ++i) far.insert(far.end(), block.begin(), block.end());
    inputs.push_back({"period 256", far});
    for (auto& [what, data] : inputs) {
        std::vector<uint8_t> packed = encodeLzss(data.data(), data.size());
        EXPECT_EQ(decodeLzss(packed.data(), packed.size(), data.size()), data) << what;
        EXPECT_LE(packed.size(), (data.size() * 9 + 7) / 8) << what;
    }
}

TEST(Lzss, EncoderFindsTheShortestParse) {
    // 170 spaces: ten 17-byte copies from the initial window, 130 bits.
    std::vector<uint8_t> spaces(170, ' ');
    EXPECT_EQ(encodeLzss(spaces.data(), spaces.size()).size(), 17u);
    // Bytes 0..255 twice: no pair repeats within the first pass, so 256
    // literals; then 15 copies of 17 at distance 256 and a final literal.
    std::vector<uint8_t> twice(512);
    for (size_t i = 0; i < twice.size(); ++i) twice[i] = static_cast<uint8_t>(i);
    const size_t bits = 256 * 9 + 15 * 13 + 9;
    EXPECT_EQ(encodeLzss(twice.data(), twice.size()).size(), (bits + 7) / 8);
}

TEST(Lzss, DecodesIntoAFile) {
    std::vector<uint8_t> data = randomBytes(70000, 11, 4);
    std::vector<uint8_t> packed = encodeLzss(data.data(), data.size());
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    ASSERT_TRUE(decodeLzss(packed.data(), packed.size(), data.size(), f));
    std::rewind(f);
    std::vector<uint8_t> back(data.size() + 1);
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), data.size());
    back.resize(data.size());
    EXPECT_EQ(back, data);
    std::fclose(f);
}

// ---------------------------------------------------------------- SPB

// A stream for a one-plane test: the same plane bits repeated for all three planes.
std::vector<uint8_t> spbStream(int w, int h, const std::function<void(Bits&)>& plane) {
    Bits b;
    b.put(w, 16).put(h, 16);
    for (int p = 0; p < 3; ++p) plane(b);
    return b.bytes;
}

TEST(Spb, TwoByTwoVisitsInSerpentineOrder) {
    Bits b;
    b.put(2, 16).put(2, 16);
    for (int p = 0; p < 3; ++p) {
        b.put(10 + p, 8).put(6, 3);   // first value, then one group of 8-bit values
        for (int k = 0; k < 4; ++k) b.put(20 + 10 * k + p, 8);   // 20, 30, 40 and a surplus value
    }
    SpbPicture pic;
    ASSERT_TRUE(decodeSpb(b.bytes.data(), b.bytes.size(), pic));
    ASSERT_EQ(pic.width, 2);
    ASSERT_EQ(pic.height, 2);
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int values[4] = {10, 20, 30, 40};
    for (int i = 0; i < 4; ++i)
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(pic.pixel(order[i][0], order[i][1])[p], values[i] + p) << "visit " << i << " plane " << p;
    // Rows are stored bottom-up: the top row is the last in memory.
    EXPECT_EQ(pic.bits[pic.stride + 0], 10);
    EXPECT_EQ(pic.stride, 8);
}

TEST(Spb, GroupCodes) {
    struct Case {
        const char* what;
        std::function<void(Bits&)> groups;   // after a first value of 200
        std::vector<int> expected;           // the next four pixels
    };
    std::vector<Case> cases = {
        {"code 0 repeats", [](Bits& b) { b.put(0, 3); }, {200, 200, 200, 200}},
        {"code 1: odd adds, even subtracts",
         [](Bits& b) { b.put(1, 3).put(5, 3).put(4, 3).put(0, 3).put(7, 3); }, {203, 201, 201, 205}},
        {"code 7 then 0: one bit",
         [](Bits& b) { b.put(7, 3).put(0, 1).put(1, 1).put(0, 1).put(1, 1).put(1, 1); }, {201, 201, 202, 203}},
        {"code 7 then 1: two bits",
         [](Bits& b) { b.put(7, 3).put(1, 1).put(2, 2).put(3, 2).put(1, 2).put(0, 2); }, {199, 201, 202, 202}},
        {"code 6: values replace",
         [](Bits& b) { b.put(6, 3).put(7, 8).put(0, 8).put(255, 8).put(9, 8); }, {7, 0, 255, 9}},
        {"code 5: seven bits",
         [](Bits& b) { b.put(5, 3).put(127, 7).put(126, 7).put(0, 7).put(1, 7); }, {8, 201, 201, 202}},
    };
    for (Case& c : cases) {
        auto data = spbStream(5, 1, [&](Bits& b) { b.put(200, 8); c.groups(b); });
        SpbPicture pic;
        ASSERT_TRUE(decodeSpb(data.data(), data.size(), pic)) << c.what;
        for (int x = 0; x < 4; ++x)
            for (int p = 0; p < 3; ++p) EXPECT_EQ(pic.pixel(x + 1, 0)[p], c.expected[x]) << c.what << " x=" << x + 1;
    }
}

TEST(Spb, PlanesAreBlueGreenRedWithoutAlignment) {
    Bits b;
    b.put(1, 16).put(1, 16).put(0x11, 8).put(0x22, 8).put(0x33, 8);
    SpbPicture pic;
    ASSERT_TRUE(decodeSpb(b.bytes.data(), b.bytes.size(), pic));
    EXPECT_EQ(pic.pixel(0, 0)[0], 0x11);
    EXPECT_EQ(pic.pixel(0, 0)[1], 0x22);
    EXPECT_EQ(pic.pixel(0, 0)[2], 0x33);
    // A 2x1 picture: each plane takes 8 + 3 bits, planes back to back.
    Bits c;
    c.put(2, 16).put(1, 16);
    for (int p = 0; p < 3; ++p) c.put(50 * p, 8).put(0, 3);
    ASSERT_TRUE(decodeSpb(c.bytes.data(), c.bytes.size(), pic));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(pic.pixel(1, 0)[p], 50 * p);
}

TEST(Spb, BadStreamsFail) {
    SpbPicture pic;
    Bits zero;
    zero.put(0, 16).put(5, 16).put(0, 32);
    EXPECT_FALSE(decodeSpb(zero.bytes.data(), zero.bytes.size(), pic));
    // A size that would need gigabytes, with a few bytes of data.
    Bits huge;
    huge.put(65535, 16).put(65535, 16).put(0, 32).put(0, 32);
    EXPECT_FALSE(decodeSpb(huge.bytes.data(), huge.bytes.size(), pic));
    EXPECT_TRUE(pic.bits.empty());
    // Truncated before the last real pixel of the red plane.
    SpbPicture src;
    src.create(9, 7);
    auto noise = randomBytes(src.bits.size(), 1);
    src.bits = noise;
    auto data = encodeSpb(src);
    EXPECT_FALSE(decodeSpb(data.data(), data.size() / 2, pic));
    EXPECT_FALSE(decodeSpb(data.data(), 3, pic));
}

TEST(Spb, MissingSurplusBitsOfTheLastGroupAreTolerated) {
    // 2x1: the red plane's group has one real and three surplus 8-bit values.
    Bits b;
    b.put(2, 16).put(1, 16);
    for (int p = 0; p < 2; ++p) b.put(1, 8).put(0, 3);
    b.put(1, 8).put(6, 3).put(77, 8);
    SpbPicture pic;
    ASSERT_TRUE(decodeSpb(b.bytes.data(), b.bytes.size(), pic));
    EXPECT_EQ(pic.pixel(1, 0)[2], 77);
}

SpbPicture makePicture(int w, int h, const std::function<void(int, int, uint8_t*)>& colour) {
    SpbPicture p;
    p.create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) colour(x, y, p.pixel(x, y));
    return p;
}

TEST(Spb, RoundTrips) {
    std::mt19937 rng(42);
    std::vector<std::pair<std::string, SpbPicture>> pics;
    for (auto [w, h] : {std::pair{1, 1}, {1, 6}, {6, 1}, {3, 7}, {5, 5}, {64, 48}, {33, 17}})
        pics.push_back({"noise " + std::to_string(w) + "x" + std::to_string(h),
                        makePicture(w, h, [&](int, int, uint8_t* px) { for (int i = 0; i < 3; ++i) px[i] = rng() & 255; })});
    pics.push_back({"gradient", makePicture(200, 120, [](int x, int y, uint8_t* px) {
                        px[0] = x & 255; px[1] = (x + y) & 255; px[2] = (y * 3) & 255; })});
    pics.push_back({"small steps", makePicture(50, 40, [&](int, int, uint8_t* px) {
                        for (int i = 0; i < 3; ++i) px[i] = 120 + rng() % 5; })});
    pics.push_back({"wrap-around", makePicture(40, 3, [](int x, int, uint8_t* px) {
                        px[0] = (x & 1) ? 0 : 255; px[1] = (x & 1) ? 1 : 254; px[2] = 128; })});
    for (auto& [what, src] : pics) {
        auto data = encodeSpb(src);
        SpbPicture back;
        ASSERT_TRUE(decodeSpb(data.data(), data.size(), back)) << what;
        EXPECT_EQ(back.width, src.width);
        EXPECT_EQ(back.height, src.height);
        EXPECT_EQ(back.bits, src.bits) << what;
    }
}

TEST(Spb, EncoderUsesTheShortestCodes) {
    // One colour: every group is a 3-bit code 0.
    auto flat = makePicture(100, 100, [](int, int, uint8_t* px) { px[0] = 1; px[1] = 2; px[2] = 3; });
    const size_t groups = (100 * 100 - 1 + 3) / 4;
    EXPECT_EQ(encodeSpb(flat).size(), (32 + 3 * (8 + 3 * groups) + 7) / 8);
    // Steps of +1: one-bit values (3 + 1 + 4 bits a group).
    auto ramp = makePicture(9, 1, [](int x, int, uint8_t* px) { px[0] = px[1] = px[2] = static_cast<uint8_t>(x); });
    EXPECT_EQ(encodeSpb(ramp).size(), (32 + 3 * (8 + 2 * 8) + 7) / 8);
    // A step of -1 needs two bits; a step of 65 needs eight (absolute values).
    auto down = makePicture(5, 1, [](int x, int, uint8_t* px) { px[0] = px[1] = px[2] = static_cast<uint8_t>(9 - x); });
    EXPECT_EQ(encodeSpb(down).size(), (32 + 3 * (8 + 4 + 8) + 7) / 8);
    auto jump = makePicture(2, 1, [](int x, int, uint8_t* px) { px[0] = px[1] = px[2] = static_cast<uint8_t>(x * 65); });
    EXPECT_EQ(encodeSpb(jump).size(), (32 + 3 * (8 + 3 + 32) + 7) / 8);
}

TEST(Spb, RandomInputNeverOverrunsOrOverallocates) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        auto data = randomBytes(1 + seed % 97, seed);
        SpbPicture pic;
        if (decodeSpb(data.data(), data.size(), pic)) {
            EXPECT_EQ(pic.bits.size(), static_cast<size_t>(pic.stride) * pic.height);
            EXPECT_LE(static_cast<size_t>(pic.width) * pic.height, data.size() * 8 / 3 * 4 / 3);
        }
        std::vector<uint8_t> out = decodeLzss(data.data(), data.size(), 100000);
        EXPECT_LE(out.size(), 100000u);
    }
}

// ---------------------------------------------------------------- BMP

TEST(SpbBmp, PictureToBmpAndBack) {
    std::mt19937 rng(3);
    auto src = makePicture(7, 5, [&](int, int, uint8_t* px) { for (int i = 0; i < 3; ++i) px[i] = rng() & 255; });
    auto bmp = pictureToBmp(src);
    EXPECT_EQ(bmp.size(), 54u + 5 * 24);
    SpbPicture back;
    std::string error;
    int bpp = 0;
    ASSERT_TRUE(bmpToPicture(bmp.data(), bmp.size(), back, error, &bpp)) << error;
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(back.bits, src.bits);
}

TEST(SpbBmp, PaletteAndTopDownFiles) {
    // 3x2, 8 bits, two palette colours, stored top-down (negative height).
    std::vector<uint8_t> f = {'B', 'M'};
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { f.push_back(v & 255); f.push_back(v >> 8); };
    put32(0); put32(0); put32(54 + 8);
    put32(40); put32(3); put32(static_cast<uint32_t>(-2)); put16(1); put16(8);
    put32(0); put32(0); put32(0); put32(0); put32(2); put32(0);
    for (uint8_t c : {10, 20, 30, 0, 40, 50, 60, 0}) f.push_back(c);
    for (uint8_t c : {0, 1, 0, 0, 1, 1, 0, 0}) f.push_back(c);   // rows padded to 4 bytes
    SpbPicture pic;
    std::string error;
    int bpp = 0;
    ASSERT_TRUE(bmpToPicture(f.data(), f.size(), pic, error, &bpp)) << error;
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(pic.pixel(1, 0)[0], 40);   // top row, middle: colour 1
    EXPECT_EQ(pic.pixel(0, 0)[2], 30);
    EXPECT_EQ(pic.pixel(0, 1)[1], 50);   // bottom row, left: colour 1
    f.resize(f.size() - 3);
    EXPECT_FALSE(bmpToPicture(f.data(), f.size(), pic, error));
}

}  // namespace

// Shared by the image loading tests: a fresh headless game folder per test
// and writers for picture fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/archive.h"
#include "graphics/bmp.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "platform/codec/jpeg_decode.h"
#include "platform/codec/png_decode.h"
#include "platform/platform.h"
#include "support/script_support.h"
#include "surface_testing.h"

namespace imagetest {

using Rgba = std::array<uint8_t, 4>;

class ImageTest : public ScriptTest {
protected:
    std::string folder;
    std::filesystem::path previousFolder;

    void SetUp() override {
        ScriptTest::SetUp();
        previousFolder = std::filesystem::current_path();
        char pattern[] = "/tmp/orvane-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        plat::Options options;
        options.headless = true;
        options.gameDir = folder;
        std::string error;
        ASSERT_TRUE(plat::init(options, error)) << error;
    }
    void TearDown() override {
        plat::quit();
        std::filesystem::current_path(previousFolder);
        std::filesystem::remove_all(folder);
    }

    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::path path = std::filesystem::path(folder) / name;
        std::filesystem::create_directories(path.parent_path());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        plat::invalidateFileCache();
    }
    void removeFile(const std::string& name) {
        std::filesystem::remove(std::filesystem::path(folder) / name);
        plat::invalidateFileCache();
    }
};

// A 24-bit picture with pixels f(x, y).
inline std::vector<uint8_t> bmp24(int w, int h, const std::function<Bgr(int, int)>& f) {
    Surface s;
    make24(s, w, h, f);
    return writeBmp(s);
}

// Distinct colours per pixel, so that any misplaced pixel shows.
inline Bgr pattern(int x, int y) {
    return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 11 + 3), static_cast<uint8_t>(x ^ y)};
}

// A PNG file image with RGBA pixels f(x, y).
inline std::vector<uint8_t> pngRgba(int w, int h, const std::function<Rgba(int, int)>& f) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba c = f(x, y);
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    std::string path = plat::tempFolder() + "fixture.png";
    EXPECT_TRUE(codec::pngWriteRgba(path, w, h, rgba.data()));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plat::readWholeFile(path, bytes));
    std::remove(path.c_str());
    return bytes;
}

// A JPEG file image of f(x, y) at the best quality.
inline std::vector<uint8_t> jpeg(int w, int h, const std::function<Bgr(int, int)>& f) {
    Surface s;
    make24(s, w, h, f);
    return codec::jpegEncode(s.dib.bits, w, h, s.dib.stride(), 100);
}

// Loads a specification into a fresh picture held by the caller.
inline void load(Picture& s, const std::string& spec) { Picture::load(s, spec); }

}  // namespace imagetest

using namespace imagetest;

// A fresh game folder on the headless backend, with archives built by the
// archive tool's library code.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dll_cache.h"
#include "core/engine_state.h"
#include "graphics/archive.h"
#include "graphics/graphics_state.h"
#include "graphics/spb.h"
#include "platform/platform.h"
#include "support/script_support.h"

// Builds a throwaway game folder for each test and starts the platform headless on it, so tests
// can place files there and read them through the engine. SetUp makes the folder before plat::init
// is given it, and TearDown quits the platform before deleting it. The static helpers turn
// strings, patterns and packed members into byte vectors that write() can put in the folder.
class ArchiveTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        std::random_device seed;
        // create_directory returns false for a folder that exists already, so a clash of random
        // names fails the test instead of reusing old files.
        game_ = (std::filesystem::temp_directory_path() / ("orvane-archive-test-" + std::to_string(seed()))).string();
        ASSERT_TRUE(std::filesystem::create_directory(game_));
        plat::Options o;
        o.headless = true;
        o.gameDir = game_;
        std::string err;
        ASSERT_TRUE(plat::init(o, err)) << err;
    }
    void TearDown() override {
        plat::quit();
        std::error_code ec;
        // Leaves the game folder in case it is the working directory; the error_code overloads
        // keep a failed cleanup from throwing.
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(game_, ec);
    }

    // Writes a file of the game folder ('/' separated), making its folders.
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = std::filesystem::path(game_) / name;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // The file was written with stdio, not through plat, so cached file information could be
        // out of date.
        plat::invalidateFileCache();
    }

    static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    static std::vector<uint8_t> readAll(const std::string& path) {
        std::vector<uint8_t> out;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        }
        return out;
    }
    static ArchiveMember member(const std::string& name, const std::vector<uint8_t>& data,
                                PackMethod method = PackMethod::Stored) {
        ArchiveMember m;
        std::string error;
        EXPECT_TRUE(packOvaMember(name, data, method, m, error)) << error;
        return m;
    }
    // A 24-bit BMP file with a recognisable pattern.
    static std::vector<uint8_t> bmpFile(int w, int h) {
        SpbPicture p;
        p.create(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* px = p.pixel(x, y);
                // The casts wrap modulo 256: x = 37 gives 259, stored as 3.
                px[0] = static_cast<uint8_t>(x * 7);
                px[1] = static_cast<uint8_t>(y * 5);
                px[2] = static_cast<uint8_t>(x + y);
            }
        return pictureToBmp(p);
    }

    std::string game_;
};

/*
 * Compares a picture with a stored PNG pixel by pixel, or rewrites the PNG when the environment
 * asks for it. The name is resolved to a path first, then either the update branch returns early
 * or size and pixels are checked in that order. Failures after that point go through one lambda
 * that also saves the actual picture beside the golden; a success deletes that leftover.
 */
#include "support/golden.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "graphics/surface.h"
#include "platform/common/png_file.h"

namespace {

// Only the exact value "1" switches to writing; "0", "yes" or an empty value still compares.
bool updating() {
    const char* v = std::getenv("ORVANE_UPDATE_GOLDEN");
    return v && std::strcmp(v, "1") == 0;
}

// Only the last extension is replaced: a.b.png gives a.b.actual.png in the same folder.
std::string actualPath(const std::string& path) {
    std::filesystem::path p(path);
    return (p.parent_path() / (p.stem().string() + ".actual.png")).string();
}

std::string rgb(const uint8_t* p) {
    std::ostringstream s;
    s << "(" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]) << ")";
    return s.str();
}

}  // namespace

std::string goldenPath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return std::string(ORVANE_TESTDATA_DIR) + "/golden/" + name;
}

::testing::AssertionResult matchesGolden(const plat::PictureView& picture, const std::string& name) {
    const std::string path = goldenPath(name);
    if (!picture.bits || picture.width <= 0 || picture.height <= 0)
        return ::testing::AssertionFailure() << "no 24-bit picture to compare with " << path;
    // The error code is not examined here: if the folder cannot be made, the save or load that
    // follows reports it.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (updating()) {
        if (!plat::savePng(path, picture))
            return ::testing::AssertionFailure() << "cannot write golden " << path;
        std::filesystem::remove(actualPath(path), ec);
        return ::testing::AssertionSuccess() << "golden written: " << path;
    }
    auto fail = [&](const std::string& what) {
        const std::string actual = actualPath(path);
        bool written = plat::savePng(actual, picture);
        return ::testing::AssertionFailure()
               << what << "\n  golden: " << path << "\n  actual: "
               << (written ? actual : "(could not be written)")
               << "\n  (ORVANE_UPDATE_GOLDEN=1 rewrites the golden)";
    };
    plat::PngPicture golden;
    if (!plat::loadPng(path, golden, false)) return fail("golden picture missing or unreadable");
    // Sizes must match before the pixel loop, which walks both pictures with one width and height.
    if (golden.width != picture.width || golden.height != picture.height) {
        std::ostringstream s;
        s << "size differs: expected " << golden.width << "x" << golden.height << ", actual "
          << picture.width << "x" << picture.height;
        return fail(s.str());
    }
    long differing = 0;
    int firstX = -1, firstY = -1;
    uint8_t expected[3] = {}, actual[3] = {};
    for (int y = 0; y < picture.height; ++y) {
        // The picture's rows are stored bottom-up and the golden's top-down: with height 4, row 0
        // from the top is stored row 3. The picture steps by its stride, while golden rows are
        // packed at three bytes per pixel.
        const uint8_t* a = picture.bits + static_cast<size_t>(picture.stride) * (picture.height - 1 - y);
        const uint8_t* g = golden.pixels.data() + static_cast<size_t>(golden.width) * 3 * y;
        for (int x = 0; x < picture.width; ++x, a += 3, g += 3) {
            // The picture holds blue, green, red and the golden red, green, blue, hence the
            // crossed indices.
            if (a[2] == g[0] && a[1] == g[1] && a[0] == g[2]) continue;
            // The old count is zero only at the first mismatch, so its position and colours are
            // kept while counting goes on.
            if (differing++ == 0) {
                firstX = x, firstY = y;
                std::memcpy(expected, g, 3);
                actual[0] = a[2], actual[1] = a[1], actual[2] = a[0];
            }
        }
    }
    if (differing == 0) {
        std::filesystem::remove(actualPath(path), ec);
        return ::testing::AssertionSuccess();
    }
    std::ostringstream s;
    s << differing << " pixel(s) differ; first at (" << firstX << ", " << firstY << "): expected RGB "
      << rgb(expected) << ", actual RGB " << rgb(actual);
    return fail(s.str());
}

::testing::AssertionResult matchesGolden(const Surface& surface, const std::string& name) {
    return matchesGolden(surface.view(), name);
}

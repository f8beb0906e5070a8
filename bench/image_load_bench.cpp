// Speed of Picture::load on a 1280 x 720 picture: a PNG and a JPEG from the
// game folder, an SPB-coded and an LZSS-coded BMP entry of an OVA archive,
// each next to the bare decode of the same bytes (the library's own decode
// for PNG and JPEG, the stream decoder alone for SPB and LZSS).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <memory>

#include "app/engine.h"
#include "bench_timing.h"
#include "graphics/archive.h"
#include "graphics/bmp.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/lzss.h"
#include "graphics/spb.h"
#include "platform/codec/jpeg_decode.h"
#include "platform/codec/png_decode.h"
#include "platform/common/png_file.h"
#include "platform/platform.h"

namespace {

using bench::timeIt;

// Writes one generated picture to a temporary game folder in four codings, then times loading each
// by name against decoding the same bytes already held in memory. The ratio therefore shows what
// the load adds to the decoder. The order in main matters: the platform is initialised on the
// folder, the files are written, the file cache is dropped and the archives are opened before the
// first load.
constexpr int W = 1280, H = 720;

std::vector<uint8_t> readFile(const std::string& name) {
    std::vector<uint8_t> bytes;
    plat::readWholeFile(name, bytes);
    return bytes;
}

void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void report(const char* what, double load, double bare) {
    std::printf("%-22s load %8.3f ms   bare decode %8.3f ms   ratio %.2f\n", what, load, bare, load / bare);
}

}  // namespace

int main() {
    auto engine = std::make_unique<Engine>();
    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    // mkdtemp replaces the X's in the array itself, so the template must be writable and the
    // folder name is copied only afterwards.
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    plat::Options options;
    options.headless = true;
    options.gameDir = folder;
    std::string error;
    if (!plat::init(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // A photograph-like picture: smooth gradients with a little noise.
    std::mt19937 rng(7);
    Surface picture;
    picture.create(W, H, 24);
    std::vector<uint8_t> rgba(static_cast<size_t>(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = picture.row(y) + x * 3;
            p[0] = static_cast<uint8_t>(x / 5 + rng() % 8);
            p[1] = static_cast<uint8_t>(y / 3 + rng() % 8);
            p[2] = static_cast<uint8_t>((x + y) / 8 + rng() % 8);
            uint8_t* q = rgba.data() + (static_cast<size_t>(y) * W + x) * 4;
            // The surface stores blue first and the PNG writer takes red first, so bytes 0 and 2
            // swap places and both files get the same colours. Alpha 255 makes the PNG opaque.
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
        }
    codec::pngWriteRgba("pic.png", W, H, rgba.data());
    writeFile("pic.jpg", codec::jpegEncode(picture.dib.bits, W, H, picture.dib.stride(), 90));
    const std::vector<uint8_t> bmp = writeBmp(picture);
    ArchiveMember spb, lzss;
    packOvaMember("s.bmp", bmp, PackMethod::Spb, spb, error);
    packOvaMember("l.bmp", bmp, PackMethod::Lzss, lzss, error);
    writeFile("arc.ova", buildOva({spb, lzss}, 0));
    // The files appeared after plat::init, so anything cached about the folder before then is
    // dropped ahead of the first lookup by name.
    plat::invalidateFileCache();
    graphicsProcess().archives.ovaInUse = true;
    openArchives();

    Picture s;
    auto loadFresh = [&](const char* imageName) {
        // The closure outlives this call, so it takes imageName by value; the pointer stays valid
        // because the callers pass string literals. Resetting s makes each turn start from an
        // empty picture, and that reset is inside the timed part.
        return [&s, imageName] {
            s.reset();
            Picture::load(s, imageName);
        };
    };
    const std::vector<uint8_t> png = readFile("pic.png"), jpg = readFile("pic.jpg");
    report("PNG 1280x720", timeIt(loadFresh(":c;pic.png")), timeIt([&] {
        plat::PngPicture out;
        plat::loadPngMemory(png.data(), png.size(), out, true);
    }));
    // Allocated once outside the timing, unlike the output of the PNG, SPB and LZSS decodes, which
    // is built and freed within each timed call.
    std::vector<uint8_t> pixels(static_cast<size_t>(picture.dib.imageSize));
    report("JPEG 1280x720", timeIt(loadFresh(":c;pic.jpg")), timeIt([&] {
        codec::jpegLoad(jpg.data(), jpg.size(), pixels.data(), picture.dib.stride());
    }));
    report("SPB entry 1280x720", timeIt(loadFresh(":c;s.bmp")), timeIt([&] {
        SpbPicture out;
        decodeSpb(spb.data.data(), spb.data.size(), out);
    }));
    report("LZSS BMP entry", timeIt(loadFresh(":c;l.bmp")), timeIt([&] {
        std::vector<uint8_t> out = decodeLzss(lzss.data.data(), lzss.data.size(), lzss.unpackedSize);
    }));
    std::printf("(stored sizes: PNG %zu, JPEG %zu, SPB %zu, LZSS %zu, BMP %zu bytes)\n", png.size(),
                jpg.size(), spb.data.size(), lzss.data.size(), bmp.size());
    plat::quit();
    std::filesystem::remove_all(folder);
    return 0;
}

// Picture tools for authors: alpha pictures from black and white renderings,
// cutting and chaining BMP files, the neighbour-difference statistics of a
// picture, and GIF or JPEG pictures into the background.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/bmp.h"
#include "graphics/drawing.h"
#include "graphics/graphics_state.h"
#include "graphics/screen.h"
#include "platform/codec/gif_decode.h"
#include "platform/codec/jpeg_decode.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"

namespace {

// A 24-bit copy of a live picture of any drawable depth.
bool to24(Surface& out, const Surface& in) {
    // A picture that failed to load is not live and ends here, which lets callers use this as
    // their load check too.
    if (!in.live() || !out.create(in.width(), in.height(), 24)) return false;
    out.blitFrom(0, 0, in.width(), in.height(), &in, 0, 0);
    return true;
}

// A BMP file in the game folder read as a 24-bit picture.
bool readBmpFile(const std::string& name, Surface& out) {
    std::vector<uint8_t> bytes;
    Surface read;
    // The chain stops at the first failure. The file is decoded at its own depth first and then
    // copied, so callers can count on three bytes per pixel.
    return plat::readWholeFile(name, bytes) && readBmp(read, bytes.data(), bytes.size()) && to24(out, read);
}

// Writes the picture under a game-folder name, making the folder `folder`
// when it is missing.
bool saveInFolder(const Surface& picture, const std::string& name, const std::string& folder = {}) {
    // Checked first, so a refused name neither writes a file nor makes a folder.
    if (!writableName(name)) return false;
    if (picture.saveBmp(name)) return true;
    // The folder is made only after a save has failed and no such folder is found. With the folder
    // present, the failure has another cause and a second try is pointless.
    if (folder.empty() || !plat::findFile(folder).empty()) return false;
    std::error_code ignored;
    // The error code form keeps a failure from throwing; it then shows as the second save failing.
    std::filesystem::create_directory(folder, ignored);
    // File lookups are cached, so the cache is dropped once the folder has been made, or later
    // lookups could still miss it.
    plat::invalidateFileCache();
    return picture.saveBmp(name);
}

// ------------------------------------------------------------ bw2a

bool samePixel(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Turns W into the mask of B over W: 0 where both agree, else the mean
// brightness gained on white (limited to 0..255).
void makeMask(const Surface& black, Surface& white) {
    // Both pictures must be 24-bit and equal in size, which buildAlpha makes sure of before
    // calling.
    for (int y = 0; y < black.height(); ++y) {
        const uint8_t* b = black.row(y);
        uint8_t* w = white.row(y);
        for (int x = 0; x < black.width(); ++x, b += 3, w += 3) {
            int m = 0;
            // Black (0,0,0) against white (255,255,255) gives 765 / 3 = 255, fully clear.
            // (60,90,120) against white gives (765 - 270) / 3 = 165. A pixel darker on white than
            // on black would go negative and is held at 0.
            if (!samePixel(b, w)) m = std::clamp((w[0] + w[1] + w[2] - b[0] - b[1] - b[2]) / 3, 0, 255);
            w[0] = w[1] = w[2] = static_cast<uint8_t>(m);
        }
    }
}

// Reads only the first byte of each pixel, which is enough because makeMask writes the same value
// to all three.
bool clearColumn(const Surface& mask, int x) {
    for (int y = 0; y < mask.height(); ++y)
        if (mask.row(y)[x * 3] != 255) return false;
    return true;
}

bool clearRow(const Surface& mask, int y) {
    const uint8_t* p = mask.row(y);
    for (int x = 0; x < mask.width(); ++x)
        if (p[x * 3] != 255) return false;
    return true;
}

// Builds the ALPHA picture of `blackName` (and `whiteName`, or a white
// picture when empty) and writes it to `outName`; trimmed: clear columns
// taken off both sides at once and clear rows off the top.
void buildAlpha(const std::string& blackName, const std::string& whiteName, const std::string& outName,
                bool trim) {
    Surface black, white;
    if (!readBmpFile(blackName, black)) return;
    if (whiteName.empty()) {
        // Without a second file the mask comes from the first picture alone: the darker a pixel,
        // the clearer it becomes, and a pure white pixel gets 0.
        white.create(black.width(), black.height(), 24);
        white.fillRect(0, 0, black.width(), black.height(), 0xFFFFFF);
    } else if (!readBmpFile(whiteName, white) || white.width() != black.width() ||
               white.height() != black.height()) {
        return;
    }
    // From here on `white` holds the mask, which the trimming tests and the right half of the
    // result both read.
    makeMask(black, white);
    const int w = black.width(), h = black.height();
    // t counts columns taken off each side, r rows taken off the top. With 10 clear columns on the
    // left and 6 on the right, t stops at 6, so the picture stays centred.
    int t = 0, r = 0;
    if (trim) {
        while (2 * t < w && clearColumn(white, t) && clearColumn(white, w - 1 - t)) ++t;
        while (r < h && clearRow(white, r)) ++r;
    }
    // A fully clear picture 100 wide reaches t = 50 and cw = 0, and an odd width can even give a
    // negative cw; both return below without writing a file.
    const int cw = w - 2 * t, ch = h - r;
    Surface out;
    // Twice the trimmed width: the picture goes in the left half and its mask in the right.
    if (cw < 1 || ch < 1 || !out.create(cw * 2, ch, 24)) return;
    out.blitFrom(0, 0, cw, ch, &black, t, r);
    out.blitFrom(cw, 0, cw, ch, &white, t, r);
    saveInFolder(out, outName, "out");
}

void cmdBw2a() {
    std::string name;
    readString(name);
    buildAlpha(name + "_b.bmp", name + "_w.bmp", "out\\" + name + ".bmp", true);
}

void cmdBw2a2() {
    std::string name;
    readString(name);
    // The empty second name makes buildAlpha compare against plain white.
    buildAlpha(name + "_b.bmp", {}, "out\\" + name + ".bmp", true);
}

void cmdBw2a3() {
    std::string name;
    readString(name);
    // No extension is added here, so the script's name must include it; the same name is used in
    // all three folders.
    buildAlpha("b\\" + name, "w\\" + name, "out\\" + name, false);
}

// ------------------------------------------------------------ bmpcut, chainbmp

void cmdBmpcut() {
    std::string spec;
    readString(spec);
    expectComma();
    int32_t columns = readNumber();
    expectComma();
    int32_t rows = readNumber();
    Picture picture;
    Picture::load(picture, spec);
    if (!picture.live() || columns < 1 || rows < 1) return;
    // Whole-number division drops what is left over at the right and bottom: a cell 100 wide cut
    // into 3 columns gives pieces of 33 and leaves out the last pixel column. More columns than
    // pixels gives 0 and ends the command.
    const int pw = picture.cellWidth() / columns, ph = picture.height() / rows;
    if (pw < 1 || ph < 1) return;
    // Cuts come from the current cell only, with its number held to the last one. For a picture
    // 300 wide with 3 cells, cell 5 is treated as cell 2 and starts at 200.
    const int cellStart = std::min(picture.cell, picture.cellCount - 1) * (picture.width() / picture.cellCount);
    Surface piece;
    if (!piece.create(pw, ph, 24)) return;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            piece.blitFrom(0, 0, pw, ph, &picture.surface, cellStart + c * pw, r * ph);
            // The column comes before the row: spec "face" at column 2, row 0 is written as
            // "_face20.bmp".
            saveInFolder(piece, "_" + spec + std::to_string(c) + std::to_string(r) + ".bmp");
        }
}

void cmdChainbmp() {
    std::string file;
    readString(file);
    std::vector<uint8_t> bytes;
    Surface appended;
    if (!plat::readWholeFile(file, bytes) || !readBmp(appended, bytes.data(), bytes.size())) return;
    // The first call only starts the strip: the picture is saved as it was read, without the
    // 24-bit copy.
    if (!plat::fileExists("out.bmp")) {
        saveInFolder(appended, "out.bmp");
        return;
    }
    Surface old, joined;
    // The old strip is read fully into memory before the same file is written again. If it cannot
    // be read, the command stops and leaves it as it is. The new height is that of the added
    // picture: 200x100 plus 50x80 gives 250x80.
    if (!readBmpFile("out.bmp", old) ||
        !joined.create(old.width() + appended.width(), appended.height(), 24))
        return;
    joined.blitFrom(0, 0, old.width(), old.height(), &old, 0, 0);
    joined.blitFrom(old.width(), 0, appended.width(), appended.height(), &appended, 0, 0);
    saveInFolder(joined, "out.bmp");
}

// ------------------------------------------------------------ grptest

void cmdGrptest() {
    std::string spec;
    readString(spec);
    Picture loaded;
    Surface picture;
    Picture::load(loaded, spec);
    // Ends the command when the picture did not load, and gives the counting below its three bytes
    // per pixel.
    if (!to24(picture, loaded.surface)) return;

    Surface& canvas = windowCanvas();
    canvas.blitFrom(0, 0, picture.width(), picture.height(), &picture, 0, 0);
    showWindowCanvas();

    // counts[d + 255]: how often the right neighbour differs by d.
    std::vector<uint64_t> counts(511, 0);
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* p = picture.row(y);
        // Stops one pixel early because each step looks at the right neighbour, so a picture one
        // pixel wide adds nothing. The three colour channels share one table: a byte of 10
        // followed by 14 adds to counts[259].
        for (int x = 0; x + 1 < picture.width(); ++x)
            for (int k = 0; k < 3; ++k) ++counts[p[(x + 1) * 3 + k] - p[x * 3 + k] + 255];
    }
    // Opened after the picture is shown, so a file that cannot be written still leaves the picture
    // on screen.
    std::FILE* f = plat::openFile("out.txt", "wb");
    if (!f) return;
    std::fprintf(f, "\"%s\" 解析結果\n", spec.c_str());
    // Differences are listed in rising order, and those that never occur are left out.
    for (int d = -255; d <= 255; ++d)
        if (counts[d + 255]) std::fprintf(f, "%d = %llu\n", d, static_cast<unsigned long long>(counts[d + 255]));
    std::fclose(f);
}

// ------------------------------------------------------------ convgif

// The system picture loader's formats: GIF, JPEG and BMP, told by content.
bool decodePicture(const std::vector<uint8_t>& bytes, Surface& out) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (codec::isGif(data, size)) {
        codec::GifPicture gif;
        if (!codec::gifDecode(data, size, gif) || !out.create(gif.width, gif.height, 24)) return false;
        // The decoded rows lie packed at width * 3 bytes, while rows of the surface may be padded,
        // so each is copied on its own.
        for (int y = 0; y < gif.height; ++y)
            std::copy_n(gif.bgr.data() + static_cast<size_t>(y) * gif.width * 3, gif.width * 3, out.row(y));
        return true;
    }
    int w = 0, h = 0;
    // The size is read first because jpegLoad writes straight into the surface's memory, using its
    // stride.
    if (codec::jpegGetInfo(data, size, w, h))
        return out.create(w, h, 24) && codec::jpegLoad(data, size, out.dib.bits, out.dib.stride());
    Surface read;
    // BMP is the fallback, so data of an unknown kind is turned down by readBmp.
    return readBmp(read, data, size) && to24(out, read);
}

void cmdConvgif() {
    std::string file;
    readString(file);
    std::vector<uint8_t> bytes;
    Surface picture;
    // Unlike the other tools here, which return quietly, a file that cannot be read or decoded is
    // a script error.
    if (!plat::readWholeFile(file, bytes) || !decodePicture(bytes, picture))
        scriptError("错误", "无法读取JEPG。无法使用OLE。");
    Picture& bg = graphicsRun().scene.background;
    // Drawn onto the existing surface, so the background keeps its size and whatever the picture
    // does not cover.
    bg.surface.blitFrom(0, 0, picture.width(), picture.height(), &picture, 0, 0);
    // The name is cleared because the surface no longer shows just the picture it was loaded from.
    bg.name[0] = 0;
}

}  // namespace

std::span<const CommandRow> authorToolCommandRows() {
    constexpr CommandGroup B = CommandGroup::Both;
    static constexpr CommandRow rows[] = {
        {"bw2a", B, "author tools", "s",
         "Builds out\\s.bmp, an alpha picture, from s_b.bmp (on black) and s_w.bmp (on white)", cmdBw2a},
        {"bw2a2", B, "author tools", "s", "Builds out\\s.bmp, an alpha picture, from s_b.bmp against white", cmdBw2a2},
        {"bw2a3", B, "author tools", "s", "Builds out\\s, an alpha picture, from b\\s and w\\s, untrimmed", cmdBw2a3},
        {"bmpcut", B, "author tools", "s,n,n",
         "Cuts a picture into columns x rows pieces written as _<s><c><r>.bmp", cmdBmpcut},
        {"chainbmp", B, "author tools", "s", "Appends the BMP file s to the right of out.bmp", cmdChainbmp},
        {"grptest", B, "author tools", "s",
         "Shows a picture and writes its neighbour-difference counts to out.txt", cmdGrptest},
        {"convgif", B, "author tools", "s",
         "Copies a GIF, JPEG or BMP file to the top-left of the background", cmdConvgif},
    };
    return rows;
}

/*
 * Turns an image specification into a Picture ready to draw. Picture::load keeps a picture that
 * already carries the same specification; otherwise loadAttempt parses the text into an ImageSpec,
 * gets the pixels from the text renderer, a colour bar, the disk or the archives, and then applies
 * attributes, mask and filters in that order. Apart from JPEG data, a failed decode is not
 * reported where it happens: the surface stays empty and loadAttempt notices that through live().
 * The session's ImageLoading flags decide whether a missing picture becomes a blank, stays silent
 * or raises an error, and whether a .jpg is tried after a .bmp.
 */
#include "graphics/image_load.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/dll_cache.h"
#include "core/engine_state.h"
#include "graphics/archive.h"
#include "graphics/bmp.h"
#include "graphics/graphics_state.h"
#include "graphics/spb.h"
#include "graphics/sprite.h"
#include "platform/codec/jpeg_decode.h"
#include "platform/codec/png_decode.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/lexer.h"
#include "script/script_state.h"
#include "script/variables.h"


// The earlier value is saved rather than assumed false, so an inner guard that ends inside an
// outer one leaves tolerance switched on.
TolerantLoading::TolerantLoading() : saved(graphicsSession().imageLoading.tolerant) {
    graphicsSession().imageLoading.tolerant = true;
}
TolerantLoading::~TolerantLoading() { graphicsSession().imageLoading.tolerant = saved; }

namespace {

[[noreturn]] void tagError() { scriptError("Tag错误", "Tag的指定似乎不对。"); }
[[noreturn]] void colourBarError() { scriptError("错误", "图像文件的Tag指定*是错误的。"); }

// Walks a specification; numbers are decimal with an optional '-'.
struct SpecReader {
    // Points into the caller's zero-terminated text, which must outlive the reader.
    const char* p;

    void skipBlanks() {
        while (isBlank(*p)) ++p;
    }
    // On failure p goes back to the first non-blank and out is left untouched. On success trailing
    // blanks are skipped too, so in "12 , 3" the caller finds the comma at once.
    bool number(int32_t& out) {
        skipBlanks();
        const char* start = p;
        bool negative = *p == '-';
        if (negative) ++p;
        if (*p < '0' || *p > '9') {
            p = start;
            return false;
        }
        // Unsigned, so that too many digits wrap modulo 2^32 instead of overflowing a signed
        // value: 4294967297 gives 1.
        uint32_t value = 0;
        while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
        out = static_cast<int32_t>(negative ? 0u - value : value);
        skipBlanks();
        return true;
    }
    int32_t tagNumber() {
        int32_t value;
        if (!number(value)) tagError();
        return value;
    }
    bool take(char c) {
        skipBlanks();
        if (*p != c) return false;
        ++p;
        return true;
    }
    void expect(char c) {
        if (!take(c)) tagError();
    }
    // "#rrggbb" at p.
    int32_t colour() {
        // The caller has already seen the '#'. Seven characters are the '#' and six digits, so p
        // lands on what follows, for example the '#' of the next colour.
        int32_t value = parseColour(p + 1);
        p += 7;
        return value;
    }
};

// Takes the items in either order, with commas or blanks between them optional and a repeated item
// replacing the earlier one. "<b128 rgb255,128,0>" sets brightness 128 and the factors 255, 128
// and 0.
void parseFilters(SpecReader& r, ImageSpec& spec) {
    ++r.p;   // '<'
    for (;;) {
        while (isBlank(*r.p) || *r.p == ',') ++r.p;
        if (*r.p == '>') {
            ++r.p;
            return;
        }
        if (*r.p == 'b' || *r.p == 'B') {
            ++r.p;
            spec.brightness = r.tagNumber();
        } else if ((r.p[0] | 0x20) == 'r' && (r.p[1] | 0x20) == 'g' && (r.p[2] | 0x20) == 'b') {
            r.p += 3;
            spec.rgbRed = r.tagNumber();
            r.expect(',');
            spec.rgbGreen = r.tagNumber();
            r.expect(',');
            spec.rgbBlue = r.tagNumber();
            spec.rgbFilter = true;
        } else {
            tagError();   // also an unterminated block
        }
    }
}

// After '/': count;  count,delay,mode  count,<d1,...>,mode
void parseCells(SpecReader& r, ImageSpec& spec) {
    int32_t count = r.tagNumber();
    // Together with the default of 1 this keeps cellCount at 1 or more in every parsed
    // specification.
    if (count < 1) tagError();
    spec.hasCells = true;
    spec.cellCount = count;
    // The short form "/4;" means four cells in mode 3 with no timed animation. The ';' is left for
    // parseImageSpec, which ends the tag there.
    if (*r.p == ';') {
        spec.cellDelay = kNoAnimationDelay;
        spec.animMode = 3;
        return;
    }
    r.expect(',');
    if (r.take('<')) {
        // -1 marks that the delays are in the list. "/3,<100,200,50>,0;" fills cellDelays with
        // three numbers; a shorter or longer list ends in the Tag error, because the separator
        // then does not fit.
        spec.cellDelay = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0) r.expect(',');
            spec.cellDelays.push_back(r.tagNumber());
        }
        r.expect('>');
    } else {
        spec.cellDelay = r.tagNumber();
    }
    r.expect(',');
    spec.animMode = r.tagNumber();
    // Mode 3 overrides the delay just read, so "/4,100,3;" ends with the same cellDelay as "/4;".
    if (spec.animMode == 3) spec.cellDelay = kNoAnimationDelay;
}

// Reads the whole rest of the specification, so the text needs no end mark.
// "/24,24,2;#ffffff#ff0000Hello" gives 24x24 glyphs, spacing 2, two colours and the text "Hello".
void parseTextTag(SpecReader& r, TextPictureSpec& text) {
    if (*r.p == '/') {
        ++r.p;
        text.sized = true;
        text.glyphWidth = r.tagNumber();
        r.expect(',');
        text.glyphHeight = r.tagNumber();
        r.expect(',');
        text.spacing = r.tagNumber();
        if (r.take(',')) text.style = r.tagNumber();
        r.expect(';');
    }
    // Stops at 11 colours; a twelfth "#rrggbb" is taken as the beginning of the text.
    while (*r.p == '#' && static_cast<int>(text.colours.size()) < kMaxTextColours)
        text.colours.push_back(r.colour());
    if (text.colours.empty()) scriptError("错误", "图档Tag:s之后是色彩指定#rrggbb。");
    if (*r.p == '$') {
        ++r.p;
        int32_t n;
        if (!r.number(n) || n < 0 || n >= kVariableCount) scriptError("错误", "文字变量编号在范围外。");
        // The variable's contents are copied at parse time, and whatever follows its number is
        // ignored.
        text.text = scriptSession().variables.strVariables[n];
    } else {
        text.text = r.p;
    }
}

void parseColourBar(const char* p, ImageSpec& spec) {
    SpecReader r{p + 1};   // after '>'
    spec.colourBar = true;
    // The '#' must follow the second comma directly. Requiring it here guarantees at least one
    // colour, and buildColourBar divides by the number of colours.
    if (!r.number(spec.barWidth) || !r.take(',') || !r.number(spec.barHeight) || !r.take(',') ||
        *r.p != '#')
        colourBarError();
    while (*r.p == '#') {
        if (static_cast<int>(spec.barColours.size()) == kMaxColourBarColours)
            scriptError("错误", "填满矩形最多32个");
        spec.barColours.push_back(r.colour());
    }
}

}  // namespace

ImageSpec parseImageSpec(const std::string& specification, int32_t defaultTransparency) {
    ImageSpec spec;
    spec.transparency = defaultTransparency;
    SpecReader r{specification.c_str()};
    if (*r.p == '*') {
        spec.layerPlaceholder = true;
        spec.transparency = LEFTUP;
        return spec;
    }
    // The parts have a fixed order: filter block, ':' tag, then the file name or colour bar. A '<'
    // after the tag is no longer a filter.
    if (*r.p == '<') parseFilters(r, spec);
    if (*r.p == ':') {
        ++r.p;
        r.skipBlanks();
        switch (*r.p) {
        case 'a': spec.transparency = ALPHA; ++r.p; break;
        case 'c': spec.transparency = COPY; ++r.p; break;
        case 'l': spec.transparency = LEFTUP; ++r.p; break;
        case 'r': spec.transparency = RIGHTUP; ++r.p; break;
        case '#': {
            // "#ff8000" is split into red 255, green 128 and blue 0.
            int32_t key = r.colour();
            spec.transparency = SELECT;
            spec.keyRed = key >> 16 & 0xFF;
            spec.keyGreen = key >> 8 & 0xFF;
            spec.keyBlue = key & 0xFF;
            break;
        }
        case '!':
            ++r.p;
            spec.transparency = SELECT;
            spec.keyIndex = r.tagNumber();
            break;
        case 'm': {
            // The mask name runs up to '/' or ';', so ":mmask.bmp;face.bmp" loads face.bmp with
            // mask.bmp. COPY holds only until mergeMask has joined the two and sets ALPHA.
            const char* start = ++r.p;
            while (*r.p && *r.p != '/' && *r.p != ';') ++r.p;
            spec.hasMask = true;
            spec.maskFile.assign(start, r.p);
            spec.transparency = COPY;
            break;
        }
        case 's':
            ++r.p;
            spec.textPicture = true;
            spec.transparency = ALPHA;
            parseTextTag(r, spec.text);
            // Returns at once because parseTextTag has used up the text: a text picture has
            // neither cells nor a file name.
            return spec;
        default:
            break;   // an unknown tag character keeps the default mode
        }
        // The rest of the tag up to ';'; '/' starts the cell part.
        while (*r.p && *r.p != ';') {
            // Other characters before the ';' are skipped, also those left over after the cell
            // part. Without a ';' the loop runs to the end and the file name is empty.
            if (*r.p == '/') {
                ++r.p;
                parseCells(r, spec);
            } else {
                ++r.p;
            }
        }
        if (*r.p == ';') ++r.p;
    }
    // The file name is always the tail of the specification. Picture::load relies on this when it
    // cuts the name off to try .jpg.
    spec.fileName = r.p;
    if (*r.p == '>') parseColourBar(r.p, spec);
    return spec;
}

std::string imageExtension(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = fileName.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// ---------------------------------------------------------------- decoders

namespace {

// Local-memory handles of image plug-ins are malloc'd blocks on this platform.
using SusieGetPicture = int (*)(char* buf, long len, unsigned int flag, void** infoHandle,
                                void** bitsHandle, void* progressCallback, long data);

// Checked on the PNG header before decoding (the decoder allocates the whole picture).
bool pictureFits(int64_t width, int64_t height) {
    // Computed in 64 bits because the largest sides allowed, 32767 x 32767 at 3 bytes per pixel,
    // give 3221028867, more than a 32-bit int holds.
    return width > 0 && height > 0 && width <= 32767 && height <= 32767 &&
           width * 3 * height <= kMaxImageBytes;
}

// In ALPHA mode the surface is twice as wide as the PNG, a 300-pixel picture taking 600 columns,
// and the size check counts the doubled width. The surface must exist before pngLoad, which writes
// straight into its rows.
bool decodePng(Surface& s, const std::vector<uint8_t>& bytes, const ImageSpec& spec) {
    const bool alphaLayout = spec.transparency == ALPHA;
    int w = 0, h = 0;
    // The header alone rules out pictures too large to hold before anything is decoded.
    if (!codec::pngPeekSize(bytes.data(), bytes.size(), w, h) ||
        !pictureFits(alphaLayout ? 2 * int64_t{w} : w, h))
        return false;
    codec::PngDecode state;
    if (!codec::pngGetInfo(state, bytes.data(), bytes.size(), alphaLayout, spec.cellCount, w, h))
        return false;
    if (!s.create(alphaLayout ? 2 * w : w, h, 24)) return false;
    codec::pngLoad(state, s.dib.bits, s.dib.stride());
    return true;
}

bool decodeJpeg(Surface& s, const std::vector<uint8_t>& bytes) {
    int w = 0, h = 0;
    if (!codec::jpegGetInfo(bytes.data(), bytes.size(), w, h) || !s.create(w, h, 24)) return false;
    if (codec::jpegLoad(bytes.data(), bytes.size(), s.dib.bits, s.dib.stride())) return true;
    // Without the release a partly decoded picture would count as live and be shown.
    s.release();
    return false;
}

bool decodeSpbPicture(Surface& s, const std::vector<uint8_t>& bytes) {
    SpbPicture picture;
    if (!decodeSpb(bytes.data(), bytes.size(), picture) || !s.create(picture.width, picture.height, 24))
        return false;
    // The length comes from the new surface, so decodeSpb must deliver at least that many bytes,
    // in the same row layout.
    std::memcpy(s.dib.bits, picture.bits.data(), static_cast<size_t>(s.dib.imageSize));
    return true;
}

// The first plug-in registered for the extension, or empty.
std::string pluginFor(const std::string& ext) {
    // For "ifpi.spi|pi" and the extension "pi" this returns "ifpi.spi". The comparison is exact,
    // which works because spi and imageExtension both lower-case their text.
    for (const std::string& entry : graphicsSession().imageLoading.plugins) {
        size_t bar = entry.find('|');
        if (bar != std::string::npos && entry.compare(bar + 1, std::string::npos, ext) == 0)
            return entry.substr(0, bar);
    }
    return {};
}

// GetPicture with a file name (bytes null) or a memory block.
bool decodeWithPlugin(Surface& s, const std::string& dll, const std::string& path,
                      std::vector<uint8_t>* bytes) {
    auto getPicture = reinterpret_cast<SusieGetPicture>(coreProcess().dllCache.getProc(dll, "GetPicture"));
    if (!getPicture) return false;
    // Both start as null so that the free() calls below do nothing when the plug-in fails without
    // setting them.
    void* infoHandle = nullptr;
    void* bitsHandle = nullptr;
    // A copy, because the interface takes a writable char pointer even for a file name.
    std::string name = path;
    int result = bytes ? getPicture(reinterpret_cast<char*>(bytes->data()), static_cast<long>(bytes->size()),
                                    1, &infoHandle, &bitsHandle, nullptr, 0)
                       : getPicture(name.data(), 0, 0, &infoHandle, &bitsHandle, nullptr, 0);
    bool ok = false;
    if (result == 0 && infoHandle && bitsHandle) {
        BitmapInfoHeader header;
        std::memcpy(&header, infoHandle, sizeof header);
        // The header's own colour count wins; when it is 0, up to 8 bits per pixel means a full
        // palette, 16 entries for 4 bits and 256 for 8. Deeper pictures have none.
        size_t entries = header.clrUsed ? header.clrUsed
                         : header.bitCount <= 8 ? (size_t{1} << header.bitCount) : 0;
        if (header.size >= sizeof header && entries <= 256) {
            const auto* palette = static_cast<const uint8_t*>(infoHandle) + header.size;
            // The rows block holds exactly the picture's rows.
            int64_t height = header.height < 0 ? -int64_t{header.height} : header.height;
            // Rows are padded to 4 bytes: 101 pixels of 24 bits are 303 bytes and take 304. A
            // negative height is used by its absolute value in the block size.
            int64_t stride = ((int64_t{header.width} * header.bitCount + 31) / 32) * 4;
            header.compression = 0;
            ok = stride > 0 && height > 0 &&
                 adoptDib(s, header, palette, entries, static_cast<const uint8_t*>(bitsHandle),
                          static_cast<size_t>(stride * height));
        }
    }
    // Reached whether or not the picture was accepted, so adoptDib must not keep pointers into
    // these blocks.
    std::free(infoHandle);
    std::free(bitsHandle);
    return ok;
}

// A JPEG file (or OVA entry, which falls back to a file) that does not decode.
const char* const kJpegFileFailure = "无法读取JEPG。无法使用OLE。";

// PNG, JPEG, SPB or BMP bytes, by extension.
void decodeBytes(Surface& s, const std::string& ext, const std::vector<uint8_t>& bytes,
                 const ImageSpec& spec, const char* jpegFailure) {
    // Only a JPEG failure raises an error here, with the caller's text; the other formats just
    // leave the surface empty. An extension not named here is read as BMP.
    if (ext == "png") {
        decodePng(s, bytes, spec);
    } else if (ext == "jpg" || ext == "jpeg") {
        if (!decodeJpeg(s, bytes)) scriptError("错误", jpegFailure);
    } else if (ext == "spb") {
        decodeSpbPicture(s, bytes);
    } else {
        readBmp(s, bytes.data(), bytes.size());
    }
}

enum class Outcome { Done, Stop };

void makeBlank(Surface& s) { s.create(2, 2, 24); }

// A picture found nowhere: blank when tolerant, nothing when suppressed, else the error.
Outcome missing(Surface& s, bool suppress, const char* title, const char* format,
                const std::string& name) {
    // Tolerance is tested before suppression. The blank counts as a loaded picture, so in jpeg
    // mode no .jpg is tried after it.
    if (graphicsSession().imageLoading.tolerant) {
        makeBlank(s);
        return Outcome::Done;
    }
    if (suppress) return Outcome::Stop;
    scriptErrorf(title, format, name.c_str());
}

// Step 7: a file on disk, by extension.
Outcome decodeFile(Surface& s, const std::string& path, const std::string& shownName,
                   const ImageSpec& spec, bool suppress) {
    // Taken from the shown name, since path may be a temporary copy of an archive entry.
    const std::string ext = imageExtension(shownName);
    std::string dll;
    if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "spb" && ext != "bmp") {
        dll = pluginFor(ext);
        if (dll.empty()) return missing(s, suppress, "读取错误", "无法开启档案%s。", shownName);
        // The plug-in opens the file itself, so it gets the name that findFile resolved, or the
        // given one if nothing was found.
        std::string resolved = plat::findFile(path);
        decodeWithPlugin(s, dll, resolved.empty() ? path : resolved, nullptr);
        return Outcome::Done;
    }
    std::vector<uint8_t> bytes;
    if (plat::readWholeFile(path, bytes)) decodeBytes(s, ext, bytes, spec, kJpegFileFailure);
    return Outcome::Done;   // an unreadable file fails as an empty picture
}

// Step 6: the archives, each kind only when in use.
Outcome decodeFromArchives(Surface& s, const ImageSpec& spec, bool suppress) {
    const std::string& name = spec.fileName;
    const std::string ext = imageExtension(name);
    const bool picture = ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp";
    std::vector<uint8_t> bytes;
    Ov2Found ov2;
    // OV2 is asked first, so a name present in both kinds comes from there. Once found, a failed
    // read does not move on to OVA.
    if (graphicsProcess().archives.ov2InUse && findInOv2(name, ov2)) {
        if (!picture) scriptError("错误", "OV2格式不对应BMP,JPEG,PNG以外的档案。");
        if (readArchiveBytes(ov2.archivePath, ov2.position, ov2.size, bytes))
            decodeBytes(s, ext, bytes, spec, "JPEG读取失败。");
        return Outcome::Done;
    }
    OvaFound ova;
    if (graphicsProcess().archives.ovaInUse && findInOva(name, ova)) {
        if (ext == "bmp") {
            if (ova.kind == OvaStored) scriptError("错误", "BMP没有压缩。");
            if (readOvaEntry(ova, bytes)) {
                // The entry's kind decides here, not its name: a .bmp entry may hold SPB data.
                if (ova.kind == OvaSpb) decodeSpbPicture(s, bytes);
                else readBmp(s, bytes.data(), bytes.size());
            }
            return Outcome::Done;
        }
        // The plug-in is looked up before the entry is read, so an entry that nothing can decode
        // is not unpacked.
        std::string dll = picture ? std::string() : pluginFor(ext);
        if (!picture && dll.empty()) return missing(s, suppress, "读取错误", "无法开启档案%s。", name);
        if (readOvaEntry(ova, bytes)) {
            if (picture) decodeBytes(s, ext, bytes, spec, kJpegFileFailure);
            else decodeWithPlugin(s, dll, name, &bytes);
        }
        return Outcome::Done;
    }
    // With OV2 or OVA in use, a bmp, jpg, jpeg or png that they lack counts as missing at once.
    // Other extensions still go on to the temporary copy.
    if (picture && (graphicsProcess().archives.ov2InUse || graphicsProcess().archives.ovaInUse))
        return missing(s, suppress, "错误", "在OVA包装档里找不到档案%s。", name);
    // Kept in a local so that it outlives the decodeFile call, which reads the extracted copy.
    TempFile extracted = extractToTempFile(name);
    if (extracted.path().empty()) return missing(s, suppress, "读取错误", "无法开启档案%s。", name);
    return decodeFile(s, extracted.path(), name, spec, suppress);
}

void buildColourBar(Surface& s, const ImageSpec& spec) {
    if (!s.create(spec.barWidth, spec.barHeight, 24)) return;
    // Whole-number division: 640 columns and three colours give stripes of 213, and the last
    // column is not painted.
    const int stripe = spec.barWidth / static_cast<int>(spec.barColours.size());
    for (size_t i = 0; i < spec.barColours.size(); ++i) {
        int32_t c = spec.barColours[i];   // 0xRRGGBB -> 0x00BBGGRR
        // Red and blue change places: 0xFF8000 becomes 0x0080FF.
        uint32_t brush = static_cast<uint32_t>((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        s.fillRect(static_cast<int>(i) * stripe, 0, static_cast<int>(i + 1) * stripe, spec.barHeight, brush);
    }
}

// Step 8: picture on the left, the mask file's top-left part on the right.
void mergeMask(Picture& s, const ImageSpec& spec) {
    // Relies on applyAttributes having copied the cell count already.
    if (s.cellCount != 1) scriptError("错误", "图档指定Tag:m文件名称不支援多画格图档。");
    if (!s.live()) return;
    Picture mask;
    // Goes through the full loader, so the mask is subject to the same loading flags and error
    // handling as any picture.
    Picture::load(mask, spec.maskFile);
    Surface merged;
    const int w = s.width(), h = s.height();
    if (!merged.create(2 * w, h, 24)) {
        s.release();
        return;
    }
    merged.blitFrom(0, 0, w, h, &s.surface, 0, 0);
    if (mask.live()) merged.blitFrom(w, 0, w, h, &mask.surface, 0, 0);
    // The picture takes over the joined pixels, and the old ones go to the local surface.
    std::swap(s.surface.dib, merged.dib);
    s.transparency = ALPHA;
    // With no name, the same specification is loaded afresh next time instead of being matched by
    // Picture::load.
    s.name[0] = 0;
}

// Step 10, on the colour part of every cell.
void applyFilters(Picture& s, const ImageSpec& spec) {
    // A negative brightness means no brightness filter. On a palette picture the rgb filter is an
    // error, while brightness alone changes nothing.
    if (!s.live() || (spec.brightness < 0 && !spec.rgbFilter)) return;
    if (spec.rgbFilter && s.surface.dib.paletteCount) scriptError("错误", "滤镜只能使用在全彩图档上。");
    if (s.surface.dib.bitsPerPixel() != 24) return;
    // 255 keeps a channel as it is; 200 with factor 128 gives 100. Larger factors brighten up to
    // 255 and negative ones give 0, and the 64-bit product holds any factor.
    auto scale = [](int channel, int32_t factor) {
        int64_t v = int64_t{channel} * factor / 255;
        return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    };
    // cellSpan is the distance between cells and visible the part to change, so columns of a cell
    // beyond its visible width stay untouched.
    const int cellSpan = s.width() / std::max(1, s.cellCount);
    const int visible = s.cellWidth();
    if (visible < 1) return;   // more cells than columns: nothing is visible
    // Blue first, in the order of the bytes of a 24-bit pixel.
    const int32_t factors[3] = {spec.rgbBlue, spec.rgbGreen, spec.rgbRed};
    for (int y = 0; y < s.height(); ++y) {
        uint8_t* row = s.surface.row(y);
        for (int k = 0; k < s.cellCount; ++k) {
            uint8_t* p = row + static_cast<size_t>(k) * cellSpan * 3;
            for (int x = 0; x < visible * 3; ++x) {
                if (spec.brightness >= 0) p[x] = scale(p[x], spec.brightness);
                if (spec.rgbFilter) p[x] = scale(p[x], factors[x % 3]);
            }
        }
    }
}

// Must run after decoding and before mergeMask, which checks cellCount and then replaces the
// transparency set here. The animation starts again at cell 0 from the current tick.
void applyAttributes(Picture& s, const ImageSpec& spec) {
    s.transparency = spec.transparency;
    s.keyRed = spec.keyRed;
    s.keyGreen = spec.keyGreen;
    s.keyBlue = spec.keyBlue;
    s.keyIndex = spec.keyIndex;
    s.cellCount = spec.cellCount;
    s.cellDelay = spec.cellDelay;
    s.cellDelays = spec.cellDelays;
    s.animMode = spec.animMode;
    s.cell = 0;
    s.animStart = plat::ticks();
}

// One attempt (steps 2-10). `suppress` hides not-found errors. Returns
// whether the picture holds pixels.
bool loadAttempt(Picture& s, const std::string& specification, bool suppress) {
    // The old picture is dropped before anything is parsed, so a failed load leaves it empty
    // rather than unchanged.
    s.reset();
    ImageSpec spec = parseImageSpec(specification, graphicsSession().imageLoading.defaultTransparency);
    if (spec.layerPlaceholder) {
        s.create(1, 1, 24);
        s.transparency = LEFTUP;
        s.setName(specification);
        return true;
    }
    if (spec.textPicture) {
        graphicsProcess().textPictures->render(s, spec.text);
        if (s.live()) s.setName(specification);
        return s.live();
    }
    Outcome outcome = Outcome::Done;
    if (spec.colourBar) {
        buildColourBar(s.surface, spec);   // a colour bar keeps no name
    } else {
        // Noted before the search, so names found only in an archive, or not at all, are passed on
        // too.
        coreProcess().saves->noteFileOpened(spec.fileName);
        // A file on disk takes precedence over an archive entry of the same name.
        if (plat::fileExists(spec.fileName))
            outcome = decodeFile(s.surface, spec.fileName, spec.fileName, spec, suppress);
        else
            outcome = decodeFromArchives(s.surface, spec, suppress);
        if (s.live()) s.setName(specification);   // an empty picture keeps no name
    }
    applyAttributes(s, spec);
    if (outcome == Outcome::Stop) return false;
    if (spec.hasMask) mergeMask(s, spec);
    if (!s.live()) {
        // Here the source was found or the mask merge failed, but there are no pixels. Only jpeg
        // mode stays silent, as Picture::load then tries again or reports it; quiet does not
        // suppress this error.
        if (!graphicsSession().imageLoading.jpegMode) scriptError("错误", "读取失败！");
        return false;
    }
    applyFilters(s, spec);
    return true;
}

}  // namespace

void Picture::load(Picture& picture, const std::string& specification) {
    // The pixels are reused and only the cell goes back to the first. The whole text is compared,
    // so the same file under another tag is loaded again.
    if (picture.hasName() && specification == picture.name) {
        picture.cell = 0;
        return;
    }
    if (loadAttempt(picture, specification, graphicsSession().imageLoading.jpegMode || graphicsSession().imageLoading.quiet) ||
        !graphicsSession().imageLoading.jpegMode)
        return;
    // jpeg mode: the same specification with .bmp read as .jpg.
    ImageSpec spec = parseImageSpec(specification, graphicsSession().imageLoading.defaultTransparency);
    std::string fileName = spec.fileName;
    if (imageExtension(fileName) == "bmp") {
        fileName.replace(fileName.size() - 3, 3, "jpg");
        // Tags and filters stay in front: ":a;face.bmp" is tried again as ":a;face.jpg". The
        // picture is then named after the .jpg text, so a later load with the .bmp text starts
        // from the beginning.
        std::string retry = specification.substr(0, specification.size() - spec.fileName.size()) + fileName;
        if (loadAttempt(picture, retry, true)) return;
    }
    // fileName is the .jpg name if that was tried, otherwise the name as written. In quiet mode
    // the picture simply stays empty.
    if (!graphicsSession().imageLoading.quiet) scriptError("读取错误(JPEGMODE)", fileName);
}

// Fonts over FreeType and fontconfig.
//
// The face map: the Windows Japanese and Chinese face names that scripts ask
// for (the default "ＭＳ ゴシック" among them) go to WenQuanYi Zen Hei Mono,
// whose half-width ASCII and full-width CJK match the fixed-pitch layout of
// the text window. Any other name is matched by fontconfig and accepted only
// when the matched font carries that family name; otherwise, and when nothing
// matches, the same fallback is used.
//
// Metrics: the font height is the em height and the em width is twice the
// font width, so a full-width character fills a cell of height x 2 * width.
// The baseline lies at the share of the em that the font's typographic
// ascender takes.
#include "platform/font/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace font {
namespace {

constexpr const char* kFallbackFamily = "WenQuanYi Zen Hei Mono";
constexpr const char* kFallbackFile = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr int kFallbackIndex = 1;

// Windows face names that stand for a fixed-pitch Japanese or Chinese font.
// Japanese names appear in Shift-JIS (how scripts written for Japanese systems
// store them) and in GBK; Chinese names in GBK.
const char* const kMappedNames[] = {
    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",           // ＭＳ ゴシック (Shift-JIS)
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",   // ＭＳ Ｐゴシック
    "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9",                           // ＭＳ 明朝
    "\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9",                   // ＭＳ Ｐ明朝
    "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝",
    "MS Gothic", "MS PGothic", "MS UI Gothic", "MS Mincho", "MS PMincho",
    "宋体", "新宋体", "黑体", "仿宋", "楷体", "仿宋_GB2312", "楷体_GB2312", "细明体",
    "SimSun", "NSimSun", "SimHei", "FangSong", "KaiTi", "FangSong_GB2312", "KaiTi_GB2312",
    "MingLiU", "Terminal", "FixedSys",
};

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isMappedName(const std::string& name) {
    for (const char* n : kMappedNames)
        if (equalsIgnoreCase(name, n)) return true;
    return false;
}

struct Face {
    std::string file;
    int index = 0;
    std::string family;
    FT_Face ft = nullptr;
    double ascentShare = 0.8;   // baseline position as a share of the em
};

struct Font {
    FontSpec spec;
    int face = -1;
};

struct Fonts {
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    std::vector<Face> faces;
    std::unordered_map<std::string, int> faceByName;   // face name without '@' -> face
    std::vector<Font> fonts;
    std::unordered_map<std::string, int> fontByKey;
    int fallback = -2;                                 // -2 not looked up, -1 none

    ~Fonts() { clear(); }
    void clear() {
        for (Face& f : faces)
            if (f.ft) FT_Done_Face(f.ft);
        faces.clear();
        faceByName.clear();
        fonts.clear();
        fontByKey.clear();
        fallback = -2;
        if (library) FT_Done_FreeType(library);
        library = nullptr;
    }
};

Fonts& fonts() {
    static Fonts f;
    if (!f.library && FT_Init_FreeType(&f.library) != 0) f.library = nullptr;
    if (!f.fontconfigReady) f.fontconfigReady = FcInit() == FcTrue;
    return f;
}

// Opens (once) the face of a file and index; -1 when FreeType cannot.
int openFace(const std::string& file, int index, const std::string& family) {
    Fonts& s = fonts();
    for (size_t i = 0; i < s.faces.size(); ++i)
        if (s.faces[i].file == file && s.faces[i].index == index) return static_cast<int>(i);
    if (!s.library) return -1;
    Face face;
    if (FT_New_Face(s.library, file.c_str(), index, &face.ft) != 0) return -1;
    face.file = file;
    face.index = index;
    face.family = family.empty() && face.ft->family_name ? face.ft->family_name : family;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face.ft, FT_SFNT_OS2));
    if (os2 && os2->sTypoAscender - os2->sTypoDescender > 0) {
        face.ascentShare = double(os2->sTypoAscender) / (os2->sTypoAscender - os2->sTypoDescender);
    } else if (face.ft->ascender - face.ft->descender > 0) {
        face.ascentShare = double(face.ft->ascender) / (face.ft->ascender - face.ft->descender);
    }
    s.faces.push_back(face);
    return static_cast<int>(s.faces.size() - 1);
}

// fontconfig's best match for a family; accepted only when that font has the
// family name itself (fontconfig answers every query with something).
int matchFamily(const std::string& familyUtf8, bool acceptAny = false) {
    if (!fonts().fontconfigReady || familyUtf8.empty()) return -1;
    FcPattern* pattern = acceptAny
        ? FcNameParse(reinterpret_cast<const FcChar8*>(familyUtf8.c_str()))
        : FcPatternCreate();
    if (!pattern) return -1;
    if (!acceptAny) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return -1;
    int face = -1;
    FcChar8* value = nullptr;
    std::string family;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        std::string name = reinterpret_cast<const char*>(value);
        if (acceptAny || equalsIgnoreCase(name, familyUtf8)) {
            family = name;
            break;
        }
    }
    FcChar8* file = nullptr;
    int index = 0;
    if (!family.empty() && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        face = openFace(reinterpret_cast<const char*>(file), index, family);
    }
    FcPatternDestroy(match);
    return face;
}

int fallbackFace() {
    Fonts& s = fonts();
    if (s.fallback != -2) return s.fallback;
    s.fallback = matchFamily(kFallbackFamily);
    if (s.fallback < 0) s.fallback = openFace(kFallbackFile, kFallbackIndex, kFallbackFamily);
    if (s.fallback < 0) s.fallback = matchFamily("monospace:lang=zh-cn", true);
    return s.fallback;
}

int resolveFace(std::string name) {
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    Fonts& s = fonts();
    auto it = s.faceByName.find(name);
    if (it != s.faceByName.end()) return it->second;
    int face = -1;
    if (!name.empty() && !isMappedName(name)) face = matchFamily(plat::gbkToUtf8(name));
    if (face < 0) face = fallbackFace();
    s.faceByName.emplace(name, face);
    return face;
}

bool isFullWidth(char32_t c) { return c >= 0x1100 && !(c >= 0xFF61 && c <= 0xFFDC); }

// Vertical presentation forms of brackets and punctuation.
char32_t verticalForm(char32_t c) {
    static const std::pair<char32_t, char32_t> kForms[] = {
        {0xFF0C, 0xFE10}, {0x3001, 0xFE11}, {0x3002, 0xFE12}, {0xFF1A, 0xFE13}, {0xFF1B, 0xFE14},
        {0xFF01, 0xFE15}, {0xFF1F, 0xFE16}, {0x3016, 0xFE17}, {0x3017, 0xFE18}, {0x2026, 0xFE19},
        {0x2025, 0xFE30}, {0x2014, 0xFE31}, {0x2013, 0xFE32}, {0xFF3F, 0xFE33}, {0xFF08, 0xFE35},
        {0xFF09, 0xFE36}, {0xFF5B, 0xFE37}, {0xFF5D, 0xFE38}, {0x3014, 0xFE39}, {0x3015, 0xFE3A},
        {0x3010, 0xFE3B}, {0x3011, 0xFE3C}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E}, {0x3008, 0xFE3F},
        {0x3009, 0xFE40}, {0x300C, 0xFE41}, {0x300D, 0xFE42}, {0x300E, 0xFE43}, {0x300F, 0xFE44},
        {0xFF3B, 0xFE47}, {0xFF3D, 0xFE48},
    };
    for (const auto& f : kForms)
        if (f.first == c) return f.second;
    return 0;
}

// Full-width marks that lie along the line and turn with it in a column.
bool turnsInColumn(char32_t c) {
    switch (c) {
    case 0x30FC: case 0xFF5E: case 0x301C: case 0xFF0D: case 0xFF1D: case 0x2015: case 0x2010:
    case 0x2500: case 0x2501: case 0x2026: case 0x2025: case 0x2014: case 0x2013: case 0xFF1A:
    case 0xFF1B: case 0xFF08: case 0xFF09: case 0xFF3B: case 0xFF3D: case 0xFF5B: case 0xFF5D:
    case 0x3008: case 0x3009: case 0x300A: case 0x300B: case 0x300C: case 0x300D: case 0x300E:
    case 0x300F: case 0x3010: case 0x3011: case 0x3014: case 0x3015: case 0x3016: case 0x3017:
        return true;
    default:
        return false;
    }
}

// Small marks that sit at the lower left of a horizontal cell and at the upper
// right of a vertical one.
bool sitsAtCornerInColumn(char32_t c) {
    return c == 0x3001 || c == 0x3002 || c == 0xFF0C || c == 0xFF0E;
}

// Loads and renders a glyph at the given pixel sizes; null when it fails.
FT_GlyphSlot renderGlyph(FT_Face ft, FT_UInt glyph, int ppemX, int ppemY, bool bold, bool antialiased) {
    if (FT_Set_Pixel_Sizes(ft, std::max(1, ppemX), std::max(1, ppemY)) != 0) return nullptr;
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (antialiased ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(ft, glyph, flags) != 0) return nullptr;
    FT_GlyphSlot slot = ft->glyph;
    if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&slot->outline, (static_cast<FT_Pos>(ppemY) << 6) / 24);
    if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return nullptr;
    return slot;
}

struct Target {
    uint8_t* buf;
    int w, h, stride;
};

// Combines the rendered bitmap into the target; map turns bitmap-relative
// text coordinates (column, row of the bitmap) into target coordinates.
template <typename Map>
void combine(const FT_Bitmap& bm, bool mono, const Target& t, Map map) {
    for (unsigned by = 0; by < bm.rows; ++by) {
        const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(by) * bm.pitch
                                                 : bm.buffer + static_cast<ptrdiff_t>(bm.rows - 1 - by) * -bm.pitch;
        for (unsigned bx = 0; bx < bm.width; ++bx) {
            uint8_t v = mono ? (((row[bx >> 3] >> (7 - (bx & 7))) & 1) ? 255 : 0) : row[bx];
            if (!v) continue;
            int sx, sy;
            map(static_cast<int>(bx), static_cast<int>(by), sx, sy);
            if (sx < 0 || sy < 0 || sx >= t.w || sy >= t.h) continue;
            uint8_t& d = t.buf[static_cast<size_t>(sy) * t.stride + sx];
            if (v > d) d = v;
        }
    }
}

}  // namespace

int openFont(const FontSpec& spec) {
    if (spec.height < 1) return -1;
    FontSpec s = spec;
    s.height = std::min(s.height, kMaxFontPixels);
    if (s.width <= 0) s.width = std::max(1, s.height / 2);
    s.width = std::min(s.width, kMaxFontPixels);
    std::string name = s.face;
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    std::string key = name + '\0' + std::to_string(s.height) + ',' + std::to_string(s.width) + ',' +
                      (s.bold ? 'b' : '-') + (s.antialiased ? 'a' : 'm');
    Fonts& f = fonts();
    auto it = f.fontByKey.find(key);
    if (it != f.fontByKey.end()) return it->second;
    int face = resolveFace(name);
    if (face < 0) return -1;
    f.fonts.push_back({s, face});
    int id = static_cast<int>(f.fonts.size() - 1);
    f.fontByKey.emplace(key, id);
    return id;
}

int fontFaceId(int fontId) {
    Fonts& f = fonts();
    return fontId >= 0 && fontId < static_cast<int>(f.fonts.size()) ? f.fonts[fontId].face : -1;
}

void renderRun(int fontId, const char32_t* codePoints, int count, bool vertical, uint8_t* buf,
               int w, int h, int stride, int x, int y) {
    Fonts& f = fonts();
    if (fontId < 0 || fontId >= static_cast<int>(f.fonts.size()) || !buf || w <= 0 || h <= 0) return;
    const Font& font = f.fonts[fontId];
    const FontSpec& spec = font.spec;
    const Target target{buf, w, h, stride};
    const int emX = 2 * spec.width, emY = spec.height;
    const bool mono = !spec.antialiased;
    int pen = 0;
    for (int k = 0; k < count; ++k) {
        char32_t c = codePoints[k];
        int faceIndex = font.face;
        FT_UInt glyph = 0;
        bool upright = vertical && isFullWidth(c) && !turnsInColumn(c);
        if (vertical && c) {
            char32_t form = verticalForm(c);
            if (form && FT_Get_Char_Index(f.faces[faceIndex].ft, form)) {
                c = form;
                upright = true;
            }
        }
        if (c) glyph = FT_Get_Char_Index(f.faces[faceIndex].ft, c);
        if (c && !glyph) {
            int fb = fallbackFace();
            if (fb >= 0 && fb != faceIndex && (glyph = FT_Get_Char_Index(f.faces[fb].ft, c))) faceIndex = fb;
        }
        const int fullAdvance = emX;
        const int blankAdvance = isFullWidth(c) ? emX : spec.width;
        if (!glyph) {
            pen += blankAdvance;
            continue;
        }
        const Face& face = f.faces[faceIndex];
        if (upright) {
            // Drawn upright in the column: the em runs across the column.
            FT_GlyphSlot slot = renderGlyph(face.ft, glyph, emY, emX, spec.bold, !mono);
            if (slot) {
                const int base = static_cast<int>(std::lround(emX * face.ascentShare));
                int shiftX = 0, shiftY = 0;
                if (sitsAtCornerInColumn(codePoints[k])) {
                    shiftX = emY * 5 / 8;
                    shiftY = -emX * 5 / 8;
                }
                const int left = x - emY + slot->bitmap_left + shiftX;
                const int top = y + pen + base - slot->bitmap_top + shiftY;
                combine(slot->bitmap, mono, target, [&](int bx, int by, int& sx, int& sy) {
                    sx = left + bx;
                    sy = top + by;
                });
            }
            pen += fullAdvance;
            continue;
        }
        FT_GlyphSlot slot = renderGlyph(face.ft, glyph, emX, emY, spec.bold, !mono);
        if (!slot) {
            pen += blankAdvance;
            continue;
        }
        const int base = static_cast<int>(std::lround(emY * face.ascentShare));
        const int tx = pen + slot->bitmap_left;
        const int ty = base - slot->bitmap_top;
        if (vertical) {
            // Turned clockwise: text x runs down, text y runs to the left.
            combine(slot->bitmap, mono, target, [&](int bx, int by, int& sx, int& sy) {
                sx = x - 1 - (ty + by);
                sy = y + tx + bx;
            });
        } else {
            combine(slot->bitmap, mono, target, [&](int bx, int by, int& sx, int& sy) {
                sx = x + tx + bx;
                sy = y + ty + by;
            });
        }
        pen += static_cast<int>((slot->advance.x + 32) >> 6);
    }
}

bool gbkCharToUnicode(const unsigned char* bytes, int length, char32_t& out) {
    if (!bytes || length < 1 || length > 2 || bytes[0] == 0 || (length == 2 && bytes[1] == 0)) return false;
    if (length == 1 && bytes[0] < 0x80) {
        out = bytes[0];
        return true;
    }
    thread_local iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(bytes[0]), static_cast<char>(length == 2 ? bytes[1] : 0)};
    unsigned char result[8] = {};
    char* src = in;
    size_t srcLeft = static_cast<size_t>(length);
    char* dst = reinterpret_cast<char*>(result);
    size_t dstLeft = sizeof result;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0 ||
        sizeof result - dstLeft != 4)
        return false;
    out = static_cast<char32_t>(result[0] | result[1] << 8 | result[2] << 16 | result[3] << 24);
    return out != 0;
}

FaceInfo faceInfo(int fontId) {
    int face = fontFaceId(fontId);
    if (face < 0) return {};
    const Face& f = fonts().faces[face];
    return {f.file, f.index, f.family};
}

const char* fallbackFamily() { return kFallbackFamily; }

std::string libraryVersion() {
    FT_Library lib = fonts().library;
    if (!lib) return "FreeType (none)";
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(lib, &major, &minor, &patch);
    return "FreeType " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

void resetFonts() { fonts().clear(); }

}  // namespace font

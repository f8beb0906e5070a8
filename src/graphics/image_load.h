// Image loading: image specifications (tags, filters, cells, masks, colour
// bars, text pictures, layer placeholders), format detection and the
// decoders behind Picture::load.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/picture.h"
#include "script/command_row.h"

constexpr int kMaxImagePlugins = 50;
constexpr int kMaxColourBarColours = 32;
constexpr int kMaxTextColours = 11;
constexpr int32_t kNoAnimationDelay = 0x7FFFFFFF;

// The engine's loading flags and the image plug-in table.
struct ImageLoading {
    bool jpegMode = false;                // jpegmode: retry .bmp as .jpg
    bool quiet = false;                   // noloaderror: missing pictures stay empty
    bool tolerant = false;                // engine pictures: missing ones become blank 2x2
    int32_t defaultTransparency = LEFTUP; // transmode
    // "dllfile|extension", lower-cased. Plug-ins export GetPicture(buf, len,
    // flag, &info, &bits, progress, data) as in the published interface; on
    // this platform `long` is 64 bits and the two handles are malloc'd blocks
    // that the engine frees with free().
    std::vector<std::string> plugins;
};

// Sets imageLoading.tolerant for the lifetime of the object.
struct TolerantLoading {
    bool saved;
    TolerantLoading();
    ~TolerantLoading();
};

// The `:s` tag as written.
struct TextPictureSpec {
    bool sized = false;        // the /w,h,s[,style]; part was given
    int32_t glyphWidth = 0;
    int32_t glyphHeight = 0;
    int32_t spacing = 0;
    int32_t style = 0;
    std::vector<int32_t> colours;   // 0xRRGGBB, 1..11
    std::string text;               // literal text or the string variable's contents
};

// The pictures of the ":s" tag: text typeset by the text layer. This default
// draws none.
class TextPictures {
public:
    virtual ~TextPictures() = default;
    // Renders the text picture into picture; it stays empty when it cannot.
    virtual void render(Picture& /*picture*/, const TextPictureSpec& /*text*/) {}
};

// An image specification taken apart; produced by parseImageSpec.
struct ImageSpec {
    bool layerPlaceholder = false;  // leading '*'
    int32_t brightness = -1;        // <bN>, -1: none
    bool rgbFilter = false;         // <rgbR,G,B>
    int32_t rgbRed = 255, rgbGreen = 255, rgbBlue = 255;

    int32_t transparency = LEFTUP;
    int32_t keyRed = 0, keyGreen = 0, keyBlue = 0, keyIndex = 0;
    bool hasMask = false;           // :m
    std::string maskFile;

    bool hasCells = false;          // a /count part was given
    int32_t cellCount = 1;
    int32_t cellDelay = 0;
    std::vector<int32_t> cellDelays;
    int32_t animMode = 0;

    bool textPicture = false;       // :s
    TextPictureSpec text;

    bool colourBar = false;         // file part ">w,h,#rrggbb..."
    int32_t barWidth = 0, barHeight = 0;
    std::vector<int32_t> barColours;

    std::string fileName;
};

// Parses a specification; tag errors end the engine through scriptError.
// `defaultTransparency` applies when no ':' tag is given.
ImageSpec parseImageSpec(const std::string& specification, int32_t defaultTransparency);

// Lower-cased extension after the last '.', or empty.
std::string imageExtension(const std::string& fileName);

// jpegmode, spi and transmode.
std::span<const CommandRow> imageCommandRows();

// Golden pictures of text depend on the font file and FreeType: they were made
// with fonts-wqy-zenhei 0.9.45 (wqy-zenhei.ttc, face 1) and FreeType 2.12.1.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

struct Surface;

// Empty when the installed default face and FreeType are the pinned ones,
// else why not.
const std::string& pinnedFontMismatch();

#define SKIP_UNLESS_PINNED_FONT()                                                                  \
    do {                                                                                           \
        if (!pinnedFontMismatch().empty())                                                         \
            GTEST_SKIP() << "golden text pictures need the pinned font: " << pinnedFontMismatch(); \
    } while (0)

// The part of a 24-bit surface at (x, y) (top-down), w x h, as a picture.
plat::PictureView cropView(const Surface& s, int x, int y, int w, int h);

// Pixel-exact comparison of pictures with golden PNG files.
//
// EXPECT_TRUE(matchesGolden(surface, "surface/rotate_90.png")) compares with
// tests/data/golden/surface/rotate_90.png. On a mismatch the message names the
// first differing pixel and the picture is written beside the golden as
// rotate_90.actual.png. With ORVANE_UPDATE_GOLDEN=1 in the environment the
// golden is written instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

struct Surface;

// A path relative to tests/data/golden, or an absolute path, as a full path.
std::string goldenPath(const std::string& name);

::testing::AssertionResult matchesGolden(const plat::PictureView& picture, const std::string& name);
::testing::AssertionResult matchesGolden(const Surface& surface, const std::string& name);

// Pictures of a drawn choice, compared with goldens made with the pinned font.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "interaction/choice_testing.h"
#include "platform/font/font.h"
#include "support/golden.h"

namespace {

constexpr const char* kPinnedFontFile = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr uint64_t kPinnedFontSize = 16791251;
constexpr uint64_t kPinnedFontHash = 0xab5da04f9d6707fcull;
constexpr const char* kPinnedFreeType = "FreeType 2.12.1";

// Empty when the installed font and FreeType are those the goldens were made with.
std::string fontMismatch() {
    static const std::string why = [] {
        font::FaceInfo face = font::faceInfo(createGlyphFont("", 26, 26, false, false).fontId);
        if (face.file != kPinnedFontFile || face.index != 1)
            return "the default face resolves to " + face.file + " #" + std::to_string(face.index);
        std::ifstream in(face.file, std::ios::binary);
        std::vector<char> bytes(kPinnedFontSize + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        uint64_t hash = 0xcbf29ce484222325ull;
        for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        if (bytes.size() != kPinnedFontSize || hash != kPinnedFontHash)
            return face.file + " is not the pinned fonts-wqy-zenhei 0.9.45 file";
        if (font::libraryVersion() != kPinnedFreeType) return font::libraryVersion() + " is not " + kPinnedFreeType;
        return std::string();
    }();
    return why;
}

plat::PictureView crop(const Surface& s, int x, int y, int w, int h) {
    plat::PictureView v = s.view();
    v.bits += static_cast<size_t>(v.stride) * (s.height() - (y + h)) + 3 * x;
    v.width = w;
    v.height = h;
    return v;
}

class ChoiceGolden : public ChoiceTest {
protected:
    static inline Surface* captured = nullptr;

    void SetUp() override {
        ChoiceTest::SetUp();
        captured = &picture;
        // The picture as the player sees it when the choice is decided.
        playChoiceSound = [](ChoiceSound s, bool) {
            if (s != ChoiceSound::Decide) return;
            captured->create(screen.display.width(), screen.display.height());
            captured->blitFrom(0, 0, captured->width(), captured->height(), &screen.display, 0, 0);
        };
    }
    void TearDown() override {
        captured = nullptr;
        ChoiceTest::TearDown();
    }
    Surface picture;
};

TEST_F(ChoiceGolden, HighlightedItemInTheWindow) {
    if (!fontMismatch().empty()) GTEST_SKIP() << "golden text pictures need the pinned font: " << fontMismatch();
    clickAt(100, 40, rowY(2) + 3);
    run("locate 1,1\nselect \"甲乙丙\",*a,\"ab丁\",*b,\"戊\",*c\n*a\n*b\n*c",
        "selectcolor #ffe040,#8080ff");
    ASSERT_TRUE(picture.live());
    EXPECT_TRUE(matchesGolden(crop(picture, 0, 0, 200, 130), "choice/select_highlight.png"));
}

TEST_F(ChoiceGolden, MenuModeItemsAreCentred) {
    if (!fontMismatch().empty()) GTEST_SKIP() << "golden text pictures need the pinned font: " << fontMismatch();
    MenuSelection menu = defaultMenuSelection(26, 28);
    menu.itemColours = {0x555599, 0xaaaaaa, 0xaaaaaa};
    clickAt(100, 300, 240);
    EXPECT_EQ(selectInMenu({"空白", "读取游戏", "离开"}, menu), 1);
    EXPECT_TRUE(matchesGolden(crop(picture, 240, 200, 160, 100), "choice/menu_centred.png"));
}

}  // namespace

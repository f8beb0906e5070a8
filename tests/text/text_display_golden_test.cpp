// Golden pictures of displayed pages: mixed Chinese and ASCII text with bold
// and shadow, a ruby line, a vertical page, a wrapped line with kinsoku and
// indent, and the text window as a picture over a background picture.
//
// Text pixels depend on the font and FreeType: the goldens were rendered with
// fonts-wqy-zenhei 0.9.45 (wqy-zenhei.ttc of 16791251 bytes, face 1) and
// FreeType 2.12.1; with another font file or FreeType they are skipped.
#include <algorithm>
#include <fstream>

#include "graphics/graphics_state.h"
#include "platform/font/font.h"
#include "support/golden.h"
#include "support/pinned_font.h"
#include "text_display_testing.h"

namespace {

class TextGolden : public TextRunTest {
protected:
    void SetUp() override {
        TextRunTest::SetUp();
        SKIP_UNLESS_PINNED_FONT();
    }
    // A picture in the game folder: a diagonal colour gradient.
    void gradient(const std::string& name, int w, int h, int tint) {
        Surface s;
        s.create(w, h, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = s.row(y) + 3 * x;
                p[0] = static_cast<uint8_t>(std::min(255, (x + y) / 5 + tint));
                p[1] = static_cast<uint8_t>(y / 3);
                p[2] = static_cast<uint8_t>(255 - x / 3);
            }
        ASSERT_TRUE(s.saveBmp((folder / name).string()));
        plat::invalidateFileCache();
    }
};

TEST_F(TextGolden, MixedTextWithBoldAndShadow) {
    gradient("bg.bmp", 640, 480, 0);
    EXPECT_ENDS(run("bg \"bg.bmp\",1\nsetwindow 21,16,23,6,26,26,0,2,0,1,1,#999999,10,10,629,200\n"
                    "这是一个测试。Orvane engine v1\n#ffff00黄色的字#ffffff和白色的字！\n"
                    "!s0混合的文字 mixed text 123。"));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "text/display_mixed.png"));
}

TEST_F(TextGolden, RubyLine) {
    EXPECT_ENDS(run("setwindow 21,16,23,10,26,26,0,14,0,1,1,#999999,0,0,639,479\n"
                    "(漢字/かんじ)を(読/よ)む\n二行目(字/かんかん)です", "rubyon"));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "text/display_ruby.png"));
}

TEST_F(TextGolden, VerticalPage) {
    EXPECT_ENDS(run("tateyoko 1\ntextspeed 0\n竖排的文字。\n第二列，还有「括号」。"));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "text/display_vertical.png"));
}

TEST_F(TextGolden, WrappedLineWithKinsokuAndIndent) {
    EXPECT_ENDS(run("setwindow 40,40,10,8,26,26,0,2,0,1,1,#404080,20,20,330,300\nindent 1\n"
                    "「这一行很长，会自动换行。」而且句号不会在行首。还有缩进一格。"));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "text/display_wrap.png"));
}

TEST_F(TextGolden, WindowPictureOverABackground) {
    gradient("bg.bmp", 640, 480, 40);
    gradient("win.bmp", 600, 150, 120);
    EXPECT_ENDS(run("bg \"bg.bmp\",1\nsetwindow 40,320,22,4,26,26,0,4,0,1,1,\"win.bmp\",20,310\n"
                    "窗口是一张图片。#88ffff文字在图片上面。"));
    EXPECT_TRUE(matchesGolden(graphicsSession().screen.display, "text/display_window_picture.png"));
}

}  // namespace

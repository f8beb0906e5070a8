// The image-specification grammar: tags, cells, filters, masks, colour bars,
// text pictures, placeholders, and every tag error.
#include <climits>

#include "graphics/image_load.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "support/script_support.h"

namespace {

// Runs specification strings through parseImageSpec and compares the fields of the returned
// ImageSpec, without loading a picture. Plain tags and cell numbers share one table whose rows
// have this shape; keys, delay lists, masks, filters and generated pictures are checked field by
// field, and refused texts are matched by error title and message. The script fixture is needed
// because a text picture can take its text from a script variable.
struct SpecCase {
    const char* spec;
    int32_t transparency;
    int32_t cellCount;
    int32_t cellDelay;
    int32_t animMode;
    const char* fileName;
};

}  // namespace

TEST_F(ScriptTest, ImageSpecTagsAndCells) {
    // Mode 3 goes with a delay of INT_MAX: /4 alone gives both, and an explicit 3 replaces the
    // written 50. Text between the tag letter and the slash is skipped, as is text after the mode.
    // An unknown letter keeps LEFTUP, and a tag without a semicolon leaves the file name empty.
    const SpecCase cases[] = {
        {"plain.bmp", LEFTUP, 1, 0, 0, "plain.bmp"},
        {":l/3,160,2;cursor0.bmp", LEFTUP, 3, 160, 2, "cursor0.bmp"},
        {":a/3,160,2;cursor0.bmp", ALPHA, 3, 160, 2, "cursor0.bmp"},
        {":c;bg.jpg", COPY, 1, 0, 0, "bg.jpg"},
        {":r;x.png", RIGHTUP, 1, 0, 0, "x.png"},
        {": \ta;x.png", ALPHA, 1, 0, 0, "x.png"},
        {":c/4;x.bmp", COPY, 4, INT_MAX, 3, "x.bmp"},
        {":l/2,50,3;x.bmp", LEFTUP, 2, INT_MAX, 3, "x.bmp"},
        {":l/2,50,1;dir\\x.bmp", LEFTUP, 2, 50, 1, "dir\\x.bmp"},
        {":l/ 2 , 50 , 0 ;x.bmp", LEFTUP, 2, 50, 0, "x.bmp"},
        {":c ignored;x.bmp", COPY, 1, 0, 0, "x.bmp"},
        {":cignored/2,10,0rest;x.bmp", COPY, 2, 10, 0, "x.bmp"},
        {":q;x.bmp", LEFTUP, 1, 0, 0, "x.bmp"},
        {":l", LEFTUP, 1, 0, 0, ""},
        {"<b128>:c;a.bmp", COPY, 1, 0, 0, "a.bmp"},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.spec);
        ImageSpec s = parseImageSpec(c.spec, LEFTUP);
        EXPECT_EQ(s.transparency, c.transparency);
        EXPECT_EQ(s.cellCount, c.cellCount);
        EXPECT_EQ(s.cellDelay, c.cellDelay);
        EXPECT_EQ(s.animMode, c.animMode);
        EXPECT_EQ(s.fileName, c.fileName);
        EXPECT_FALSE(s.layerPlaceholder || s.colourBar || s.textPicture || s.hasMask);
    }
    // Without a tag the transmode default applies.
    EXPECT_EQ(parseImageSpec("a.bmp", COPY).transparency, COPY);
    // A filter is not a tag, so the default passed in still decides.
    EXPECT_EQ(parseImageSpec("<b10>a.bmp", ALPHA).transparency, ALPHA);
}

TEST_F(ScriptTest, ImageSpecKeysDelaysMasksFilters) {
    ImageSpec s = parseImageSpec(":#FF8000;k.bmp", LEFTUP);
    EXPECT_EQ(s.transparency, SELECT);
    EXPECT_EQ(s.keyRed, 255);
    EXPECT_EQ(s.keyGreen, 128);
    EXPECT_EQ(s.keyBlue, 0);

    s = parseImageSpec(":!17;p.bmp", LEFTUP);
    EXPECT_EQ(s.transparency, SELECT);
    EXPECT_EQ(s.keyIndex, 17);

    // A delay list sets cellDelay to -1 and puts the times in cellDelays, one for each of the 3
    // cells. ImageSpecErrors shows one time for two cells being refused.
    s = parseImageSpec(":a/3,<100,20,3000>,2;b.png", LEFTUP);
    EXPECT_EQ(s.cellDelay, -1);
    EXPECT_EQ(s.cellDelays, (std::vector<int32_t>{100, 20, 3000}));
    EXPECT_EQ(s.animMode, 2);
    // Mode 3 overrides the list as well, so cellDelay is INT_MAX here and not -1.
    s = parseImageSpec(":a/2,<100,20>,3;b.png", LEFTUP);
    EXPECT_EQ(s.cellDelay, INT_MAX);

    s = parseImageSpec(":ma_mask.bmp;a.bmp", LEFTUP);
    EXPECT_TRUE(s.hasMask);
    EXPECT_EQ(s.maskFile, "a_mask.bmp");
    // The parser gives COPY for a mask tag; the picture becomes ALPHA when Picture::load merges
    // the mask.
    EXPECT_EQ(s.transparency, COPY);
    EXPECT_EQ(s.fileName, "a.bmp");
    s = parseImageSpec(":ma_mask.bmp/2,100,0;a.bmp", LEFTUP);
    EXPECT_EQ(s.maskFile, "a_mask.bmp");
    EXPECT_EQ(s.cellCount, 2);

    s = parseImageSpec("<b128>a.bmp", LEFTUP);
    EXPECT_EQ(s.brightness, 128);
    EXPECT_FALSE(s.rgbFilter);
    // Letter case, blanks round the comma and the order of the filters make no difference.
    s = parseImageSpec("<RGB255,0,7 , B300>a.bmp", LEFTUP);
    EXPECT_TRUE(s.rgbFilter);
    EXPECT_EQ(s.rgbRed, 255);
    EXPECT_EQ(s.rgbGreen, 0);
    EXPECT_EQ(s.rgbBlue, 7);
    EXPECT_EQ(s.brightness, 300);
    EXPECT_EQ(s.fileName, "a.bmp");
}

TEST_F(ScriptTest, ImageSpecGeneratedPictures) {
    ImageSpec s = parseImageSpec("*layer1", COPY);
    EXPECT_TRUE(s.layerPlaceholder);
    EXPECT_EQ(s.transparency, LEFTUP);

    s = parseImageSpec(">90,10,#ff0000#00ff00#0000ff", LEFTUP);
    EXPECT_TRUE(s.colourBar);
    EXPECT_EQ(s.barWidth, 90);
    EXPECT_EQ(s.barHeight, 10);
    EXPECT_EQ(s.barColours, (std::vector<int32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
    s = parseImageSpec(":c;>640,480,#000000", LEFTUP);
    EXPECT_TRUE(s.colourBar);
    EXPECT_EQ(s.transparency, COPY);
    std::string many = ">64,1,";
    // 32 colours are still accepted; ImageSpecErrors shows 33 refused.
    for (int i = 0; i < 32; ++i) many += "#010203";
    EXPECT_EQ(parseImageSpec(many, LEFTUP).barColours.size(), 32u);

    s = parseImageSpec(":s#ffffff#808080Text", LEFTUP);
    EXPECT_TRUE(s.textPicture);
    EXPECT_FALSE(s.text.sized);
    EXPECT_EQ(s.text.colours, (std::vector<int32_t>{0xFFFFFF, 0x808080}));
    EXPECT_EQ(s.text.text, "Text");
    // $3 is replaced by string variable 3 during parsing, so the variable has to be set first.
    scriptSession().variables.strVariables[3] = "从变量";
    s = parseImageSpec(":s/24,24,0;#ffffff$3", LEFTUP);
    EXPECT_TRUE(s.text.sized);
    EXPECT_EQ(s.text.glyphWidth, 24);
    EXPECT_EQ(s.text.glyphHeight, 24);
    EXPECT_EQ(s.text.spacing, 0);
    EXPECT_EQ(s.text.text, "从变量");
    s = parseImageSpec(":s/20,22,2,1;#000001#000002#000003#000004#000005#000006#000007#000008#000009"
                       "#00000a#00000b#00000cX", LEFTUP);
    EXPECT_EQ(s.text.style, 1);
    EXPECT_EQ(s.text.colours.size(), 11u);   // a twelfth colour is text
    EXPECT_EQ(s.text.text, "#00000cX");
}

TEST_F(ScriptTest, ImageSpecErrors) {
    const char* tag = "Tag错误";
    const char* tagMessage = "Tag的指定似乎不对。";
    const char* general = "错误";
    const char* barMessage = "图像文件的Tag指定*是错误的。";
    std::string thirtyThree = ">66,1,";
    // 66 columns would give each of the 33 colours 2, so it is the count and not the width that is
    // refused.
    for (int i = 0; i < 33; ++i) thirtyThree += "#010203";
    // The cell numbers after a slash may be one or three, but not two, and :l/0 is refused, which
    // keeps cellCount at 1 or more. A malformed colour has a title of its own, the same for a key
    // and a bar.
    struct ErrorCase {
        std::string spec;
        const char* title;
        const char* message;
    } cases[] = {
        {"<rgb255,0>a.bmp", tag, tagMessage},
        {"<rgb>a.bmp", tag, tagMessage},
        {"<x10>a.bmp", tag, tagMessage},
        {"<b>a.bmp", tag, tagMessage},
        {"<b128 a.bmp", tag, tagMessage},
        {"<b128", tag, tagMessage},
        {":l/3,160;a.bmp", tag, tagMessage},
        {":l/3 160,2;a.bmp", tag, tagMessage},
        {":l/2,<100>,0;a.bmp", tag, tagMessage},
        {":l/2,<100,200,0;a.bmp", tag, tagMessage},
        {":l/2,<100,200>0;a.bmp", tag, tagMessage},
        {":l/,100,0;a.bmp", tag, tagMessage},
        {":l/0;a.bmp", tag, tagMessage},
        {":!;a.bmp", tag, tagMessage},
        {":s/24,24;#ffffffText", tag, tagMessage},
        {":s/24,24,0#ffffffText", tag, tagMessage},
        {":s/24,24,0;Text", general, "图档Tag:s之后是色彩指定#rrggbb。"},
        {":s#ffffff$x", general, "文字变量编号在范围外。"},
        {":s#ffffff$4096", general, "文字变量编号在范围外。"},
        {">90,10#ff0000", general, barMessage},
        {">90,10,ff0000", general, barMessage},
        {">90#ff0000", general, barMessage},
        {">,10,#ff0000", general, barMessage},
        {thirtyThree, general, "填满矩形最多32个"},
        {":#12345g;a.bmp", "语法错误", "色彩指定错误。请使用跟网页相同的格式（例：#75fe1b）指定色彩。"},
        {">9,9,#12", "语法错误", "色彩指定错误。请使用跟网页相同的格式（例：#75fe1b）指定色彩。"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_SCRIPT_ERROR(parseImageSpec(c.spec, LEFTUP), c.title, c.message);
    }
}

TEST(ImageExtension, LowerCasedAfterLastDot) {
    EXPECT_EQ(imageExtension("a.b.BMP"), "bmp");
    // The search does not stop at a folder separator: the last dot is the one in dir.x, so the
    // rest of the path comes back.
    EXPECT_EQ(imageExtension("dir.x\\noext"), "x\\noext");
    EXPECT_EQ(imageExtension("noext"), "");
    EXPECT_EQ(imageExtension("a.JpEg"), "jpeg");
}

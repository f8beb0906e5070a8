// The fixed-pitch Chinese fonts for the player's font menu.
#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "platform/platform.h"

namespace plat {

// Each font is listed by its first family name. Fontconfig leaves some CJK monospace faces unmarked: a family whose name
// says "Mono" counts as fixed-pitch too.
std::vector<std::string> fixedPitchChineseFonts() {
    std::vector<std::string> names;
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FONTFORMAT, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        FcChar8* format = nullptr;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
            std::string(reinterpret_cast<char*>(format)) != "TrueType")
            continue;
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
        std::string name(reinterpret_cast<char*>(family));
        bool fixed = spacing == FC_MONO || spacing == FC_DUAL || name.find("Mono") != std::string::npos;
        std::string gbk = utf8ToGbk(name);
        if (fixed && !gbk.empty() && gbk[0] != '@' && std::find(names.begin(), names.end(), gbk) == names.end())
            names.push_back(gbk);
    }
    std::sort(names.begin(), names.end());
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcLangSetDestroy(langs);
    FcPatternDestroy(pattern);
    return names;
}

}  // namespace plat

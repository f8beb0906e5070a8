// Define-block commands of image loading: jpegmode, spi, transmode.
#include <string>

#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "script/commands.h"
#include "script/error.h"
#include "script/lexer.h"

namespace {

// Lower-cases ASCII capitals only. A trail byte can have the value of a capital letter, and
// changing it would turn the character into another one.
void lowerAscii(std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (isLeadByte(text[i])) {
            ++i;   // the trail byte of a two-byte character stays as it is
        } else if (text[i] >= 'A' && text[i] <= 'Z') {
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
        }
    }
}

void cmdJpegMode() { graphicsSession().imageLoading.jpegMode = true; }

// spi "dllfile|extension"
void cmdSpi() {
    std::string entry;
    readString(entry);
    // Checked before the push, so the table never holds more than 50 entries; the 51st spi ends in
    // the error.
    if (static_cast<int>(graphicsSession().imageLoading.plugins.size()) >= kMaxImagePlugins)
        scriptError("错误", "SPI设定太多。");
    lowerAscii(entry);
    // Order matters: for two plug-ins with the same extension, pluginFor takes the one registered
    // first. An entry without '|' is stored but never matches.
    graphicsSession().imageLoading.plugins.push_back(entry);
}

// transmode leftup|rightup|copy|alpha
void cmdTransMode() {
    std::string mode;
    readWord(mode);
    // The mode is read when a specification is parsed, so pictures already loaded keep the
    // transparency they were given.
    if (mode == "leftup") graphicsSession().imageLoading.defaultTransparency = LEFTUP;
    else if (mode == "rightup") graphicsSession().imageLoading.defaultTransparency = RIGHTUP;
    else if (mode == "copy") graphicsSession().imageLoading.defaultTransparency = COPY;
    else if (mode == "alpha") graphicsSession().imageLoading.defaultTransparency = ALPHA;
    else scriptError("参数错误", "transmode的参数只能是leftup、rightup、copy、alpha。");
}

}  // namespace

std::span<const CommandRow> imageCommandRows() {
    constexpr CommandGroup D = CommandGroup::DefineOnly;
    // Static, because the returned span points into this table after the function has ended.
    static constexpr CommandRow rows[] = {
        {"jpegmode", D, "pictures", "", "A picture that fails to load as .bmp is tried again as .jpg", cmdJpegMode},
        {"spi", D, "pictures", "s", "Registers an image-decoder plug-in as \"dllfile|extension\"", cmdSpi},
        {"transmode", D, "pictures", "w:leftup/rightup/copy/alpha",
         "Sets the transparency mode of pictures loaded without a tag", cmdTransMode},
    };
    return rows;
}

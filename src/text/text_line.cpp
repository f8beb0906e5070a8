#include "text/text_line.h"

#include "platform/platform.h"
#include "script/source.h"

void displayTextLine() {
    int32_t start = scriptCursor;
    while (scriptBuffer[scriptCursor] != '\n' && scriptBuffer[scriptCursor] != '\0') ++scriptCursor;
    plat::trace("text", {std::string(scriptBuffer + start, scriptCursor - start)});
    if (scriptBuffer[scriptCursor] == '\n') ++scriptCursor;
}

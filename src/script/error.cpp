#include "script/error.h"

#include <cstdarg>
#include <cstdio>

#include "core/engine_exit.h"
#include "core/engine_state.h"
#include "platform/platform.h"
#include "script/script_state.h"
#include "script/source.h"

namespace {

// The message followed by where the cursor stands: the statement handed in
// from outside, or the file, line and the script text leading up to the cursor.
std::string errorText(const char* message) {
    std::string text = message;
    if (!scriptSession().source.scriptBuffer) return text;
    if (scriptSession().source.scriptCursor >= scriptSession().source.execArea) {
        text += "\n\nOVExec叫出:";
        text += scriptSession().source.scriptBuffer + scriptSession().source.execArea;
        return text;
    }
    int32_t cursor = scriptSession().source.scriptCursor > 0 ? scriptSession().source.scriptCursor : 0;
    LineLocation loc = locateLine(cursor);
    char line[64];
    std::snprintf(line, sizeof line, " line:%d\n", loc.lineNumber);
    text += "\n\n" + loc.fileName + line;
    // The text fits the work buffer (with the three line marks); an overlong
    // excerpt keeps its end.
    int32_t from = loc.lineEnds[2];
    int64_t room = kWorkBufferSize - 4 - static_cast<int64_t>(text.size());
    if (cursor - from > room) from = cursor - static_cast<int32_t>(room > 0 ? room : 0);
    for (int32_t k = from; k < cursor; ++k) {
        text += scriptSession().source.scriptBuffer[k];
        if (scriptSession().source.scriptBuffer[k] == '\n') text += k == loc.lineEnds[0] ? '>' : '|';
    }
    return text;
}

}  // namespace

void scriptError(const char* title, const char* message) {
    plat::releaseInstanceLock();
    coreProcess().saves->beforeErrorBox();
    std::string text = errorText(message);
    coreProcess().hooks->finalizeLayers();
    plat::messageBox(title, text, plat::BoxOk, plat::IconNone);
    coreProcess().sound->stopForErrorBox();
    shutdownEngine(plat::EndReason::ErrorBox, title, text, message);
}

void scriptErrorf(const char* title, const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    scriptError(title, buffer);
}

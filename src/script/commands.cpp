#include "script/commands.h"

#include <string>
#include <unordered_map>

#include "app/menu.h"
#include "graphics/archive.h"
#include "graphics/drawing.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "text/text_sprites.h"
#include "graphics/transition.h"
#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "script/error.h"
#include "script/executor.h"
#include "script/flow.h"
#include "script/script_state.h"
#include "script/system_commands.h"
#include "script/variables.h"
#include "text/glyph.h"
#include "text/lookback.h"
#include "text/text_display.h"
#include "text/text_window.h"

namespace {


CommandHandler find(const CommandTable::Map& map, const std::string& name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

// game: ends the define block.
void cmdGame() {
    applyDefaultFace();
    scriptProcess().executor.defineEnded = 1;
    completeMenuAtGame();
}

}  // namespace

void registerCommand(const char* name, CommandGroup group, CommandHandler handler) {
    scriptProcess().commands.group(group)[name] = handler;
}

void registerBuiltinCommands() {
    registerVariableCommands();
    registerFlowCommands();
    registerSystemCommands();
    registerWaitCommands();
    registerArchiveCommands();
    registerImageCommands();
    registerSpriteCommands();
    registerTextSpriteCommands();
    registerScreenCommands();
    registerTransitionCommands();
    registerDrawingCommands();
    registerAuthorToolCommands();
    registerGlyphCommands();
    registerMenuCommands();
    registerTextCommands();
    registerLookbackCommands();
    registerButtonCommands();
    registerChoiceCommands();
    registerRightClickCommands();
    registerCommand("game", CommandGroup::DefineOnly, cmdGame);
}

void dispatchCommand(const char* word, int phase) {
    std::string name = word;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // A leading '_' reaches the built-in command past the user commands.
    bool builtinOnly = !name.empty() && name[0] == '_';
    if (builtinOnly) {
        name.erase(0, 1);
    } else if (scriptSession().userCommandList.contains(name)) {
        callUserCommand(name);
        return;
    }
    CommandTable& t = scriptProcess().commands;
    CommandHandler handler = find(t.both, name);
    if (!handler) handler = find(phase == 1 ? t.defineOnly : t.runOnly, name);
    if (!handler) scriptErrorf("语法错误", "不正确的指令\"%s\"。", name.c_str());
    handler();
}

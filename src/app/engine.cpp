/*
 * Connects the parts of one engine. The constructor registers the three record groups, fills the
 * process group with the services that the layers call through, and indexes the commands. Host
 * passes the executor's requests on to the text, Lua, wait and savepoint code, and its startRun
 * prepares a new run.
 */
#include "app/engine.h"

#include <memory>

#include "app/command_table.h"
#include "app/environment.h"
#include "ext/lua_bridge.h"
#include "ext/plugins.h"
#include "graphics/archive.h"
#include "persist/persist_service.h"
#include "persist/savepoint.h"
#include "script/commands.h"
#include "script/error.h"
#include "sound/sound.h"
#include "sound/sound_service.h"
#include "text/text_line.h"

namespace {

// Rebuilds the group at the same address, so the pointers in ActiveGroups stay valid; references
// to things inside the old group don't.
template <class Group>
void renew(Group& group) {
    std::destroy_at(&group);
    std::construct_at(&group);
}

}  // namespace

Engine::Engine() {
    // Registered first, so the accessors already reach this engine while its services are set up.
    ActiveGroups& active = activeGroups();
    active.process = &process;
    active.session = &session;
    active.run = &run;
    process.messagePump = &pump_;
    process.host = &host_;
    process.overlays = std::make_unique<ButtonDisplays>();
    process.textPictures = std::make_unique<GlyphTextPictures>();
    process.playerWaits = std::make_unique<InteractionWaits>();
    installSound();
    process.saves = std::make_unique<PersistSaves>();
    process.environment = std::make_unique<AppEnvironment>();
    process.hooks = std::make_unique<LuaScriptHooks>();
    process.layerPlugins = std::make_unique<PluginLayers>();
    indexCommands(commandTable());
}

Engine::~Engine() {
    ActiveGroups& active = activeGroups();
    // Leaves the registration alone if it belongs to another engine.
    if (active.process == &process) active = ActiveGroups{};
}

void renewSession() { renew(appSession()); }

void renewRun() { renew(appRun()); }

void Engine::Host::defineStarts() { interactionRun().waits.clickTrap.label.clear(); }

void Engine::Host::trapCheck() { clickTrapCheck(); }

void Engine::Host::textStatement(int phase) {
    // Runs before the phase check, so a statement it takes raises no error in the define block.
    if (textLinePrologue()) return;
    if (phase == 1) scriptError("定义区块错误", "*define区块里不能使用表示文。");
    scriptProcess().executor.tagLineDone = 0;
    if (luaTextLine()) return;
    displayTextLine();
}

bool Engine::Host::tagLine(bool bracketForm) {
    const TextDisplay& d = textSession().textDisplay;
    // The bracket form needs both switches, the other form only the first; false tells the caller
    // that nothing was run.
    if (!d.pretextgosubEnabled || (bracketForm && !d.zenkakko)) return false;
    runTagLine(bracketForm);
    return true;
}

void Engine::Host::takeSavepoint() { takeSavepointNow(); }

bool Engine::Host::textHookRegistered() { return coreProcess().hooks->textHookActive(); }

void Engine::Host::literalLine() {
    if (luaLiteralLine()) return;
    displayLiteralLine();
}

void Engine::Host::afterReturn() { textAfterReturn(); }

void Engine::Host::startRun() {
    // Must stay first: renewing later would wipe out what the resets below set up.
    renewRun();
    // The run state of the parts that is not just fresh values.
    openArchives();
    resetTextForRun();
    resetScreenForRun();
    resetSpritesForRun();
    resetWaitsForRun();
    resetSoundForRun();
    clearLocalVariables();
    gotoLabel("start");
    coreProcess().inDefinePhase = 0;
    coreProcess().hooks->runStarted();
}

#include "app/engine.h"

#include <memory>

#include "script/commands.h"

namespace {

template <class Group>
void renew(Group& group) {
    std::destroy_at(&group);
    std::construct_at(&group);
}

}  // namespace

Engine::Engine() {
    ActiveGroups& active = activeGroups();
    active.process = &process;
    active.session = &session;
    active.run = &run;
    process.messagePump = &pump_;
    process.overlays = std::make_unique<ButtonDisplays>();
    process.textPictures = std::make_unique<GlyphTextPictures>();
    process.playerWaits = std::make_unique<InteractionWaits>();
    registerBuiltinCommands();
}

Engine::~Engine() {
    ActiveGroups& active = activeGroups();
    if (active.process == &process) active = ActiveGroups{};
}

void renewSession() { renew(appSession()); }

void renewRun() { renew(appRun()); }

// The interaction layer's records in the engine's lifetime groups.
#pragma once

#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/menu_window.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "sound/sound_state.h"

struct InteractionProcess : SoundProcess {
    // The right-click and wheel actions of the waits.
    std::unique_ptr<WaitActions> waitActions = std::make_unique<WaitActions>();
    MenuWindowStyle menuStyle;
};

struct InteractionSession : SoundSession {
    WaitLoop waitLoop;
    RightClickState rightClick;
    ChoiceState choiceState;
    MenuWindow menuWindow;
};

struct InteractionRun : SoundRun {
    WaitRun waits;
    ButtonState buttons;
    // rmode: 0 ignores right clicks; 1 again at every start of a run.
    int32_t rightClickMode = 1;
};

inline InteractionProcess& interactionProcess() { return static_cast<InteractionProcess&>(soundProcess()); }
inline InteractionSession& interactionSession() { return static_cast<InteractionSession&>(soundSession()); }
inline InteractionRun& interactionRun() { return static_cast<InteractionRun&>(soundRun()); }

// The interaction layer's records in the engine's lifetime groups.
#pragma once

#include "interaction/buttons.h"
#include "interaction/choice.h"
#include "interaction/right_click.h"
#include "interaction/wait.h"
#include "text/text_state.h"

struct InteractionProcess : TextProcess {
    // The right-click and wheel actions of the waits.
    std::unique_ptr<WaitActions> waitActions = std::make_unique<WaitActions>();
};

struct InteractionSession : TextSession {
    WaitLoop waitLoop;
    RightClickState rightClick;
    ChoiceState choiceState;
};

struct InteractionRun : TextRun {
    WaitRun waits;
    ButtonState buttons;
};

inline InteractionProcess& interactionProcess() { return static_cast<InteractionProcess&>(textProcess()); }
inline InteractionSession& interactionSession() { return static_cast<InteractionSession&>(textSession()); }
inline InteractionRun& interactionRun() { return static_cast<InteractionRun&>(textRun()); }

/*
 * Answers questions about the player's input from the stored signals, the play modes and the held
 * keys, and drains the event queue.
 */
#include "core/input.h"

#include "core/engine_state.h"
#include "platform/platform.h"

bool keyDownInFront(int key) { return coreProcess().appWindow.inFront && plat::keyHeld(key); }

bool skipKeyHeld() {
    if (!keyDownInFront(plat::KeyControl)) return false;
    return !coreProcess().switches.ctrlAlt || plat::keyHeld(plat::KeyAlt);
}

bool engineSkipping() { return coreRun().playModes.skipMode || skipKeyHeld(); }

bool typedCarriageReturn() {
    const CoreProcess& p = coreProcess();
    return p.appWindow.lastMessage == MsgChar && p.inputSignals.lastCharacter == '\r';
}

bool wheelTurnedUp() {
    const CoreProcess& p = coreProcess();
    return p.appWindow.lastMessage == MsgMouseWheel && p.inputSignals.lastCharacter > 0;
}

void discardPendingClicks() {
    plat::Event event;
    while (plat::pollEvent(event)) {
        if (event.type == plat::EventType::Text) continue;
        // A release dropped here never reaches buttonUp, so it neither requests an advance, ends
        // skip or auto mode, nor uses up an armed click capture.
        if (event.type == plat::EventType::MouseUp && event.button == plat::ButtonLeft) continue;
        if (MessagePump* p = coreProcess().messagePump) p->handleEvent(event);
    }
}

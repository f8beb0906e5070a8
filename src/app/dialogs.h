// The player's settings dialogs (CD drive, volumes, text speed, auto speed)
// and the version box with its debug-mode variable editor.
#pragma once

#include <cstdint>
#include <string>

// PlayerSoundSettings, the settings these dialogs change, is the sound's.
#include "sound/sound_state.h"

// The dialogs; each applies its values when closed with OK (the sliders of the
// volume and text-speed dialogs also while they move).
void cdDriveDialog();
void volumeDialog();
void textSpeedDialog();
void autoSpeedDialog();
// The version box, or in debug mode the variable editor.
void versionBox();

// The player's settings dialogs (CD drive, volumes, text speed, auto speed)
// and the version box with its debug-mode variable editor.
#pragma once

#include <cstdint>
#include <string>

// Settings of the sound parts that the menu and the dialogs change. The sound
// service reads them.
struct PlayerSoundSettings {
    bool soundOn = true;            // WAVEON / WAVEOFF
    bool cdOn = true;               // CDON / CDOFF
    std::string cdDrive;            // CD drive dialog; empty: the default
    // Attenuations 0 (full volume) ... 100 of the volume dialog.
    int32_t voiceVolume = 0, effectVolume = 0, musicVolume = 0;
    bool musicVolumeDisabled = false;   // delbgmvol: the music slider is off
};


// The dialogs; each applies its values when closed with OK (the sliders of the
// volume and text-speed dialogs also while they move).
void cdDriveDialog();
void volumeDialog();
void textSpeedDialog();
void autoSpeedDialog();
// The version box, or in debug mode the variable editor.
void versionBox();

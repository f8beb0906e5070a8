/*
 * Carries the player's sound settings to and from the envdata record, and selects a font by
 * posting its menu command.
 */
#include "app/environment.h"

#include "app/app_state.h"

void AppEnvironment::collect(EnvData& env) {
    const PlayerSoundSettings& s = appProcess().playerSound;
    env.soundOn = s.soundOn ? 1 : 0;
    env.cdOn = s.cdOn ? 1 : 0;
    env.cdDrive = s.cdDrive;
    env.voiceVolume = s.voiceVolume;
    env.effectVolume = s.effectVolume;
    env.musicVolume = s.musicVolume;
}

// Takes over the drive and the volumes but not soundOn or cdOn, then makes the volumes take
// effect.
void AppEnvironment::take(const EnvData& env) {
    PlayerSoundSettings& s = appProcess().playerSound;
    s.cdDrive = env.cdDrive;
    s.voiceVolume = env.voiceVolume;
    s.effectVolume = env.effectVolume;
    s.musicVolume = env.musicVolume;
    coreProcess().sound->applyVolumes();
}

void AppEnvironment::postFont(const std::string& face) {
    if (face == textSession().textFaces.defaultFace) {
        postCommand(CmdDefaultFont);
        return;
    }
    const MenuState& m = appSession().menuState;
    // The table index doubles as the command id, as fillFontMenu assigns it. A face that isn't
    // listed posts nothing.
    for (int i = 0; i < m.fontCount; ++i)
        if (m.fontMenuTable[i] == face) {
            postCommand(i);
            return;
        }
}

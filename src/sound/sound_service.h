// The engine's sound service: what the lower layers ask of the sound.
#pragma once

#include "core/services.h"

class EngineSound final : public SoundService {
public:
    void playWaitEndSound(bool page) override;
    void playChoiceSound(ChoiceSound sound, bool menu) override;
    void playLookbackSound(LookbackSound sound) override;
    void playOnChannel(int32_t channel, const std::string& file) override;
    bool voicePlaying() override;
    void stopVoiceOnClick() override;
    void housekeeping() override;
    int quietLevel() override;
    void applyVolumes() override;
    void restartCdTrack() override;
    void stopCdDevice() override;
    bool voiceShortcut(const std::string& word) override;
    void stopAllSounds(bool alsoEffects) override;
    void stopForErrorBox() override;
    void shutdown() override;
    bool channelPlaying(int32_t channel) override;
    void stopCdAndWave() override;
};

// Installs the sound service in the engine.
void installSound();

#include "sound/sound_save.h"

SoundSaveState soundSaveState() { return {}; }

void stopSoundForLoad() {}

void restartSoundFromSave(const SoundSaveState&) {}

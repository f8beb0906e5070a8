#include "sound/sound_commands.h"

std::span<const CommandRow> soundCommandRows() { return {}; }

#include "persist/persist_commands.h"

std::span<const CommandRow> persistCommandRows() { return {}; }

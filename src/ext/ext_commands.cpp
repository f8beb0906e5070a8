/*
 * Returns an empty span, so this table contributes no commands.
 */
#include "ext/ext_commands.h"

std::span<const CommandRow> extCommandRows() { return {}; }

// The engine's command table: every built-in command, one row each, gathered
// from the layers that handle them.
#pragma once

#include <vector>

#include "script/command_row.h"

// The rows in table order (gathered anew by each call; the rows themselves are constants).
std::vector<CommandRow> commandTable();

// The engine's command table: every built-in command, one row each, gathered
// from the layers that handle them.
#pragma once

#include <vector>

#include "script/command_row.h"

const std::vector<CommandRow>& commandTable();

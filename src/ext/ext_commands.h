// The ext layer's script commands.
#pragma once

#include <span>

#include "script/command_row.h"

std::span<const CommandRow> extCommandRows();

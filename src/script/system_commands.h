// Window and system commands of the script (caption, end, ...).
#pragma once

#include <span>

#include "script/command_row.h"

// caption and end.
std::span<const CommandRow> systemCommandRows();

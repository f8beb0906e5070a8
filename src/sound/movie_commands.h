// The movie and recorder commands: avi, mpegplay, mpegplay2, movie, swf,
// aviwriteopen, aviwrite, aviwriteclose.
#pragma once

#include <span>

#include "script/command_row.h"

std::span<const CommandRow> movieCommandRows();

// Window and system commands of the script (caption, end, ...).
#pragma once

void registerSystemCommands();

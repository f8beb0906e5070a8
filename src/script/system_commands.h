// Data and system commands of the script: strings, the clock and numbers,
// the registry and profile files, files and labels, the window and the
// system, and the define-block switches.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_row.h"

// The number at the start of a text as atoi reads it: blanks skipped, an
// optional sign, decimal digits (wrapping at 32 bits); 0 when there are none.
int32_t leadingNumber(const std::string& text);

// sin, cos, tan: the function of `degrees` times 1000, rounded half away from
// zero (the angle converted with 3.1415927 / 180), saturated to 32 bits.
int32_t trigonometry(int which, int32_t degrees);   // 0 sin, 1 cos, 2 tan

// The winexec command: after the sounds stop, the command line is split
// into arguments and the program started without a shell.
void startCommandLine(const std::string& commandLine);

// itoa, itoa2, atoi, len, mid, split, splitnum.
std::span<const CommandRow> stringCommandRows();
// caption, end, date, time, getversion, rnd, rnd2, sin, cos, tan, getreg,
// getini, filecreate, fileremove, labelexist, getwindowsize,
// movemousecursor, minimizewindow, definereset, winexec, shell, testfunc,
// and the define-block switches.
std::span<const CommandRow> systemCommandRows();

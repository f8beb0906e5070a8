// Writes the script's variables to a file: every non-zero numeric variable as
// %n=value and every non-empty string variable as $n="text" (UTF-8), one per
// line, in variable order (numbers first). Inside the quotes a backslash, a
// double quote, a newline and a carriage return are written \\, \", \n, \r.
#pragma once

#include <string>

bool writeVariableDump(const std::string& path);

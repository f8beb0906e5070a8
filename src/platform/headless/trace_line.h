// Lines of the headless trace: "<ms>\t<kind>\t<field>...", fields converted
// from GBK to UTF-8 and escaped (\\ \t \n \r).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::headless {

std::string escapeField(const std::string& utf8);
std::string traceLine(int64_t ms, const std::string& kind, const std::vector<std::string>& fieldsGbk);

}  // namespace plat::headless

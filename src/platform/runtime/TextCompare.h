#pragma once

#include <string>
#include <string_view>

// Every comparison of two texts in the program ignores letter case.
namespace TextCompare {

bool Equals(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, ignoring letter case.
int Compare(std::string_view a, std::string_view b);
std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);
// True when `text` begins with `prefix`, ignoring letter case.
bool StartsWith(std::string_view text, std::string_view prefix);

}  // namespace TextCompare

#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Writes CSV as RFC 4180 has it: a field is quoted when it holds a comma, a quote, a CR or an
// LF, quotes inside it doubled; records end in CR LF. Other fields go out as they stand, so a
// spreadsheet reads figures back as numbers.
class CsvWriter {
public:
    static void Field(std::ostream& out, std::string_view field);
    static void Record(std::ostream& out, const std::vector<std::string>& fields);
};

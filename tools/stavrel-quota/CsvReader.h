#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reads CSV text (RFC 4180, as spreadsheets write it) through libcsv, keeping the line on
// which each record starts so that refusals can name it. Blank lines are skipped; blanks
// around unquoted fields are removed; a UTF-8 byte-order mark at the start is ignored.
class CsvReader {
public:
    struct Record {
        int32_t line = 0;  // 1-based line of the file on which the record starts
        std::vector<std::string> fields;
    };

    // A text that is not CSV (a stray quote, an unterminated quoted field); what() names the
    // line.
    class ParseError : public std::runtime_error {
    public:
        ParseError(int32_t line, const std::string& reason);
        int32_t line() const noexcept { return mLine; }

    private:
        int32_t mLine;
    };

    // Throws ParseError, or std::bad_alloc when libcsv runs out of memory.
    static std::vector<Record> Parse(std::string_view text);
};

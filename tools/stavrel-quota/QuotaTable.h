#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The rows a command reports, with their column headers, written in one of the three output
// forms. Cells are kept as the texts the windows show; a column's kind says how the JSON and
// table forms treat them.
class QuotaTable {
public:
    enum class Kind {
        Text,     // a JSON string, left-aligned
        Integer,  // decimal digits with an optional minus: a JSON number, right-aligned
        Real,     // the single-precision text form (33.33333, 1.5E-05): a JSON number
    };
    struct Column {
        std::string header;
        Kind kind = Kind::Text;
    };
    enum class Format { Table, Csv, Json };

    explicit QuotaTable(std::vector<Column> columns);

    const std::vector<Column>& Columns() const { return mColumns; }
    // A row of exactly Columns().size() cells (checked: std::invalid_argument otherwise).
    void AddRow(std::vector<std::string> cells);
    void Reserve(std::size_t rows) { mRows.reserve(rows); }
    const std::vector<std::vector<std::string>>& Rows() const { return mRows; }
    std::size_t RowCount() const { return mRows.size(); }

    // "table", "csv", "json" (ignoring case); throws std::invalid_argument for anything else.
    static Format ParseFormat(std::string_view name);

    void Write(std::ostream& out, Format format) const;
    // Columns padded to their widest cell (counted in characters, not bytes), two blanks
    // between them, a line of dashes under the headers; numbers right-aligned. LF line ends.
    void WriteTable(std::ostream& out) const;
    // The headers as the first record, then one record per row (see CsvWriter).
    void WriteCsv(std::ostream& out) const;
    // An array of objects keyed by the headers, in column order, figures as JSON numbers.
    void WriteJson(std::ostream& out) const;

private:
    std::vector<Column> mColumns;
    std::vector<std::vector<std::string>> mRows;
};

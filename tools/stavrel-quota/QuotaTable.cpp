/*
 * Collects rows of ready-made text cells and writes them as an aligned table, CSV or JSON. Write
 * picks the writer for the format, and the writers only read the columns and rows, so a table can
 * be written more than once. They index a row by column number without a check of their own and
 * rely on AddRow having refused rows of another length. A column's kind steers the alignment in
 * the table form and the conversion to numbers in JSON, while CSV takes the texts as they are.
 */
#include "QuotaTable.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "CsvWriter.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"

namespace {

// Characters, not bytes: names are UTF-8 and a column must line up on the screen.
std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the top bits 10 and are not counted. The two bytes of "é",
        // 0xC3 and 0xA9, mask to 0xC0 and 0x80, so the width is 1.
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) {
            ++width;
        }
    }
    return width;
}

void Pad(std::ostream& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out << ' ';
    }
}

bool IsWholeNumberText(std::string_view text) {
    return text.find_first_of(".eE") == std::string_view::npos;
}

// The cell as a JSON number when the column holds figures. A cell that does not read as one
// (which the commands never make) stays a string rather than losing its text.
nlohmann::ordered_json JsonCell(const std::string& cell, QuotaTable::Kind kind) {
    if (kind == QuotaTable::Kind::Text) {
        return cell;
    }
    // The text decides, not the kind: a Real cell "50" becomes the integer 50, while "1.5E-05"
    // goes on to the conversion to double.
    if (IsWholeNumberText(cell)) {
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
        // Both tests are needed. For "12x" from_chars succeeds with 12 and stops at the "x", which
        // only the end pointer reveals; an empty text or a number too large for 64 bits shows in
        // the error code.
        if (ec == std::errc() && end == cell.data() + cell.size()) {
            return value;
        }
        return cell;
    }
    try {
        return Conversions::TextToDouble(cell);
    } catch (...) {
        return cell;
    }
}

}  // namespace

QuotaTable::QuotaTable(std::vector<Column> columns) : mColumns(std::move(columns)) {}

void QuotaTable::AddRow(std::vector<std::string> cells) {
    if (cells.size() != mColumns.size()) {
        throw std::invalid_argument("a row must have one cell per column");
    }
    mRows.push_back(std::move(cells));
}

QuotaTable::Format QuotaTable::ParseFormat(std::string_view name) {
    if (TextCompare::Equals(name, "table")) {
        return Format::Table;
    }
    if (TextCompare::Equals(name, "csv")) {
        return Format::Csv;
    }
    if (TextCompare::Equals(name, "json")) {
        return Format::Json;
    }
    throw std::invalid_argument("unknown output format: " + std::string(name));
}

void QuotaTable::Write(std::ostream& out, Format format) const {
    switch (format) {
        case Format::Table:
            WriteTable(out);
            break;
        case Format::Csv:
            WriteCsv(out);
            break;
        case Format::Json:
            WriteJson(out);
            break;
    }
}

void QuotaTable::WriteTable(std::ostream& out) const {
    // The headers give the starting widths, so a table without rows still lines up.
    std::vector<std::size_t> widths;
    widths.reserve(mColumns.size());
    for (const Column& column : mColumns) {
        widths.push_back(DisplayWidth(column.header));
    }
    for (const auto& row : mRows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
    }

    // One routine serves the headers, the dashes and the rows; the caller passes a function that
    // gives the cell of a column.
    const auto writeLine = [&](const auto& cellAt) {
        for (std::size_t c = 0; c < mColumns.size(); ++c) {
            const std::string_view cell = cellAt(c);
            // This unsigned difference cannot wrap, because the widths were measured over the very
            // cells that are written. In a column 11 wide, "42" leaves a gap of 9.
            const std::size_t gap = widths[c] - DisplayWidth(cell);
            const bool last = c + 1 == mColumns.size();
            if (c > 0) {
                out << "  ";
            }
            if (mColumns[c].kind == Kind::Text) {
                out << cell;
                // A text column at the end gets no padding, so its lines carry no trailing blanks.
                if (!last) {
                    Pad(out, gap);
                }
            } else {
                Pad(out, gap);
                out << cell;
            }
        }
        out << '\n';
    };

    writeLine([&](std::size_t c) { return std::string_view(mColumns[c].header); });
    // The dashes are stored because writeLine only receives views, which need texts that outlive
    // the call.
    const std::vector<std::string> dashes = [&] {
        std::vector<std::string> line;
        for (const std::size_t width : widths) {
            line.emplace_back(width, '-');
        }
        return line;
    }();
    writeLine([&](std::size_t c) { return std::string_view(dashes[c]); });
    for (const auto& row : mRows) {
        writeLine([&](std::size_t c) { return std::string_view(row[c]); });
    }
}

void QuotaTable::WriteCsv(std::ostream& out) const {
    std::vector<std::string> headers;
    headers.reserve(mColumns.size());
    for (const Column& column : mColumns) {
        headers.push_back(column.header);
    }
    CsvWriter::Record(out, headers);
    for (const auto& row : mRows) {
        CsvWriter::Record(out, row);
    }
}

void QuotaTable::WriteJson(std::ostream& out) const {
    // Made an array explicitly, so that a table without rows comes out as [] and not as null.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& row : mRows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (std::size_t c = 0; c < mColumns.size(); ++c) {
            object[mColumns[c].header] = JsonCell(row[c], mColumns[c].kind);
        }
        array.push_back(std::move(object));
    }
    // A name that is not valid UTF-8 gets replacement characters rather than no list at all.
    out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

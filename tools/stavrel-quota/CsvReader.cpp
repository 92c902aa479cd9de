#include "CsvReader.h"

#include <algorithm>
#include <memory>
#include <new>

#include <csv.h>

namespace {

struct ParseState {
    std::vector<CsvReader::Record> records;
    CsvReader::Record current;
    int32_t line = 1;           // the line being fed to the parser
    int32_t lastRecordEnd = 0;  // the line on which the last complete record ended
};

void OnField(void* data, std::size_t length, void* user) {
    auto* state = static_cast<ParseState*>(user);
    const char* text = static_cast<const char*>(data);
    std::string field = text == nullptr ? std::string() : std::string(text, length);
    if (state->current.fields.empty()) {
        // A field is reported on the line where it ends; a quoted one may have run over line
        // ends of its own, each one line further from where the record began.
        const auto breaks = static_cast<int32_t>(std::count(field.begin(), field.end(), '\n'));
        state->current.line = state->line - breaks;
    }
    state->current.fields.push_back(std::move(field));
}

void OnRecordEnd(int /*terminator*/, void* user) {
    auto* state = static_cast<ParseState*>(user);
    state->lastRecordEnd = state->line;
    state->records.push_back(std::move(state->current));
    state->current = CsvReader::Record{};
}

// The first line after `after` that holds more than blanks and line ends: where a record that
// the parser has not reported yet began.
int32_t FirstFilledLineAfter(std::string_view text, int32_t after) {
    int32_t line = 1;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (line > after &&
            text.substr(at, end - at).find_first_not_of(" \t\r") != std::string_view::npos) {
            return line;
        }
        at = end + 1;
        ++line;
    }
    return line;
}

struct ParserFree {
    void operator()(csv_parser* parser) const {
        csv_free(parser);
        delete parser;
    }
};

}  // namespace

CsvReader::ParseError::ParseError(int32_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), mLine(line) {}

std::vector<CsvReader::Record> CsvReader::Parse(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }

    std::unique_ptr<csv_parser, ParserFree> parser(new csv_parser);
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) {
        delete parser.release();
        throw std::bad_alloc();
    }

    const std::string_view whole = text;
    ParseState state;
    const auto fail = [&](int32_t line) {
        const int error = csv_error(parser.get());
        if (error == CSV_ENOMEM || error == CSV_ETOOBIG) {
            throw std::bad_alloc();
        }
        throw ParseError(line,
                         "not valid CSV (a quote out of place, or a quoted field that "
                         "does not end)");
    };

    // One line at a time, so that the parser's callbacks know which line they are on.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        if (csv_parse(parser.get(), text.data(), length, OnField, OnRecordEnd, &state) != length) {
            fail(state.line);
        }
        text.remove_prefix(length);
        if (end != std::string_view::npos) {
            ++state.line;
        }
    }
    if (csv_fini(parser.get(), OnField, OnRecordEnd, &state) != 0) {
        // An unterminated quoted field: name the line where its record began.
        fail(state.current.fields.empty() ? FirstFilledLineAfter(whole, state.lastRecordEnd)
                                          : state.current.line);
    }
    return std::move(state.records);
}

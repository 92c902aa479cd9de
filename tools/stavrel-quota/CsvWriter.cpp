/*
 * Writes CSV records to a stream, with Record placing commas between fields and Field quoting
 * where needed. The field a"b goes out as "a""b", and an empty field as nothing.
 */
#include "CsvWriter.h"

void CsvWriter::Field(std::ostream& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out << field;
        return;
    }
    out << '"';
    for (const char c : field) {
        if (c == '"') {
            out << '"';
        }
        out << c;
    }
    out << '"';
}

void CsvWriter::Record(std::ostream& out, const std::vector<std::string>& fields) {
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) {
            out << ',';
        }
        first = false;
        Field(out, field);
    }
    out << "\r\n";
}

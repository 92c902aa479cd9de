#pragma once

#include <QLocale>

// The user's number conventions, from the default QLocale (the system's, unless a test set
// another).
namespace UserLocale {
// The decimal separator as one character; '.' when the locale's is not a single ASCII
// character.
inline char DecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80) {
        return static_cast<char>(point.at(0).unicode());
    }
    return '.';
}
}  // namespace UserLocale

/*
 * Looks up the first installed family of a fixed preference list and builds the regular and bold
 * fonts on it, with a fresh lookup at each call.
 */
#include "platform/ui/ClassicFont.h"

#include <QApplication>
#include <QFontDatabase>

#include <array>

namespace ClassicFont {
QString Family() {
    static const std::array<const char*, 7> kFamilies = {
        "MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo",
        "Arial",         "Nimbus Sans",          "Helvetica"};
    for (const char* family : kFamilies) {
        const QString name = QString::fromLatin1(family);
        if (QFontDatabase::hasFamily(name)) {
            return name;
        }
    }
    return QApplication::font().family();
}

QFont Regular() {
    QFont font(Family());
    font.setPointSizeF(kPointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QFont Bold() {
    // Starting from Regular() keeps the size and every other attribute explicitly set; only the
    // weight differs.
    QFont font = Regular();
    font.setWeight(QFont::Bold);
    return font;
}
}  // namespace ClassicFont

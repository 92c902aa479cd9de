#pragma once

#include <QFont>

// The font that the program's twips layouts were drawn for: "MS Sans Serif" 8.25 points.
// Where that family is not installed, the first installed family of similar metrics
// (Microsoft Sans Serif, Liberation Sans, Arimo, Arial, Nimbus Sans, Helvetica) takes its
// place, else the application's default family; the size and weight stay.
namespace ClassicFont {
inline constexpr double kPointSize = 8.25;
// The family actually used, always one that is installed (or the default family).
QString Family();
// Family() at 8.25 points, normal weight, every attribute set explicitly, so that a control
// holding it does not take its parent's font.
QFont Regular();
QFont Bold();
}  // namespace ClassicFont

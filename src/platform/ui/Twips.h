#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Layouts are given in twips (1/1440 inch), 15 to a pixel at 96 dots per inch. Conversions
// round to the nearest pixel, halves away from zero, so a figure that is not a multiple of 15
// lands on the nearest pixel instead of always the one to its left.
namespace Twips {
inline constexpr int kPerPixel = 15;
inline constexpr int ToPixels(int twips) {
    return (twips >= 0 ? twips + kPerPixel / 2 : twips - kPerPixel / 2) / kPerPixel;
}
inline constexpr int FromPixels(int pixels) {
    return pixels * kPerPixel;
}
inline QPoint Point(int left, int top) {
    return QPoint(ToPixels(left), ToPixels(top));
}
inline QSize Size(int width, int height) {
    return QSize(ToPixels(width), ToPixels(height));
}
inline QRect Rect(int left, int top, int width, int height) {
    return QRect(Point(left, top), Size(width, height));
}
}  // namespace Twips

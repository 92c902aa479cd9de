#pragma once

#include <QRect>

// Layouts are given in twips, 15 to a pixel at 96 dots per inch.
namespace Twips {
inline constexpr int kPerPixel = 15;
inline constexpr int ToPixels(int twips) { return twips / kPerPixel; }
inline constexpr int FromPixels(int pixels) { return pixels * kPerPixel; }
inline QRect Rect(int left, int top, int width, int height) {
    return QRect(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}
}  // namespace Twips

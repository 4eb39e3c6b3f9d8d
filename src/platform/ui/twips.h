// Twips (1/1440 inch) and pixels: 15 twips per pixel at 96 dpi; Qt scales
// device pixels on high-dpi screens.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

namespace kov::twips {

inline constexpr int kPerPixel = 15;

inline constexpr int toPixels(double twips) {
  // nearest pixel, halves away from zero
  return static_cast<int>(twips >= 0 ? twips / kPerPixel + 0.5 : twips / kPerPixel - 0.5);
}
inline constexpr double fromPixels(int pixels) { return static_cast<double>(pixels) * kPerPixel; }
inline QSize toPixels(double width, double height) {
  return QSize(toPixels(width), toPixels(height));
}
inline QRect toPixels(double left, double top, double width, double height) {
  return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

}  // namespace kov::twips

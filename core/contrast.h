// WCAG 2's measure of how a colour stands out from another: the bullets' rule
// on the shipped stage and the human autopilot's eye both use it.
#pragma once

#include <cmath>

// The relative luminance of a colour of 0 to 255 components, 0 to 1.
inline double RelativeLuminance(int r, int g, int b) {
  const auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The contrast ratio of two relative luminances, 1 to 21.
inline double ContrastRatio(double l1, double l2) {
  return l1 > l2 ? (l1 + 0.05) / (l2 + 0.05) : (l2 + 0.05) / (l1 + 0.05);
}

/*
 * Stateless helpers for distance, random offsets and bounded conversion to int.
 */
#include "core/math.h"

#include <cmath>

#include "platform/platform.h"

double Distance(double x1, double y1, double x2, double y2) {
  return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

double RandomSpread(double a) {
  const int r = RandomInt(10000);
  return -a + (2 * a * r) / 10000;
}

int ToInt(double v, double limit) {
  // NaN fails both comparisons below and would reach an undefined cast.
  if (std::isnan(v)) return 0;
  if (v >= limit) return static_cast<int>(limit);
  if (v <= -limit) return static_cast<int>(-limit);
  return static_cast<int>(v);
}

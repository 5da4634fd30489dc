// Angles and the small numeric helpers that every subsystem shares.
#pragma once

// The game's pi is this literal, and every angle constant is derived from it:
// the patterns' angles add up exactly as they always have, which the recorded
// replays depend on.
constexpr double kPi = 3.141592653589;
constexpr double kTwoPi = 2 * kPi;
constexpr double kHalfPi = kPi / 2;
constexpr double kQuarterPi = kPi / 4;
constexpr double kDegree = kPi / 180;
static_assert(kTwoPi == 6.283185307178 && kHalfPi == 1.5707963267945 &&
              kQuarterPi == 0.78539816339725 && kDegree == 0.01745329251993889);

double Distance(double x1, double y1, double x2, double y2);

// A random real from -a to a in 10001 equal steps, both ends included.
double RandomSpread(double a);

// Truncation toward zero for the kit's integer arguments, defined for any
// value: NaN gives 0, and places far off screen stop at +-limit, where the kit
// can still add a glyph size without overflow.
constexpr double kPlaceLimit = 1 << 30;
int ToInt(double v, double limit = kPlaceLimit);

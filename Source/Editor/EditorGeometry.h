#pragma once

#include <cmath>

// The page's design size and the window's limits around it.
namespace EditorGeometry
{
inline constexpr int designWidth = 1220;
inline constexpr int designHeight = 1008;
inline constexpr int minScalePercent = 50;
inline constexpr int maxScalePercent = 200;
inline constexpr double aspectRatio = (double) designWidth / (double) designHeight;
inline constexpr int widthTolerance = 1;
inline constexpr unsigned int backgroundColour = 0xff17180f;

// Nearest integer, halves to the even neighbour (762.5 gives 762).
inline int roundHalfEven (double x) { return (int) std::nearbyint (x); }

inline int scaledWidth (double percent) { return roundHalfEven (percent / 100.0 * designWidth); }
inline int scaledHeight (double percent) { return roundHalfEven (percent / 100.0 * designHeight); }
inline int widthForHeight (int height) { return roundHalfEven ((double) height / designHeight * designWidth); }
}

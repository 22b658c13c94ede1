// Capacities of the main program's data: the unit cell, the saved patterns and their lines,
// and the largest picture a pattern can be. The project file, the program state and the
// workspace all size their containers with these.
#pragma once

#include <cstdint>

namespace mirvo {

inline constexpr int kMaxElements = 16;          // elements of the unit cell
inline constexpr int kMaxAtomsPerElement = 128;  // atoms of one element
inline constexpr int kMaxSavedPatterns = 10;     // patterns of one list, saved patterns
inline constexpr int kMaxSavedLines = 32;        // lines of one pattern
inline constexpr int kMaxSavedPoints = 64;       // points of one line

// Pictures are checked against these before anything is allocated.
inline constexpr std::int32_t kMaxPatternSide = 16384;       // pixels a side
inline constexpr std::int64_t kMaxPatternPixels = 67108864;  // pixels in all

}  // namespace mirvo

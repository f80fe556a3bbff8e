// The page rows of Pattern mode's screens (negative selection ids) and the screen operation that
// highlights each: the audition screen has the pattern row only, the edit screen five rows.
//
// Static tables shared by every pattern controller; the controller keeps a pointer to the one in use.
#pragma once

#include "lcd/screens/APatternScreen.h"

namespace PatternRows {

inline constexpr int kPatternRow = -5;
inline constexpr int kTrackRow = -4;
inline constexpr int kTempoRow = -3;
inline constexpr int kExternalRow = -2;
inline constexpr int kKitRow = -1;

struct AEntry {
  int row;
  // Highlights (true) or releases (false) the row's field.
  void (APatternScreen::*select)(bool on);
};

struct AMap {
  const AEntry* entries;
  int count;
};

AMap AuditionMap();
// -5, -4, -2, -1, -3.
AMap EditMap();
// The row's entry in the map; null when the map has no such row.
const AEntry* Find(AMap map, int row);

}  // namespace PatternRows

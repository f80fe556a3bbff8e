/*
 * Pairs each page row of Pattern mode's screens with the screen operation that highlights its
 * field, and looks rows up by id.
 */
#include "modes/sequencing/APatternRowMap.h"

#include <iterator>

namespace PatternRows {

namespace {

constexpr AEntry kAuditionEntries[] = {{kPatternRow, &APatternScreen::SelectNameField}};

constexpr AEntry kEditEntries[] = {
    {kPatternRow, &APatternScreen::SelectNameField}, {kTrackRow, &APatternScreen::SelectTrackField},
    {kExternalRow, &APatternScreen::SelectKindField}, {kKitRow, &APatternScreen::SelectKitField},
    {kTempoRow, &APatternScreen::SelectTempoField},
};

}  // namespace

AMap AuditionMap() { return {kAuditionEntries, static_cast<int>(std::size(kAuditionEntries))}; }

AMap EditMap() { return {kEditEntries, static_cast<int>(std::size(kEditEntries))}; }

// A linear scan in table order; a row the map lacks, such as -4 in the audition map, gives null.
const AEntry* Find(AMap map, int row) {
  for (int i = 0; i < map.count; ++i) {
    if (map.entries[i].row == row) return &map.entries[i];
  }
  return nullptr;
}

}  // namespace PatternRows

/*
 * Maps a requested child mode, plus three facts the caller supplies, to an accept-or-refuse
 * answer; any mode not listed is refused with no alert.
 */
#include "modes/sequencing/APatternChildHosting.h"

#include "firmware/AModeTable.h"

namespace PatternChildHosting {

AChildAnswer CanHost(int modeId, bool hasParent, bool selectedTrackHasKit, bool runsAsPlugIn) {
  switch (modeId) {
    case kModeJamm:
    case kModeBrowse:
    case kModeSystem:
    case kModeVolume:
    case kModeDelayBus:
    case kModeReverbBus:
    case kModeFreakBus:
    case kModeCompEqBus:
      return {true, nullptr};
    case kModeExport:
      if (runsAsPlugIn) return {false, kExportInPlugInText};
      return {true, nullptr};
    case kModeSong:
      // A pattern that is itself a song entry's child does not open another song.
      return {!hasParent, nullptr};
    case kModeKit:
    case kModeInstrument:
      // Being a child rules out Kit and Instrument silently, and this is checked before the kit,
      // so the no-kit alert never shows for a child pattern.
      if (hasParent) return {false, nullptr};
      if (!selectedTrackHasKit) return {false, kNoKitText};
      return {true, nullptr};
    default:
      return {false, nullptr};
  }
}

}  // namespace PatternChildHosting

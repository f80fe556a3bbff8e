// Which child modes Pattern mode hosts, and the alert it shows when it refuses one for a reason the
// musician can act on.
//
// Pure: the controller passes what the answer depends on (whether it is itself a child, whether the
// selected track has a kit, whether the program runs as a plug-in) and shows the alert it gets back.
#pragma once

namespace PatternChildHosting {

inline constexpr const char* kExportInPlugInText =
    "Export is not available in Tamboro Virtual plug-ins.\n\nUse the standalone Tamboro Virtual application, or "
    "record the plug-in output in the plug-in host.";
inline constexpr const char* kNoKitText =
    "The selected track does not have a kit.\n\nSelect another track or set the kit for this one, then try again.\n";

struct AChildAnswer {
  bool accepted;
  // Shown with "OK" when refused; null: refused (or accepted) without a word.
  const char* alert;
};

AChildAnswer CanHost(int modeId, bool hasParent, bool selectedTrackHasKit, bool runsAsPlugIn);

}  // namespace PatternChildHosting

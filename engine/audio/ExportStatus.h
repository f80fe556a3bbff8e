// How the last export or live recording went, as the export and sample modes read it.
#pragma once

namespace SoundCore {

enum class ExportStatus : int {
  None = 0,      // no export or recording since the engine started
  Running = 1,   // being prepared or written
  Written = 2,   // ended and saved under its name
  CutShort = 3,  // a live take the disk could not keep up with: what was recorded until then is saved
  Failed = 4,    // nothing saved; a file that already had the name is unchanged (an alert said why)
};

}  // namespace SoundCore

/*
 * Keeps one process-wide opener in an atomic slot that SetSampleModeOpener replaces;
 * OpenSampleMode loads it once, then calls it or returns null when unset.
 */
#include "modes/sequencing/ASampleModeOpener.h"

#include <atomic>

namespace {

std::atomic<ASampleModeOpener>& Opener() {
  static std::atomic<ASampleModeOpener> opener{nullptr};
  return opener;
}

}  // namespace

void SetSampleModeOpener(ASampleModeOpener opener) { Opener().store(opener); }

AModeController* OpenSampleMode(const AHardwareFile& file, AModeController* parent) {
  ASampleModeOpener opener = Opener().load();
  return opener != nullptr ? opener(file, parent) : nullptr;
}

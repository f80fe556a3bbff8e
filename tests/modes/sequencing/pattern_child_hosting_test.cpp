// The child modes Pattern mode hosts, and the alerts of the refusals a musician can act on.
#include <gtest/gtest.h>

#include <string>

#include "firmware/AModeTable.h"
#include "modes/sequencing/APatternChildHosting.h"

namespace {

namespace H = PatternChildHosting;

// Each row gives a mode, the three conditions CanHost is asked under, and the answer expected; the
// same mode can appear under different conditions, as Export, Song and Kit do, so one row does not
// stand for the whole mode.
TEST(PatternChildHosting, EveryModeIsAnsweredAsATopPatternAChildPatternAndAPlugIn) {
  // Expected only where Kit or Instrument is asked without a kit; other refusals in the table
  // carry no alert.
  const std::string noKit =
      "The selected track does not have a kit.\n\nSelect another track or set the kit for this one, then try again.\n";
  // Expected only for Export when the plug-in host flag is set; the same Export row without it is
  // accepted.
  const std::string plugIn =
      "Export is not available in Tamboro Virtual plug-ins.\n\nUse the standalone Tamboro Virtual application, or "
      "record the plug-in output in the plug-in host.";
  const struct {
    int mode;
    bool hasParent;
    bool hasKit;
    bool plugInHost;
    bool accepted;
    // Empty means no alert is expected, whether the mode is accepted or refused.
    std::string alert;
  } cases[] = {
      {kModeJamm, false, false, false, true, ""},
      {kModeBrowse, true, false, false, true, ""},
      {kModeSystem, false, true, false, true, ""},
      {kModeVolume, false, true, false, true, ""},
      {kModeDelayBus, false, true, false, true, ""},
      {kModeReverbBus, false, true, false, true, ""},
      {kModeFreakBus, false, true, false, true, ""},
      {kModeCompEqBus, true, true, false, true, ""},
      {kModeExport, false, true, false, true, ""},
      {kModeExport, false, true, true, false, plugIn},
      {kModeSong, false, true, false, true, ""},
      {kModeSong, true, true, false, false, ""},
      {kModeKit, false, true, false, true, ""},
      {kModeInstrument, false, true, false, true, ""},
      {kModeKit, false, false, false, false, noKit},  // an External track or a track without a kit
      {kModeInstrument, false, false, false, false, noKit},
      {kModeKit, true, true, false, false, ""},
      {kModePattern, false, true, false, false, ""},
      {kModeSample, false, true, false, false, ""},
      {kModeBrowseSamples, false, true, false, false, ""},
      {kModeNone, false, true, false, false, ""},
      {-1, false, true, false, false, ""},
  };
  for (const auto& c : cases) {
    const H::AChildAnswer answer = H::CanHost(c.mode, c.hasParent, c.hasKit, c.plugInHost);
    EXPECT_EQ(answer.accepted, c.accepted) << "mode " << c.mode << " parent " << c.hasParent << " kit " << c.hasKit;
    // A null alert is read as an empty string, so a row expecting "" passes whether CanHost
    // returns null or an empty text.
    EXPECT_EQ(answer.alert != nullptr ? std::string(answer.alert) : std::string(), c.alert) << "mode " << c.mode;
  }
}

}  // namespace

// Jamm mode over the real Pattern mode on the factory content, driven by firmware events.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/FirmwareTestDoubles.h"
#include "documents/APattern.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Preferences.h"
#include "modes/sequencing/AExportModeController.h"
#include "modes/sequencing/AJammModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASequencingModes.h"
#include "support/TestSupport.h"
#include "FactoryFirmwareTest.h"

namespace {

using FirmwareTesting::ControllerOptions;
using FirmwareTesting::TestController;
using FirmwareTesting::World;
using TestSupport::WaitFor;

// Whether Jamm's page was still on the stack each time a mode switch announced its change.
class JammSeenAtModeChange : public AListener {
 public:
  explicit JammSeenAtModeChange(AFirmware& firmware) : firmware_(firmware) {
    ANotificationCenter::AddListener(kMessageModeChanged, this);
  }
  ~JammSeenAtModeChange() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification&) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(firmware_.IsModeOnStack(kModeJamm));
  }
  std::vector<bool> Seen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  AFirmware& firmware_;
  mutable std::mutex mutex_;
  std::vector<bool> seen_;
};

class JammModeTest : public SequencingTesting::FactoryFirmwareTest {
 protected:
  JammModeTest() { answerDialogsAtQuit_ = false; }

  void StartFirmware() {
    ASSERT_NO_FATAL_FAILURE(OpenStartMode({"Pattern", "Jamm", "Export"}));
    pattern_ = Controller();
    ASSERT_TRUE(Settled());
  }

  // Everything posted before has been handled: the pattern controller takes the roll keys from
  // under any page, and the firmware thread handles events in order. A wait screen of the start
  // swallows keys, so the key is pressed again.
  bool Settled() override {
    bool rolled = false;
    for (int attempt = 0; attempt < 50 && !rolled; ++attempt) {
      Post(kEventKey8Down);
      rolled = WaitFor([this] { return pattern_->IsRollEnabled(); }, std::chrono::milliseconds(200));
    }
    if (!rolled) return false;
    Post(kEventKey8Up);
    return WaitFor([this] { return !pattern_->IsRollEnabled() && firmware_->GetQueuedEventCount() == 0; });
  }

  void Wheel(float step) {
    firmware_->PostEvent(
        AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step})});
    ASSERT_TRUE(Settled());
  }
  void TrackControl(std::uint32_t type, int track, float fraction) {
    firmware_->PostEvent(
        AFirmwareEvent{type, 0, AFirmwareEvent::MessageParam(new ATrackParamMessage(0, track, fraction))});
    ASSERT_TRUE(Settled());
  }

  AJammModeController* Jamm() {
    return dynamic_cast<AJammModeController*>(firmware_->GetCurrentModeController());
  }
  void OpenJamm() {
    Press(kEventJammButton);
    ASSERT_NE(Jamm(), nullptr);
  }
  APattern& Pattern() { return *pattern_->GetCurrentPattern(); }

  World world_;
  APatternModeController* pattern_ = nullptr;
};

TEST_F(JammModeTest, TheJammButtonOpensThePageOverThePatternAndClosesItAgain) {
  StartFirmware();
  OpenJamm();
  AJammModeController* jamm = Jamm();
  EXPECT_EQ(jamm->GetParent(), pattern_);
  EXPECT_EQ(pattern_->GetChild(), jamm);
  EXPECT_EQ(firmware_->GetTopScreen(), &jamm->GetScreen());
  EXPECT_TRUE(LightLit("Jamm"));
  EXPECT_EQ(jamm->GetScreen().GetTrackNumber().GetText(), "1");
  EXPECT_EQ(jamm->GetScreen().GetPatternName().GetText(), "Analog Beat");
  EXPECT_EQ(jamm->GetSelectedIndex(), AJammModeController::kTrackRow);

  TiXmlElement state("AFirmware");
  jamm->SaveState(state);
  ASSERT_NE(state.FirstChildElement("Mode"), nullptr);
  EXPECT_STREQ(state.FirstChildElement("Mode")->Attribute("name"), "Jamm");

  // Jamm again, Audition (the Exit key), the cursor button (Esc) and the Pattern button (Ctrl+2) each
  // close the page and leave Pattern mode current.
  const std::uint32_t closings[] = {kEventJammButton, kEventAudition, kEventCursorButton,
                                    kEventPatternButton};
  for (std::uint32_t closing : closings) {
    if (closing != closings[0]) OpenJamm();
    Press(closing);
    EXPECT_EQ(firmware_->GetCurrentModeController(), pattern_) << closing;
    EXPECT_EQ(pattern_->GetChild(), nullptr) << closing;
    EXPECT_FALSE(LightLit("Jamm")) << closing;
  }
}

TEST_F(JammModeTest, TheFactoryMakesJammOnlyOverAPatternController) {
  StartFirmware();
  AModeRequest request;
  request.modeId = kModeJamm;
  EXPECT_EQ(AModeTable::Create(request), nullptr);
  TestController other(kModeSong, nullptr, world_, ControllerOptions{});
  request.parent = &other;
  EXPECT_EQ(AModeTable::Create(request), nullptr);
}

TEST_F(JammModeTest, TheWheelOnTheTrackRowWrapsAroundSixteenTracks) {
  StartFirmware();
  OpenJamm();
  Wheel(-1.0f);
  EXPECT_EQ(pattern_->GetSelectedTrack(), 15);
  EXPECT_EQ(Jamm()->GetScreen().GetTrackNumber().GetText(), "16");
  Wheel(1.0f);
  EXPECT_EQ(pattern_->GetSelectedTrack(), 0);
  EXPECT_EQ(Jamm()->GetScreen().GetTrackNumber().GetText(), "1");
}

TEST_F(JammModeTest, TrackControlFractionsGiveTheMinimumTheMiddleAndTheMaximum) {
  StartFirmware();
  OpenJamm();
  struct Case {
    std::uint32_t event;
    int (APattern::*read)(int) const;
    int minimum, middle, maximum;
  };
  const Case cases[] = {
      {kEventObjectPayload86, &APattern::GetTrackLevel, 0, 64, 127},
      {kEventObjectPayload87, &APattern::GetTrackPan, -70, 0, 70},
      {kEventObjectPayload88, &APattern::GetTrackFilterFreq, 0, 64, 127},
      {kEventObjectPayload89, &APattern::GetTrackFilterParam2, 0, 64, 127},
  };
  for (const Case& c : cases) {
    for (int track : {0, 3}) {
      TrackControl(c.event, track, 1.0f);
      EXPECT_EQ((Pattern().*c.read)(track), c.maximum) << c.event << " track " << track;
      TrackControl(c.event, track, 0.0f);
      EXPECT_EQ((Pattern().*c.read)(track), c.minimum) << c.event << " track " << track;
      TrackControl(c.event, track, 0.5f);  // 63.5 rounds away from zero
      EXPECT_EQ((Pattern().*c.read)(track), c.middle) << c.event << " track " << track;
    }
  }
  // The selected track's gauges follow; the level gauge is at 64 / 127.
  EXPECT_NEAR(Jamm()->GetScreen().GetGauge(AJammScreen::kLevel).GetValue(), 64.0f / 127.0f, 1e-4f);
}

TEST_F(JammModeTest, TheSecondFilterControlReachesItsTrackWhateverLabelTheLastModeWrote) {
  StartFirmware();
  // Between events the firmware thread is idle: the two tracks get their modes here.
  Pattern().SetTrackFilterMode(0, 1, false);  // "Q"
  Pattern().SetTrackFilterMode(1, 5, false);  // "Gain": now the name the property shows
  ASSERT_EQ(APattern::FilterParamLabel(), "Gain");
  OpenJamm();
  AJammModeController* jamm = Jamm();
  EXPECT_EQ(jamm->GetScreen().GetLabel(AJammScreen::kFilterParam2).GetText(), "Q");

  TrackControl(kEventObjectPayload89, 0, 1.0f);
  EXPECT_EQ(Pattern().GetTrackFilterParam2(0), 127);
  EXPECT_NEAR(jamm->GetScreen().GetGauge(AJammScreen::kFilterParam2).GetValue(), 1.0f, 1e-4f);

  // A drag of the gauge on the LCD comes under the label the gauge shows ("Q").
  const int before = Pattern().GetTrackFilterParam2(0);
  jamm->HandleScreenControl(0.0f, -0.5f, "Q");
  ASSERT_TRUE(Settled());
  EXPECT_LT(Pattern().GetTrackFilterParam2(0), before);
  EXPECT_EQ(Pattern().GetTrackFilterParam2(1), AJamm::kDefaultFilterParam);

  // A control of a name the pattern has no property for changes nothing.
  jamm->HandleScreenControl(1.0f, 1.0f, "NoSuchControl");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Jamm(), jamm);
}

TEST_F(JammModeTest, SoftKeysFiveAndSixPageAroundThePatternProperties) {
  StartFirmware();
  OpenJamm();
  AJammModeController* jamm = Jamm();
  const int pages = jamm->GetPageSet().GetPageCount();
  ASSERT_GE(pages, 2);
  EXPECT_EQ(jamm->GetScreen().GetSoftKeyLabel(0), "Bar Length");
  Press(kEventSoftKey, 5);
  EXPECT_EQ(jamm->GetSoftKeyPage(), pages - 1);
  Press(kEventSoftKey, 6);
  EXPECT_EQ(jamm->GetSoftKeyPage(), 0);
  Press(kEventSoftKey, 6);
  EXPECT_EQ(jamm->GetSoftKeyPage(), 1);
  EXPECT_EQ(jamm->GetScreen().GetSoftKeyLabel(0), "Signature");

  // A key selects its property, and the wheel changes it for the selected track.
  Press(kEventSoftKey, 6);
  Press(kEventSoftKey, 0);
  ASSERT_EQ(jamm->GetSelectedIndex(), 0);
  const int bars = Pattern().GetTrackBarLength(0);
  Wheel(1.0f);
  EXPECT_EQ(Pattern().GetTrackBarLength(0), bars + 1);
}

TEST_F(JammModeTest, APageSetWithoutPagesDoesNotPage) {
  StartFirmware();
  AJammModeController orphan(nullptr);
  EXPECT_EQ(orphan.GetPageSet().GetPageCount(), 0);
  EXPECT_TRUE(orphan.HandleJammSoftKey(6));
  EXPECT_TRUE(orphan.HandleJammSoftKey(5));
  EXPECT_EQ(orphan.GetSoftKeyPage(), 0);
}

TEST_F(JammModeTest, ExportFromJammOpensOverThePatternAndJammLeavesAfterTheSwitch) {
  StartFirmware();
  OpenJamm();
  JammSeenAtModeChange seen(*firmware_);
  Press(kEventExportButton);
  auto* exporter = dynamic_cast<AExportModeController*>(firmware_->GetCurrentModeController());
  ASSERT_NE(exporter, nullptr);
  // The switch ran to its end with the page still there: it left afterwards.
  EXPECT_EQ(seen.Seen(), std::vector<bool>{true});
  EXPECT_FALSE(firmware_->IsModeOnStack(kModeJamm));
  EXPECT_FALSE(LightLit("Jamm"));
  EXPECT_EQ(exporter->GetParent(), pattern_);
  EXPECT_EQ(pattern_->GetChild(), exporter);
  EXPECT_EQ(exporter->GetRequesterModeId(), kModePattern);

  // Audition returns from Export to its requester: Pattern mode is current again.
  Press(kEventAudition);
  EXPECT_EQ(firmware_->GetCurrentModeController(), pattern_);
  EXPECT_EQ(pattern_->GetChild(), nullptr);
}

}  // namespace

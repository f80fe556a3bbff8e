// Saving the unsaved pattern when another one is loaded, driven through firmware events again and
// again: the wheel loads the next pattern, "Yes" to the question, a typed name, "User". Each time
// the flow ends with the copy written on the User pack or with an alert saying why, never silently.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FactoryFirmwareTest.h"
#include "core/AKeyCodes.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/ASaveLocationMixin.h"
#include "modes/sequencing/AEditableObjectTraits.h"
#include "modes/sequencing/APatternModeController.h"
#include "support/TestSupport.h"

namespace {

using TestSupport::WaitFor;

constexpr int kRuns = 30;
constexpr std::uint32_t kEventForceLoad = 78;
constexpr auto kFlowTimeout = std::chrono::seconds(20);

class LoadAnotherSaveFlow : public SequencingTesting::FactoryFirmwareTest {
 protected:
  // The question about the unsaved pattern is on top.
  bool Asks() {
    bool asks = false;
    firmware_->WithTopScreen([&](AScreen* top) {
      auto* question = dynamic_cast<AConfirmationScreen*>(top);
      asks = question != nullptr && dynamic_cast<AWaitScreen*>(top) == nullptr &&
             question->GetMessage() == kLoadAnotherItemText;
    });
    return asks;
  }

  // The current pattern loaded (event 78, as a pad on a pattern not loaded yet posts it).
  bool Load() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!Settled()) return false;
      if (Controller()->GetCurrentPattern()->IsLoaded()) return true;
      Post(kEventForceLoad);
      WaitOnFirmwareThread([&] { return Controller() != nullptr && Controller()->GetCurrentPattern()->IsLoaded(); },
                           std::chrono::seconds(2));
    }
    return false;
  }

  // Somewhere under the test's folders: the User pack lies in the private HOME.
  bool Written(const std::string& name) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(temp_.path(), error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error) return false;
      if (it->path().filename() == name + ".qdpt") return true;
    }
    return false;
  }

  // An alert on top that is not the success message.
  std::string AlertShown() {
    std::string text;
    firmware_->WithTopScreen([&](AScreen* top) {
      if (auto* alert = dynamic_cast<AConfirmationScreen*>(top)) text = alert->GetMessage();
    });
    return text == "Pattern saved successfully." ? std::string() : text;
  }

  void TypeName(const std::string& name) {
    Post(kEventKeyPress, AKeyCode::kHome);
    for (int i = 0; i < 40; ++i) Post(kEventKeyPress, AKeyCode::kDelete);
    for (char c : name) Post(kEventKeyPress, static_cast<unsigned char>(c));
  }

  void Wheel(float step) {
    firmware_->PostEvent(
        AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step}), 0, 0});
  }
};

TEST_F(LoadAnotherSaveFlow, EveryYesEndsWithTheCopyWrittenOrAnAlert) {
  ASSERT_NO_FATAL_FAILURE(OpenStartMode());
  ASSERT_TRUE(Settled());
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // A factory pattern loaded and changed: the other one on the list asks about it.
    APattern* pattern = nullptr;
    for (int step = 0; step < 40; ++step) {
      ASSERT_TRUE(Load());
      pattern = Controller()->GetCurrentPattern();
      if (!pattern->IsWritable()) break;
      Wheel(1.0f);
      ASSERT_TRUE(Settled());
    }
    ASSERT_FALSE(pattern->IsWritable());
    pattern->SetDirty(true);
    // Back and forth between the two factory patterns.
    Wheel(run % 2 == 0 ? 1.0f : -1.0f);

    // A wait screen (a kit loading) takes the keys while it shows: "Yes" until the name page comes.
    ASSERT_TRUE(WaitFor([&] { return Asks(); })) << "no question about the unsaved pattern";
    ACategorizedSaveScreen* page = nullptr;
    for (int attempt = 0; attempt < 20 && page == nullptr; ++attempt) {
      if (Asks()) Post(kEventSoftKey, static_cast<std::int32_t>(AConfirmationScreen::kYesKey));
      ASSERT_TRUE(Drained());
      WaitFor(
          [&] {
            return (page = dynamic_cast<ACategorizedSaveScreen*>(firmware_->GetTopScreen())) != nullptr;
          },
          std::chrono::milliseconds(500));
    }
    ASSERT_NE(page, nullptr) << "\"Yes\" opened no name page";
    const std::string name = "Flow" + std::to_string(run);
    TypeName(name);
    ASSERT_TRUE(WaitFor([&] { return page->GetNameField().GetText() == name; }));
    int userKey = -1;
    for (int key = 0; key < ASaveLocationMixin::kLocationKeyCount; ++key)
      if (ASaveLocationMixin::GetLocationLabel(page->GetShownLocation(key)) == "User") userKey = key;
    ASSERT_NE(userKey, -1);
    Post(kEventSoftKey, userKey);

    std::string alert;
    const bool ended = WaitFor(
        [&] {
          alert = AlertShown();
          return Written(name) || !alert.empty();
        },
        kFlowTimeout);
    EXPECT_TRUE(ended) << "the flow ended silently: no file, no alert";
    EXPECT_TRUE(Written(name)) << "not written; the alert said: " << alert;
    if (!ended) return;
    // Whatever is still up (the success message) goes before the next run.
    ASSERT_TRUE(WaitFor(
        [&] {
          return Controller() != nullptr && firmware_->GetTopScreen() == Controller()->GetCurrentScreen();
        },
        kFlowTimeout));
    // The pattern the wheel chose stays the one that loads (Play, a pad, Edit), not the saved copy.
    const AHardwareFile chosen = Controller()->GetCurrentPattern()->GetFile();
    ASSERT_TRUE(Load());
    EXPECT_EQ(Controller()->GetCurrentPattern()->GetFile().GetPath(), chosen.GetPath());
  }
}

}  // namespace

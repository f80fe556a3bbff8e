// What the mode tests share: a firmware object driven on the test thread (whatever a test posts is
// handled before the call returns), the question and the save page read off the top of the screen
// stack, the timed messages recorded instead of waited for, and stand-ins of the modes a tested mode
// is opened over.
#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/AFirmwareEvent.h"
#include "core/AFirmwareEventSink.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeController.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AModalDialog.h"
#include "lcd/AScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "tests/firmware/QuietMode.h"

namespace ModeTesting {

// The texts of the timed messages shown since the fixture started, in order.
inline std::vector<std::string>& TimedMessages() {
  static std::vector<std::string> messages;
  return messages;
}

// Stands in for the timed message's wait: notes the message on top and returns at once.
inline void RecordTimedMessage(unsigned) {
  if (auto* wait = dynamic_cast<AConfirmationScreen*>(AFirmware::Instance().GetTopScreen()))
    TimedMessages().push_back(wait->GetMessage());
}

using FirmwareTesting::QuietMode;

// The alert for a name an item already has, as the tests read a question: text|no|yes.
inline const std::string kNameExistsAlert = "Choose another name. An item with this name already exists.||OK";

// A page that draws nothing: what a mode under test shows while the test looks at its flows.
class BlankPage : public AScreen {
 public:
  void Paint(ALcdCanvas&) override {}
};

// The mode a tested mode is opened over as a child: it leaves whenever asked.
class ParentMode : public QuietMode<> {
 public:
  explicit ParentMode(int modeId) : QuietMode(modeId, nullptr) {}
  bool Exit(int) override { return true; }
};

// The firmware of a mode test on the test thread, over `Base` (the packs the test stands on). Events
// are handled in order as the firmware thread would, but before Post returns.
template <typename Base>
class FirmwareOnTestThread : public Base {
 protected:
  FirmwareOnTestThread() {
    SetFirmwareEventPoster([](const AFirmwareEvent& event) { return AFirmware::Instance().PostEvent(event); });
    previousSleep_ = SetTimedMessageSleep(&RecordTimedMessage);
    TimedMessages().clear();
  }
  ~FirmwareOnTestThread() override {
    SetTimedMessageSleep(previousSleep_);
    SetFirmwareEventPoster(nullptr);
  }

  // What a test leaves open goes, top first, down to `keep` if given: a dialog unanswered; a mode
  // closed (forced), with its parents (kCloseOutermost), or only taken off the stack (kPop: the test
  // deletes it itself).
  enum class OpenModes { kClose, kCloseOutermost, kPop };
  void CloseEverything(OpenModes modes, const AFirmwareEventHandler* keep = nullptr) {
    RunQueued();
    while (AFirmwareEventHandler* owner = firmware_.GetTopOwner()) {
      if (keep != nullptr && owner == keep) break;
      auto* mode = dynamic_cast<AModeController*>(owner);
      if (auto* dialog = dynamic_cast<AModalDialog*>(owner)) {
        dialog->Abandon();
      } else if (mode != nullptr && modes != OpenModes::kPop) {
        (modes == OpenModes::kCloseOutermost ? mode->GetOutermost() : mode)->RequestClose(1);
      } else {
        firmware_.PopScreen();
      }
      RunQueued();
    }
  }

  // Handles what is queued; a mode that queues an event for every event it handles stops after
  // a thousand.
  void RunQueued() {
    for (int guard = 0; guard < 1000 && firmware_.GetQueuedEventCount() > 0; ++guard) {
      if (!firmware_.HandleNextEvent()) return;
    }
  }
  void PostEvent(const AFirmwareEvent& event) {
    firmware_.PostEvent(event);
    RunQueued();
  }
  void Post(std::uint32_t type, std::int32_t param = 0, std::uint32_t flags = 0) {
    PostPayload(type, AFirmwareEvent::ParamFromInt(param), flags);
  }
  // An event whose parameter is a payload (AFirmwareEvent::MessageParam, NewPlainPayload, ...).
  void PostPayload(std::uint32_t type, std::uintptr_t param, std::uint32_t flags = 0) {
    AFirmwareEvent event{type, 0, param};
    event.flags = flags;
    PostEvent(event);
  }
  void SoftKey(int key) { Post(kEventSoftKey, key); }
  void Wheel(float delta, std::uint32_t flags = 0) {
    PostPayload(kEventDataWheelStep, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, delta}), flags);
  }

  AConfirmationScreen* Question() const { return dynamic_cast<AConfirmationScreen*>(firmware_.GetTopScreen()); }
  // The question on top as "message|no|yes".
  std::string QuestionText() const {
    AConfirmationScreen* q = Question();
    return q == nullptr ? "(no question)" : q->GetMessage() + "|" + q->GetNoLabel() + "|" + q->GetYesLabel();
  }
  void Yes() { SoftKey(AConfirmationScreen::kYesKey); }
  void No() { SoftKey(AConfirmationScreen::kNoKey); }

  ACategorizedSaveScreen* SavePage() const {
    return dynamic_cast<ACategorizedSaveScreen*>(firmware_.GetTopScreen());
  }
  std::string SavePrompt() const {
    ACategorizedSaveScreen* page = SavePage();
    return page == nullptr ? "(no save page)" : page->GetPrompt().GetText();
  }
  // Types the name on the save page and chooses the location of soft key `key` (F1: the user's pack).
  void SaveAs(const std::string& name, int key = 0) {
    ASSERT_NE(SavePage(), nullptr);
    SavePage()->GetNameField().SetText(name);
    SoftKey(key);
  }
  void CancelSavePage() {
    ASSERT_NE(SavePage(), nullptr);
    SoftKey(3);
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  AFirmware firmware_;

 private:
  ATimedMessageSleep previousSleep_ = nullptr;
};

}  // namespace ModeTesting

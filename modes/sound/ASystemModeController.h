// System mode: the system settings as a scrolling list of six rows, changed with the data wheel,
// and the About page.
//
// Design note
// - The controller is an editing controller that never holds a document: the settings are the
//   process's ASystemSettings, every property applies its value at once through its setter, and
//   leaving the mode writes the settings file. The document flows therefore never run; their hooks
//   for the settings throw AImplementationException should one ever be reached.
// - Every queued event is taken (its payload freed), so neither the computer keyboard nor a tap
//   on the LCD acts while the mode is current; only event 73 (a controller left) passes on, since
//   the firmware's pending mode changes and quits wait for it.
// - Firmware thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/ATamboroException.h"
#include "firmware/ASystemProperties.h"
#include "firmware/ASystemSettings.h"
#include "lcd/screens/ASystemScreen.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "storage/AHardwareFile.h"

// The settings are no file document: nothing of this is used but the texts and the save.
template <>
struct AEditableObjectTraits<ASystemSettings> {
  static constexpr const char* kObjectClass = "ASystemSettings";
  static constexpr const char* kControllerClass = "ASystemModeController";
  static constexpr const char* kNamePromptTitle = "";
  static constexpr const char* kSavedText = nullptr;
  static constexpr const char* kNotSavedText = nullptr;
  static constexpr const char* kLoadAnotherText = "";

  static ASystemSettings* New(const AHardwareFile&) { return nullptr; }
  static bool Load(ASystemSettings&, const AHardwareFile&) { return false; }
  static bool Save(ASystemSettings& settings) { return settings.Save(); }
  static AHardwareFile GetFile(const ASystemSettings&) { return AHardwareFile(); }
  static void SetFile(ASystemSettings&, const AHardwareFile&) {}
  static bool IsWritable(const ASystemSettings&) { return true; }
  static void SetWritable(ASystemSettings&, bool) {}
  static bool NeedsSave(const ASystemSettings&) {
    throw AImplementationException("Specialize AEditableObjectController::ObjectIsDirty.");
  }
};

// The settings exist once per process and cannot be copied.
template <>
inline ASystemSettings* AEditableObjectController<ASystemSettings>::CopyObject(const ASystemSettings*) {
  throw AImplementationException("Specialize AEditableObjectController::CopyObject.");
}

class ASystemModeController : public AEditableObjectController<ASystemSettings> {
 public:
  static constexpr int kVisibleRows = static_cast<int>(ASystemScreen::kRows);
  static constexpr int kAboutKey = 0;
  static constexpr int kExitKey = 3;

  ASystemModeController(int modeId, AModeController* parent);

  void Activate() override;
  // System mode hosts no child.
  bool CanHostChildMode(int modeId) override;
  // Leaves without a question and writes the settings file.
  bool Exit(int force) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  // -6..-1 are the visible rows; 0 or more scrolls down, below -6 scrolls up, by one property.
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override { return -kVisibleRows; }
  int GetSelectedIndex() override { return selectedIndex_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;
  std::string GetSavePromptText() const override { return std::string(); }

  ASystemScreen& GetScreen() { return screen_; }
  int GetScrollOffset() const { return scrollOffset_; }

  // The soft keys' slots: "About", two unlabelled places, "Exit".
  static const ASystemPropertyHandler& SoftKeyProperty(int key);

 private:
  void RefreshRows();
  void ScrollTo(int offset);
  ASystemPropertyHandler* SelectedProperty() const;

  ASystemScreen screen_;
  int scrollOffset_ = 0;
  int largestOffset_ = 0;
  // The list position of the first visible property.
  ASystemPropertyHandler::PageIterator firstVisible_;
  int selectedIndex_ = -kVisibleRows;
};

namespace Modes {

// Gives the mode table the System mode's factory (mode 7).
void RegisterSystemMode();

}  // namespace Modes

// Jamm mode (mode 2): a live mixer page over the pattern that Pattern mode holds. It shows the
// selected track's mixer settings (level, pan, the three sends, the two filter parameters) as
// gauges, changes them with the data wheel, the LCD gauges and the panel's track controls, and
// shows Pattern mode's property pages on the soft keys.
//
// Design note
// - Always a child of a pattern controller, which it never owns: every change goes through the
//   pattern's mixer properties, so the pattern records and plays it as in Pattern mode.
// - Threads: everything runs on the firmware thread except HandleScreenControl, which the LCD
//   calls on the GUI thread. A dragged gauge is queued under its own lock and applied when the
//   posted event 79 (this controller's token) reaches the firmware thread.
// - Export from Jamm: Export is attached to the pattern controller instead, and this page leaves
//   only when its posted event 79 (the leave token) comes back, after the mode switch that is
//   still running the attach call has returned. It never deletes itself inside that call.
// - The second filter parameter is reached by its place in the pattern's mixer list: the name it
//   is shown under ("Q", "Gain" or "Param2") follows the last filter mode set on any track.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/AScreenControlListener.h"
#include "firmware/AModeController.h"
#include "lcd/screens/AJammScreen.h"
#include "modes/sequencing/ASoftKeyPageSet.h"

class APattern;
class APatternModeController;
class APatternPropertyHandler;
class AProperty;
class TiXmlElement;

class AJammModeController : public AModeController, public AScreenControlListener {
 public:
  // Page row and control ids.
  static constexpr int kTrackRow = -1;
  static constexpr int kPanId = -2;
  static constexpr int kLevelId = -3;
  static constexpr int kFreakSendId = -4;
  static constexpr int kDelaySendId = -5;
  static constexpr int kVerbSendId = -6;
  static constexpr int kFreqId = -7;
  static constexpr int kFilterParam2Id = -8;
  // The mixer properties' names (the second filter parameter's is its place-holder name).
  static constexpr const char* kLevelName = "Level";
  static constexpr const char* kPanName = "Pan";
  static constexpr const char* kFreakSendName = "FreakSnd";
  static constexpr const char* kDelaySendName = "DelaySnd";
  static constexpr const char* kVerbSendName = "VerbSnd";
  static constexpr const char* kFreqName = "Freq";
  static constexpr const char* kFilterParam2Name = "FilterParam2";
  static constexpr const char* kModeName = "Jamm";
  // Soft-key parameters that page.
  static constexpr int kPreviousPageKey = 5;
  static constexpr int kNextPageKey = 6;

  explicit AJammModeController(APatternModeController* pattern);
  ~AJammModeController() override;
  AJammModeController(const AJammModeController&) = delete;
  AJammModeController& operator=(const AJammModeController&) = delete;

  // --- AModeController ---
  void Activate() override;
  void SaveState(TiXmlElement& element) override;
  bool CanHostChildMode(int modeId) override;
  bool AttachExportChild(AModeController* child) override;
  bool AttachKitChild(AModeController* child) override;
  bool AttachJammChild(AModeController* child) override;
  bool AttachSongChild(AModeController* child) override;
  bool Exit(int force) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override { return kTrackRow; }
  int GetSelectedIndex() override { return selectedIndex_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;

  // --- AScreenControlListener (GUI thread) ---
  void HandleScreenControl(float value, float delta, std::string name) override;

  // --- what the page shows (firmware thread) ---
  bool HandleJammSoftKey(int parameter);
  // Sets the named mixer property of the payload's track to min + (max - min) x fraction; false
  // when the pattern has no such property.
  bool SetTrackMixerValue(int track, float fraction, const APatternPropertyHandler* property);
  void RefreshJammScreen();
  void ShowJammSoftKeys(int page);

  APatternModeController* GetPatternController() const { return pattern_; }
  const AJammScreen& GetScreen() const { return screen_; }
  const ASoftKeyPageSet& GetPageSet() const { return pageSet_; }
  int GetSoftKeyPage() const { return page_; }

  // The mixer property a control or track control of that name changes (null: none). The second
  // filter parameter answers to its shown label and to "FilterParam2".
  const APatternPropertyHandler* FindMixerProperty(const std::string& name) const;
  // The second filter parameter, by its place in the mixer list.
  static const APatternPropertyHandler* FilterParam2Property();

 private:
  struct ADrag {
    float value;
    float delta;
    std::string name;
  };

  APattern* Pattern() const;
  void ApplyDrag(const ADrag& drag);
  void ApplyQueuedDrags();
  // Leaves once the mode switch running now has returned.
  void LeaveLater();
  bool HandleTrackControl(const AFirmwareEvent& event);

  int selectedIndex_ = kTrackRow;
  int page_ = 0;
  ASoftKeyPageSet pageSet_;
  APatternModeController* pattern_;  // not owned
  AJammScreen screen_;
  std::string filterLabel2_;
  const std::int32_t dragToken_;
  const std::int32_t leaveToken_;
  bool leaving_ = false;
  bool screenPushed_ = false;
  std::mutex dragLock_;
  std::vector<ADrag> drags_;
};

namespace Modes {
// Gives the mode table Jamm mode's factory (mode 2): made only over a pattern controller.
void RegisterJammMode();
}  // namespace Modes

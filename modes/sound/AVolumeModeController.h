// Volume mode: a child mode that edits the audio input's levels on one page of three scrolling rows
// beside a meter of the master output.
//
// Design note
// - Life cycle: made by the Volume button as a child of the current mode (or alone when there is
//   none); closed by the parent on "Exit" or Audition. Nothing of it is saved: the values live in
//   the system settings, whose setters apply them at once.
// - Threads: events, the wheel and the rows run on the firmware thread. Two things arrive on other
//   threads and are handed over to it, so that nothing touches the page while the firmware thread
//   or the LCD paint uses it:
//   - the meter: every 100 ms the 1 ms timer thread reads the engine's levels into atomics and
//     posts event 74 (LCD refresh); the firmware thread puts them on the meter when that event
//     passes by (the event is not taken, so the others still see it);
//   - a gauge dragged on the LCD (GUI thread): its latest position is kept and event 74 posted; the
//     firmware thread moves the setting there, shows the rows again and, for "Input Gain",
//     broadcasts 2402.
//   The timer client is removed in the destructor before any member goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/APortTimeService.h"
#include "core/AScreenControlListener.h"
#include "firmware/AModeController.h"
#include "lcd/screens/AVolumeScreen.h"
#include "modes/sound/AVolumeProperty.h"

class AVolumeModeController : public AModeController, public APortTimeClient, public AScreenControlListener {
 public:
  static constexpr const char* kTitle = "Edit Volumes";
  static constexpr int kMeterPeriodMs = 100;
  static constexpr int kVisibleRows = static_cast<int>(AVolumeScreen::kRows);
  // The gauge's own id on every row: a tap on it selects nothing.
  static constexpr int kGaugeTapIndex = 100;
  // Gauge steps of the "Input Config" row; the other rows' gauges are continuous.
  static constexpr int kConfigGaugeSteps = 2;

  struct Levels {
    float left = 0.0f;
    float right = 0.0f;
    float leftPeak = 0.0f;
    float rightPeak = 0.0f;
  };
  // Read on the 1 ms timer thread: must not block or print.
  using LevelSource = std::function<Levels()>;

  explicit AVolumeModeController(AModeController* parent, LevelSource levels = &ReadEngineLevels);
  ~AVolumeModeController() override;

  void Activate() override;
  bool Exit(int force) override;
  bool HandleControlEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  // Negative indexes -3..-1 are the visible rows; 0 scrolls down and below -3 scrolls up by one row.
  void SelectPagePropertyAtIndex(int index) override;
  int GetFirstSelectableIndex() override { return -kVisibleRows; }
  int GetLastSelectableIndex() override { return kLastSoftKeyIndex; }
  int GetSelectedIndex() override { return selectedIndex_; }
  bool ApplyDataWheel(DataInfo* info, bool relative, bool wrap) override;
  void ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                       bool& relative) override;

  // The 1 ms timer thread, every 100 ms.
  void OnTimer(double timeStampMs) override;
  // A row's gauge moved (GUI thread): handed over to the firmware thread.
  void HandleScreenControl(float value, float delta, std::string name) override;

  // Shows the page from its top, the first row selected.
  void ShowPage(const AVolumePage& page);

  AVolumeScreen& GetScreen() { return screen_; }
  int GetScrollOffset() const { return scrollOffset_; }
  // The engine's master levels; silence while there is no engine (none is made here).
  static Levels ReadEngineLevels();

 private:
  void RefreshRows();
  void RefreshRow(const AVolumeProperty& property);
  const AVolumeProperty* SelectedProperty() const;
  // On event 74: what the other threads handed over.
  void TakeHandedOver();
  // Moves the named row's setting to where its gauge was dragged.
  void ApplyGaugeMove(const std::string& name, float position);
  void CloseThisMode();

  AVolumeScreen screen_;
  const AVolumePage* page_ = nullptr;
  int scrollOffset_ = 0;
  int selectedIndex_ = -kVisibleRows;
  bool listening_ = false;
  LevelSource levelSource_;

  // Written by the timer thread, read by the firmware thread.
  std::atomic<float> levelLeft_{0.0f};
  std::atomic<float> levelRight_{0.0f};
  std::atomic<float> peakLeft_{0.0f};
  std::atomic<float> peakRight_{0.0f};
  std::atomic<bool> levelsFresh_{false};

  // The latest position of each gauge moved on the GUI thread since the firmware thread last looked.
  std::mutex gaugeMutex_;
  std::vector<std::pair<std::string, float>> gaugeMoves_;
};

namespace Modes {

// Gives the mode table the Volume mode's factory (mode 9).
void RegisterVolumeMode();

}  // namespace Modes

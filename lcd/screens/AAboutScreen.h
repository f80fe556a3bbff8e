// The About page: the product's version and maker, fixed memory and storage fields, and the credits
// scrolling slowly through a window at the bottom. Opened from the system page; "OK" closes it.
//
// Design note
// - ShowAboutScreen makes the page and pushes it as a modal dialog; the page deletes itself on "OK".
// - The credits are rendered once, at the first paint, into an off-screen canvas as tall as their
//   lines (16 pixels each, right-aligned, two spare lines above and below); the window shows a part of
//   it from scrollOffset down. Before the first paint there is no
//   scroll range, and a data-wheel event scrolls nothing.
// - Scrolling states: paused (the timer client's period is 5000 ms) -> moving (100 ms, one pixel per
//   tick) -> stopped at the end (no timer client). A data-wheel event scrolls by hand and pauses again.
//   The scroll range is the canvas height less the viewport's height: the last rows never come into
//   view, as on the device.
// - Threads: keys on the firmware thread, painting on the GUI thread, the timer on the timer thread; the
//   scroll state is atomic. The timer only changes the scroll state and posts the refresh event (74).
//   "OK" removes the timer client, which waits for a tick under way, before the page is deleted.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "lcd/AModalDialog.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWidgetList.h"

class AAboutScreen : public AModalDialog, public AScreenHeaderMixin, public APortTimeClient, public AListener {
 public:
  static constexpr const char* kTitle = " ABOUT TAMBORO";
  static constexpr const char* kModeIcon = "settings mode";
  static constexpr unsigned kOkKey = 3;
  static constexpr const char* kOkText = "OK";
  static constexpr std::int32_t kPausedPeriodMs = 5000;
  static constexpr std::int32_t kMovingPeriodMs = 100;
  static constexpr int kWheelStepPixels = 14;
  static constexpr int kCreditsLineHeight = 16;
  // Blank lines' worth of room the credits canvas has beyond its lines.
  static constexpr int kCreditsExtraLines = 4;
  // The credits are drawn inside the viewport, this far from its edges.
  static constexpr int kCreditsInset = 5;

  AAboutScreen();
  // Stops listening and leaves the timer (waiting for a tick under way).
  ~AAboutScreen() override;

  // Scroll back to the top, paused; (re-)registers the timer client with the paused period.
  void RestartScroll();

  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;
  // Paused: moving from now on (100 ms); moving: one pixel down, at the end no longer a timer client.
  void OnTimer(double timeStampMs) override;
  // 2520 (a file or pack changed): the refresh event 74; other messages are ignored.
  void HandleMessage(const ANotification& notification) override;

  // The text the credits canvas shows: "Tamboro", the maker's address, the version, an empty line
  // and the credits, each followed by a carriage return.
  static std::string CreditsCanvasText();
  // The canvas height for a text: (carriage returns + 4) x 16.
  static int CreditsCanvasHeight(const std::string& text);

  int GetScrollOffset() const { return scrollOffset_.load(); }
  // The largest scroll offset; -1 until the credits have been rendered.
  int GetMaxScroll() const { return maxScroll_.load(); }
  bool IsPaused() const { return paused_.load(); }
  bool IsClosing() const { return closing_.load(); }
  const ALcdCanvas* GetCreditsCanvas() const { return creditsCanvas_.get(); }
  const AScreenText& GetVersionLine() const { return versionLine_; }
  const AScreenText& GetMakerLine() const { return makerLine_; }
  const AScreenRect& GetCreditsBox() const { return creditsBox_; }
  const AScreenRect& GetViewport() const { return viewport_; }
  // RAM, User, SD1, SD2, USB: each a label and a value.
  const AScreenText& GetFieldLabel(int index) const { return labels_[static_cast<std::size_t>(index)]; }
  const AScreenText& GetFieldValue(int index) const { return values_[static_cast<std::size_t>(index)]; }

 private:
  static constexpr std::size_t kFields = 5;

  void RenderCredits();
  void Register(std::int32_t periodMs);
  void Unregister();
  // Moves to the offset held to the scroll range, pauses and asks for a repaint.
  void ScrollByHand(int offset);
  static void PostRefresh();

  AScreenRect topBox_;
  AScreenText versionLine_;
  AScreenText makerLine_;
  std::array<AScreenRect, kFields> fieldBoxes_;
  std::array<AScreenText, kFields> labels_;
  std::array<AScreenText, kFields> values_;
  AScreenRect creditsBox_;
  AScreenRect viewport_;
  AWidgetList drawn_;
  std::unique_ptr<ALcdCanvas> creditsCanvas_;
  std::int32_t sourceX_ = 0;
  std::atomic<std::int32_t> scrollOffset_{0};
  std::atomic<std::int32_t> maxScroll_{-1};
  std::atomic<bool> paused_{true};
  std::atomic<bool> closing_{false};
};

// Makes the About page, scrolled to the top and paused, and shows it as a modal dialog; false when it
// could not be made or shown. The system mode controller calls it for its About soft key.
bool ShowAboutScreen();

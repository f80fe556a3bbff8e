// A sample's waveform on the LCD, with its start and end markers, loop and chop markers and a
// highlighted band; the musician drags the start and end markers with the mouse.
//
// Design note
// - The display shows a shared engine sample: the whole sample (view mode 0) or only its play range
//   (view mode 1, where no markers are drawn). The waveform is the sample's overview, rebuilt for the
//   display's width whenever the sample or the view changes.
// - It never moves the markers itself: a press or drag near a marker tells the listeners (the sample
//   mode) where the pointer is, named "Start.WaveDisplay" or "End.WaveDisplay", with the change from
//   the marker's place as a fraction of the sample; they change the sample and invalidate the display.
// - The LCD lock guards the sample pointer, the view and the overview: setters and overview rebuilds
//   (firmware thread) hold it, and so do the paint and the mouse (GUI thread), so a paint never sees
//   a sample being replaced.
// - Every frame maps to x offset 0 when no frames are shown (no sample, an empty sample, an empty play
//   range in view mode 1); an empty sample takes no mouse. Everything is drawn inside the bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/Sample.h"
#include "lcd/widgets/AScreenControl.h"

class AWaveDisplay : public AScreenControl {
 public:
  static constexpr int kViewWhole = 0;
  static constexpr int kViewRange = 1;
  static constexpr int kGrabReach = 20;  // pixels beside a marker that still grab it
  static constexpr int kHandleSize = 5;
  static constexpr int kNarrowMarkers = 6;
  static constexpr int kHighlightColour = LcdColour::kMidBlue;
  static constexpr int kWaveColour = LcdColour::kBlack;
  static constexpr int kLoopColour = LcdColour::kWhite;
  static constexpr int kChopColour = 14;
  static constexpr int kStartColour = LcdColour::kPaleGreyBlue;
  static constexpr int kEndColour = 11;
  static constexpr const char* kStartName = "Start.WaveDisplay";
  static constexpr const char* kEndName = "End.WaveDisplay";

  AWaveDisplay(const ALcdRect& bounds, AScreenWidget* parent);

  // Takes the sample, puts the highlight at the start, takes its loop points when it loops, and
  // rebuilds the overview.
  void SetSample(SoundCore::SamplePtr sample);
  void ClearSample();
  SoundCore::SamplePtr GetSample() const;
  void SetViewMode(int mode);
  int GetViewMode() const;
  // Rebuilds the overview in view mode 1 (the range may have moved); invalidates.
  void Refresh();
  void SetLoopMarkers(int first, int second);
  // A band between two frames.
  void SetHighlight(int firstFrame, int secondFrame);
  void SetInteractive(bool interactive);
  void SetChopMarkersShown(bool shown);
  void SetChopMarkers(const std::vector<int>& frames);

  // The x offset of a frame in the display: frame / frames x (width - 1), truncated; 0 without frames.
  int FrameToX(std::uint32_t frame) const;
  bool IsStartDragged() const;
  bool IsEndDragged() const;
  std::pair<int, int> GetHighlight() const;

  bool WantsMouse() const override;
  bool MouseDown(ALcdPoint point) override;
  bool MouseDrag(ALcdPoint point) override;
  bool MouseUp(ALcdPoint point) override;
  void Draw(ALcdCanvas& canvas) override;

 private:
  // The frames shown: the whole sample, or its play range in view mode 1; 0 without a sample.
  std::uint32_t FramesShown() const;
  void RebuildOverview();
  // A marker line at a frame, in the canvas's colour and thickness.
  void DrawMarker(ALcdCanvas& canvas, std::uint32_t frame) const;
  // Listeners hear where the pointer is along the display and how far that is from the marker's frame.
  void NotifyDrag(ALcdPoint point);

  SoundCore::SamplePtr sample_;
  int viewMode_ = kViewWhole;
  bool startDragged_ = false;
  bool endDragged_ = false;
  bool interactive_ = true;
  bool chopMarkersShown_ = false;
  std::vector<int> chopMarkers_;
  int loopMarkers_[2] = {0, 0};
  int highlightLeft_ = 0;
  int highlightRight_ = 0;
};

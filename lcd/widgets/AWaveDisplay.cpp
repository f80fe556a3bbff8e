// The wave display: geometry, the overview, drawing and dragging the markers.
#include "lcd/widgets/AWaveDisplay.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "lcd/ALcdLock.h"

namespace {

// Line thickness of the start and end markers at rest; Draw switches a marker to kDraggedMarker
// while its drag flag is set.
constexpr int kThinMarker = 1;
constexpr int kDraggedMarker = 2;

// Casts toward zero, which for the non-negative positions here is the floor: 0.5 of 99 columns is
// 49.5, which gives 49.
int Truncated(double v) { return static_cast<int>(v); }

}  // namespace

// A control of range 0..1 at 0, with the controls' colours and one-pixel border.
AWaveDisplay::AWaveDisplay(const ALcdRect& bounds, AScreenWidget* parent)
    : AScreenControl(bounds, 0, 1, 0, parent) {}

// The denominator that FrameToX spreads over the width and that RebuildOverview covers; 0 without
// a sample, which FrameToX turns into offset 0.
std::uint32_t AWaveDisplay::FramesShown() const {
  if (!sample_) return 0;
  return viewMode_ == kViewRange ? sample_->get_frames() : sample_->get_total_frames();
}

// Worked example with width 100 and 1000 frames shown: frame 500 gives 500 / 1000 x 99 = 49.5,
// truncated to 49; frame 1000 lands on 99, the last column. A frame past the shown count maps
// beyond the width, and Draw's clip cuts it.
int AWaveDisplay::FrameToX(std::uint32_t frame) const {
  const ALcdLock lock;
  const std::uint32_t frames = FramesShown();
  if (frames == 0) return 0;
  return Truncated(static_cast<double>(frame) / static_cast<double>(frames) *
                   static_cast<double>(GetBounds().width - 1));
}

// Asks for one overview entry per pixel column, covering FramesShown frames from the range's start
// in view mode 1 and from frame 0 otherwise. With no sample or no width, the existing overview is
// left as it is.
void AWaveDisplay::RebuildOverview() {
  const ALcdLock lock;
  if (!sample_) return;
  const int width = GetBounds().width;
  if (width <= 0) return;
  const std::uint32_t first = viewMode_ == kViewRange ? sample_->get_start_frame() : 0;
  sample_->build_overview(static_cast<std::uint32_t>(width), first, FramesShown());
}

void AWaveDisplay::SetSample(SoundCore::SamplePtr sample) {
  const ALcdLock lock;
  sample_ = std::move(sample);
  // Left and right are equal here, so Draw paints no band until SetHighlight spreads them.
  highlightLeft_ = highlightRight_ = GetBounds().x + FrameToX(0);
  Invalidate();
  // A sample that does not loop keeps the previous loop markers; Draw shows them only while the
  // sample loops.
  if (sample_ && sample_->is_looping()) {
    loopMarkers_[0] = static_cast<int>(sample_->get_loop_start());
    loopMarkers_[1] = static_cast<int>(sample_->get_loop_end());
    Invalidate();
  }
  // This must come after sample_ is assigned, because the rebuild reads it.
  RebuildOverview();
  Invalidate();
}

void AWaveDisplay::ClearSample() {
  const ALcdLock lock;
  // The highlight and the markers keep their values, but Draw skips the waveform and the loop and
  // start/end markers without a sample.
  sample_.reset();
  Invalidate();
}

SoundCore::SamplePtr AWaveDisplay::GetSample() const {
  const ALcdLock lock;
  return sample_;
}

void AWaveDisplay::SetViewMode(int mode) {
  const ALcdLock lock;
  // The mode is stored as given, and only 0 and 1 are tested. The rebuild is needed because both
  // the first frame and FramesShown depend on the mode.
  viewMode_ = mode;
  RebuildOverview();
  Invalidate();
}

int AWaveDisplay::GetViewMode() const {
  const ALcdLock lock;
  return viewMode_;
}

void AWaveDisplay::Refresh() {
  const ALcdLock lock;
  // In the whole view the overview already spans the entire sample, so only the range view has to
  // follow a moved range.
  if (viewMode_ == kViewRange) RebuildOverview();
  Invalidate();
}

void AWaveDisplay::SetLoopMarkers(int first, int second) {
  const ALcdLock lock;
  loopMarkers_[0] = first;
  loopMarkers_[1] = second;
  Invalidate();
}

void AWaveDisplay::SetHighlight(int firstFrame, int secondFrame) {
  const ALcdLock lock;
  // The highlight is stored as absolute x (bounds.x plus offset), so GetHighlight returns pixels,
  // not frames.
  highlightLeft_ = GetBounds().x + FrameToX(static_cast<std::uint32_t>(firstFrame));
  highlightRight_ = GetBounds().x + FrameToX(static_cast<std::uint32_t>(secondFrame));
  Invalidate();
}

std::pair<int, int> AWaveDisplay::GetHighlight() const {
  const ALcdLock lock;
  return {highlightLeft_, highlightRight_};
}

void AWaveDisplay::SetInteractive(bool interactive) {
  const ALcdLock lock;
  interactive_ = interactive;
  Invalidate();
}

void AWaveDisplay::SetChopMarkersShown(bool shown) {
  const ALcdLock lock;
  chopMarkersShown_ = shown;
  Invalidate();
}

void AWaveDisplay::SetChopMarkers(const std::vector<int>& frames) {
  const ALcdLock lock;
  chopMarkers_ = frames;
  Invalidate();
}

bool AWaveDisplay::IsStartDragged() const {
  const ALcdLock lock;
  return startDragged_;
}

bool AWaveDisplay::IsEndDragged() const {
  const ALcdLock lock;
  return endDragged_;
}

bool AWaveDisplay::WantsMouse() const {
  const ALcdLock lock;
  return interactive_;
}

// Takes no lock of its own, since its callers hold it. Worked example: x 50 on width 100 gives
// value 0.5; with the start at frame 250 of 1000, the change sent is 0.5 - 0.25 = 0.25. When
// neither flag is set, nothing is sent.
void AWaveDisplay::NotifyDrag(ALcdPoint point) {
  const std::uint32_t total = sample_ ? sample_->get_total_frames() : 0;
  const int width = GetBounds().width;
  if (total == 0 || width <= 0) return;
  const float value = static_cast<float>(point.x) / static_cast<float>(width);
  const auto fraction = [&](std::uint32_t frame) {
    return static_cast<float>(static_cast<double>(frame) / static_cast<double>(total));
  };
  if (startDragged_) NotifyListeners(value, value - fraction(sample_->get_start_frame()), kStartName);
  if (endDragged_) NotifyListeners(value, value - fraction(sample_->get_end_frame()), kEndName);
}

bool AWaveDisplay::MouseDown(ALcdPoint point) {
  const ALcdLock lock;
  if (!interactive_ || !sample_) return false;
  const std::uint32_t total = sample_->get_total_frames();
  const int width = GetBounds().width;
  // Nothing to point at: every marker of an empty sample stands at 0.
  if (total == 0 || width <= 0) return false;
  // Uses the same scale as FrameToX in the whole view, so the hit zones sit on the drawn lines.
  const double scale = static_cast<double>(width - 1) / static_cast<double>(total);
  const int sx = Truncated(sample_->get_start_frame() * scale);
  const int ex = Truncated(sample_->get_end_frame() * scale);
  // This caps the inner reach at half the gap so the two zones barely meet. For example, sx 10 and
  // ex 16 give m = 3: the start grabs -10..13 and the end 13..36. At x 13 the start wins because
  // it is tested first.
  const int m = std::min(kGrabReach, (ex - sx) / 2);
  if (point.x >= sx - kGrabReach && point.x <= sx + m) {
    startDragged_ = true;
    endDragged_ = false;
    NotifyDrag(point);
  } else if (point.x >= ex - m && point.x <= ex + kGrabReach) {
    endDragged_ = true;
    startDragged_ = false;
    NotifyDrag(point);
  }
  // The press is taken even when it misses both markers.
  return true;
}

bool AWaveDisplay::MouseDrag(ALcdPoint point) {
  const ALcdLock lock;
  if (!interactive_) return false;
  NotifyDrag(point);
  return true;
}

bool AWaveDisplay::MouseUp(ALcdPoint) {
  const ALcdLock lock;
  if (!interactive_) return false;
  // The flags clear on release, so the next paint draws both markers thin again.
  startDragged_ = false;
  endDragged_ = false;
  InvalidateTree();
  return true;
}

void AWaveDisplay::DrawMarker(ALcdCanvas& canvas, std::uint32_t frame) const {
  const ALcdRect& r = GetBounds();
  const int b = HasBorder() ? 1 : 0;
  const int px = r.x + FrameToX(frame);
  // The line runs from above the bottom border (b) up to one row below the top edge, at the column
  // FrameToX gives for the current view.
  canvas.MoveTo(px, r.y + r.height - b - 1);
  canvas.LineTo(px, r.y + 1);
}

void AWaveDisplay::Draw(ALcdCanvas& canvas) {
  // Nothing happens when the display is clean; the dirty flag is cleared only after a full paint.
  if (!IsDirty()) return;
  const ALcdLock lock;
  AScreenWidget::Draw(canvas);
  const ALcdRect& r = GetBounds();
  // The state is restored afterwards, so the colours and thicknesses set here do not reach later
  // widgets.
  const ALcdDrawingState saved = canvas.GetDrawingState();
  {
    // Handles beside markers at the edges, and markers of frames beyond the sample, are cut here.
    const ALcdClipScope clip(canvas, r);
    if (highlightLeft_ != highlightRight_) {
      canvas.SetColour(kHighlightColour);
      canvas.FillRectWithColour({highlightLeft_, r.y + 1, highlightRight_ - highlightLeft_, r.height - 2});
    }
    canvas.SetColour(kWaveColour);
    canvas.SetLineThickness(1);
    canvas.MoveTo(r.x, r.y + r.height / 2);
    canvas.LineTo(r.x + r.width, r.y + r.height / 2);

    const std::size_t size = sample_ ? sample_->get_overview_size() : 0;
    if (size > 0 && r.width > 0) {
      const auto overview = sample_->overview_begin();
      // The step is overview entries per column, which is 1 when the overview was built for this
      // width. A stale overview of 200 entries on width 100 reads entries 0, 2, 4 and so on.
      const float step = static_cast<float>(size) / static_cast<float>(r.width);
      const float bottom = static_cast<float>(r.y + r.height - 1);
      const float span = static_cast<float>(r.height - 2);
      float pos = 0.0f;
      for (int c = r.x; c < r.x + r.width; ++c) {
        // The clamp guards against float accumulation reaching size.
        const std::size_t index = std::min(static_cast<std::size_t>(pos), size - 1);
        const auto& [low, high] = overview[static_cast<std::ptrdiff_t>(index)];
        pos += step;
        // A value of 0 lands on the bottom row and 1 lands on r.y + 1.
        const int y1 = static_cast<int>(bottom - span * low);
        const int y2 = static_cast<int>(bottom - span * high);
        if (y1 == y2) {
          canvas.SetPixel(c, y1);
        } else {
          canvas.MoveTo(c, y1);
          canvas.LineTo(c, y2);
        }
      }
    }
    if (sample_ && sample_->is_looping()) {
      canvas.SetColour(kLoopColour);
      for (int frame : loopMarkers_) DrawMarker(canvas, static_cast<std::uint32_t>(frame));
    }
    if (chopMarkersShown_) {
      canvas.SetColour(kChopColour);
      for (int frame : chopMarkers_) DrawMarker(canvas, static_cast<std::uint32_t>(frame));
    }
    // Start and end markers appear only in the whole view of an interactive display; listed later,
    // they paint over the waveform and the other markers.
    if (sample_ && interactive_ && viewMode_ == kViewWhole) {
      const std::uint32_t start = sample_->get_start_frame();
      const std::uint32_t end = sample_->get_end_frame();
      canvas.SetColour(kStartColour);
      canvas.SetLineThickness(startDragged_ ? kDraggedMarker : kThinMarker);
      DrawMarker(canvas, start);
      canvas.SetColour(kEndColour);
      canvas.SetLineThickness(endDragged_ ? kDraggedMarker : kThinMarker);
      DrawMarker(canvas, end);
      const int sx = FrameToX(start);
      const int ex = FrameToX(end);
      // Handles normally point inward. Markers closer than kNarrowMarkers pixels get outward
      // handles instead: with sx 40 and ex 43, the start handle covers 35..39 and the end handle
      // 43..47.
      const bool narrow = ex - sx < kNarrowMarkers;
      const int b = HasBorder() ? 1 : 0;
      canvas.SetColour(kStartColour);
      canvas.FillRectWithColour(
          {r.x + (narrow ? sx - kHandleSize : sx), r.y + 1, kHandleSize, kHandleSize});
      canvas.SetColour(kEndColour);
      canvas.FillRectWithColour(
          {r.x + (narrow ? ex : ex - kHandleSize), r.y + r.height - b - 6, kHandleSize, kHandleSize});
    }
  }
  canvas.SetDrawingState(saved);
  SetDirty(false);
}

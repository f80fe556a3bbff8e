// Drawing overlapping widgets in order.
#include "lcd/ALayeredDrawing.h"

namespace {

template <typename Widgets>
void DrawStackedRange(ALcdCanvas& canvas, const Widgets& lowestFirst, bool all) {
  bool below = all;
  for (AScreenWidget* widget : lowestFirst) {
    if (below) {
      widget->Repaint(canvas);
    } else if (widget->IsDirty()) {
      widget->Draw(canvas);
      below = true;
    }
  }
}

}  // namespace

void DrawStacked(ALcdCanvas& canvas, std::initializer_list<AScreenWidget*> lowestFirst, bool all) {
  DrawStackedRange(canvas, lowestFirst, all);
}

void DrawStacked(ALcdCanvas& canvas, const std::vector<AScreenWidget*>& lowestFirst, bool all) {
  DrawStackedRange(canvas, lowestFirst, all);
}

void RepaintInside(ALcdCanvas& canvas, const std::vector<ALcdRect>& areas,
                   std::initializer_list<AScreenWidget*> lowestFirst) {
  for (const ALcdRect& area : areas) {
    const ALcdClipScope clip(canvas, area);
    if (!clip.IsVisible()) continue;
    for (AScreenWidget* widget : lowestFirst) widget->Repaint(canvas);
  }
}

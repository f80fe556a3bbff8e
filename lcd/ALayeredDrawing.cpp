// Drawing overlapping widgets in order.
#include "lcd/ALayeredDrawing.h"

#include <algorithm>
#include <cstddef>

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

ALcdRect IntersectRects(const ALcdRect& a, const ALcdRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return {a.x, a.y, 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

namespace {

// The bounds of the dirty widgets in a widget's tree (a dirty widget stands for its whole tree).
void CollectDirty(const AScreenWidget& widget, std::vector<ALcdRect>& areas) {
  if (widget.IsDirty()) {
    areas.push_back(widget.GetBounds());
    return;
  }
  for (const AScreenWidget* child : widget.GetChildren()) CollectDirty(*child, areas);
}

}  // namespace

std::vector<ALcdRect> DrawLayered(ALcdCanvas& canvas, const AWidgetList& widgets,
                                  std::vector<ALcdRect> drawnBefore, bool all) {
  if (all) {
    for (AScreenWidget* widget : widgets) widget->Repaint(canvas);
    std::vector<ALcdRect> areas;
    for (const AScreenWidget* widget : widgets) areas.push_back(widget->GetBounds());
    return areas;
  }
  // What changed is read before anything is drawn: drawing a widget again marks the widgets inside it.
  std::vector<std::vector<ALcdRect>> changed(widgets.size());
  for (std::size_t i = 0; i < widgets.size(); ++i) CollectDirty(*widgets[i], changed[i]);
  std::vector<ALcdRect> drawn = std::move(drawnBefore);
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    AScreenWidget& widget = *widgets[i];
    const ALcdRect bounds = widget.GetBounds();
    const std::size_t below = drawn.size();
    bool whole = false;
    if (!changed[i].empty()) {
      const bool wasDirty = widget.IsDirty();
      widget.Draw(canvas);
      // A widget that stays dirty (a table) drew only its changed parts.
      whole = wasDirty && !widget.IsDirty();
      // A widget inside another one is reported by both.
      for (const ALcdRect& area : changed[i])
        if (std::find(drawn.begin(), drawn.end(), area) == drawn.end()) drawn.push_back(area);
    }
    for (std::size_t a = 0; a < below && !whole; ++a) {
      const ALcdRect common = IntersectRects(drawn[a], bounds);
      if (common.width <= 0 || common.height <= 0) continue;
      const ALcdClipScope clip(canvas, common);
      widget.Repaint(canvas);
    }
    // Marked by a widget that holds it and was drawn again, but outside the areas that changed: nothing
    // to draw, and it must not draw in full at the next paint either.
    if (widget.IsDirty()) {
      const ALcdClipScope clip(canvas, {bounds.x, bounds.y, 0, 0});
      widget.Draw(canvas);
    }
  }
  return drawn;
}

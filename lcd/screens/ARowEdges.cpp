// The outer edges of a row of labels.
#include "lcd/screens/ARowEdges.h"

#include "lcd/ALayeredDrawing.h"

void DrawRowOuterEdges(ALcdCanvas& canvas, const AScreenWidget& first, const AScreenWidget& last,
                       const std::vector<ALcdRect>& drawn) {
  const ALcdRect& a = first.GetBounds();
  const ALcdRect& b = last.GetBounds();
  const ALcdRect row{a.x, b.y, b.x + b.width - a.x, a.y + a.height - b.y};
  const int bottom = a.y + a.height - 1;
  const int right = b.x + b.width - 1;
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetColour(first.GetFillColour());
  canvas.SetLineThickness(1);
  for (const ALcdRect& area : drawn) {
    const ALcdRect common = IntersectRects(area, row);
    if (common.width <= 0 || common.height <= 0) continue;
    const ALcdClipScope clip(canvas, common);
    canvas.MoveTo(a.x, bottom);
    canvas.LineTo(right, bottom);
    // Up from the corner, its first point drawn and its last not: the corner down to just below the top.
    canvas.MoveTo(right, b.y + 1);
    canvas.LineTo(right, bottom + 1);
    canvas.MoveTo(a.x, b.y);
    canvas.LineTo(a.x, bottom);
  }
  canvas.SetDrawingState(saved);
}

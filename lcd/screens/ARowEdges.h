// The outer edges of a row of bordered labels (the bar-and-beat rows of the pattern and song pages):
// drawn over in the first label's fill colour, so that only the top border and the borders between the
// labels stay.
#pragma once

#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdGeometry.h"
#include "lcd/AScreenWidget.h"

// With A the first and B the last label of the row: from (A.x, A.bottom - 1) to (B.right - 1, A.bottom - 1),
// up to (B.right - 1, B.y), and from (A.x, B.y) down to (A.x, A.bottom - 1); 1-pixel lines whose last
// point is not drawn (the bottom-right corner is covered, the top-right one stays). Only inside the areas
// given (what the paint drew again); the drawing state stays.
void DrawRowOuterEdges(ALcdCanvas& canvas, const AScreenWidget& first, const AScreenWidget& last,
                       const std::vector<ALcdRect>& drawn);

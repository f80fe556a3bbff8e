// Drawing widgets that lie one over another on a page, where the widgets themselves only draw when
// they are dirty: what covers a widget that was drawn again must be drawn again too.
#pragma once

#include <initializer_list>
#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AWidgetList.h"

// Draws the widgets, the lowest first: once one of them is drawn, every one above it is drawn again
// too (with `all`, every one is).
void DrawStacked(ALcdCanvas& canvas, std::initializer_list<AScreenWidget*> lowestFirst, bool all = false);
void DrawStacked(ALcdCanvas& canvas, const std::vector<AScreenWidget*>& lowestFirst, bool all = false);

// Draws the widgets again in full, but only inside each area: a frame over soft keys or a band that
// have just been drawn again.
void RepaintInside(ALcdCanvas& canvas, const std::vector<ALcdRect>& areas,
                   std::initializer_list<AScreenWidget*> lowestFirst);

// A page's draw list, in order: a widget draws when it, or a widget inside it, is dirty; a clean widget
// that lies over an area drawn earlier in this paint (or over one of `drawnBefore`, which the caller
// drew itself) is drawn again inside that area only, so it stays on top and nothing is drawn outside
// what changed. With `all` (the LCD was cleared) every widget is drawn in full. Returns the areas
// drawn, for lines a page draws over its widgets.
std::vector<ALcdRect> DrawLayered(ALcdCanvas& canvas, const AWidgetList& widgets,
                                  std::vector<ALcdRect> drawnBefore, bool all);

// The common part of two rectangles; empty (width or height 0) when they do not overlap.
ALcdRect IntersectRects(const ALcdRect& a, const ALcdRect& b);

// Drawing widgets that lie one over another on a page, where the widgets themselves only draw when
// they are dirty: what covers a widget that was drawn again must be drawn again too.
#pragma once

#include <initializer_list>
#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/AScreenWidget.h"

// Draws the widgets, the lowest first: once one of them is drawn, every one above it is drawn again
// too (with `all`, every one is).
void DrawStacked(ALcdCanvas& canvas, std::initializer_list<AScreenWidget*> lowestFirst, bool all = false);
void DrawStacked(ALcdCanvas& canvas, const std::vector<AScreenWidget*>& lowestFirst, bool all = false);

// Draws the widgets again in full, but only inside each area: a frame over soft keys or a band that
// have just been drawn again.
void RepaintInside(ALcdCanvas& canvas, const std::vector<ALcdRect>& areas,
                   std::initializer_list<AScreenWidget*> lowestFirst);

// Plain lists of widgets that pages keep for drawing and for exclusive selection. The lists do not own
// their widgets.
#pragma once

#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/AScreenWidget.h"

using AWidgetList = std::vector<AScreenWidget*>;

// Draw of every widget, in order (each draws only when it is dirty).
void DrawWidgets(const AWidgetList& widgets, ALcdCanvas& canvas);
// Repaint of every widget when the page has just cleared the LCD, else DrawWidgets.
void DrawOrRepaintWidgets(const AWidgetList& widgets, ALcdCanvas& canvas, bool repaint);
// Selects the widget and deselects every other one; null deselects them all.
void SelectOnlyWidget(const AWidgetList& widgets, const AScreenWidget* widget);
void SetWidgetsHitTestable(const AWidgetList& widgets, bool hitTestable);
// Appends the widget unless the list holds it already; true when it was there.
bool AddWidgetOnce(AWidgetList& widgets, AScreenWidget* widget);

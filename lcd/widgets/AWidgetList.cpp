// Operations on plain widget lists.
#include "lcd/widgets/AWidgetList.h"

#include <algorithm>

#include "lcd/ALcdLock.h"

void DrawWidgets(const AWidgetList& widgets, ALcdCanvas& canvas) {
  // Widgets draw in list order, so later ones paint over earlier ones; no lock is taken here.
  for (AScreenWidget* widget : widgets) widget->Draw(canvas);
}

void DrawOrRepaintWidgets(const AWidgetList& widgets, ALcdCanvas& canvas, bool repaint) {
  if (!repaint) {
    DrawWidgets(widgets, canvas);
    return;
  }
  for (AScreenWidget* widget : widgets) widget->Repaint(canvas);
}

void SelectOnlyWidget(const AWidgetList& widgets, const AScreenWidget* widget) {
  const ALcdLock lock;
  // Widgets are compared by pointer, so a widget missing from the list leaves all of them
  // deselected. The whole pass runs under one LCD lock.
  for (AScreenWidget* w : widgets) w->SetSelected(w == widget);
}

void SetWidgetsHitTestable(const AWidgetList& widgets, bool hitTestable) {
  const ALcdLock lock;
  for (AScreenWidget* w : widgets) w->SetHitTestable(hitTestable);
}

bool AddWidgetOnce(AWidgetList& widgets, AScreenWidget* widget) {
  // A linear search by pointer; null is treated like any other pointer.
  if (std::find(widgets.begin(), widgets.end(), widget) != widgets.end()) return true;
  widgets.push_back(widget);
  return false;
}

// The kit pages' shared base.
#include "lcd/screens/AKitScreen.h"

#include "lcd/ALcdLock.h"

// The header mixin is given the full screen width and this page.
AKitScreen::AKitScreen() : AScreenHeaderMixin(AScreen::GetScreenSize().width, this) {}

void AKitScreen::MakeLabel(AScreenText& text) {
  text.SetOpaque(true);
  text.SetFillColour(kLabelFill);
  text.SetBevel(true);
  text.SetTextColour(kLabelText);
  text.SetFontHeight(kLabelFont);
}

// Unlike MakeLabel, this sets no text colour, so the widget keeps the colour it was built with.
void AKitScreen::MakeValue(AScreenText& text, int fontHeight) {
  text.SetOpaque(true);
  text.SetFillColour(kLabelFill);
  text.SetBevel(true);
  text.SetFontHeight(fontHeight);
}

// Unlike MakeLabel and MakeValue, this takes the LCD lock itself. Drags are enabled for every id
// except kNoWidgetId.
void AKitScreen::MakeFieldId(AScreenText& field, std::int32_t id) {
  const ALcdLock lock;
  field.SetId(id);
  field.SetTakesDrags(id != kNoWidgetId);
}

void AKitScreen::RepaintInside(ALcdCanvas& canvas, const std::vector<ALcdRect>& areas,
                               const AWidgetList& lowestFirst) {
  // Areas that clip to nothing are skipped. Otherwise every widget repaints in list order, so
  // later ones cover earlier ones.
  for (const ALcdRect& area : areas) {
    const ALcdClipScope clip(canvas, area);
    if (!clip.IsVisible()) continue;
    for (AScreenWidget* widget : lowestFirst) widget->Repaint(canvas);
  }
}

// For example, 12 becomes "12".
void AKitScreen::SetNumberText(AScreenText& text, int number) { text.SetText(std::to_string(number)); }

// What the two pattern pages share: the header, the kind texts and the widget settings.
#include "lcd/screens/APatternScreen.h"

#include "lcd/ALcdLock.h"
#include "lcd/widgets/AFilesystemIcon.h"

APatternScreen::APatternScreen() : AScreenHeaderMixin(GetScreenSize().width, this) {}

const char* APatternScreen::KindText(int kind) {
  switch (kind) {
    case 0:
      return "Kit";
    case 1:
      return "Inst";
    case 2:
      return "Ext";
    default:
      return nullptr;
  }
}

void APatternScreen::Style(AScreenWidget& widget, bool opaque, int fill, bool bevel) {
  const ALcdLock lock;
  widget.SetOpaque(opaque);
  widget.SetFillColour(fill);
  widget.SetBevel(bevel);
}

void APatternScreen::StyleText(AScreenText& text, bool opaque, int fill, bool bevel, int textColour,
                               int fontHeight) {
  const ALcdLock lock;
  Style(text, opaque, fill, bevel);
  text.SetTextColour(textColour);
  text.SetFontHeight(fontHeight);
}

void APatternScreen::StyleRowLabel(AScreenText& label) {
  const ALcdLock lock;
  label.SetBorder(true, 1);
  label.SetBorderColour(LcdColour::kDarkGrey);
  label.SetTextColour(LcdColour::kGrey);
  label.SetFontHeight(16);
}

void APatternScreen::ShowKitIcon(AImageWidget& icon, const AFilesystem& filesystem) {
  const ALcdImage image = GetFilesystemIcon(filesystem);
  const ALcdLock lock;
  if (image.GetImage().isValid()) {
    icon.SetImage(&image);
  } else {
    icon.SetImage(nullptr);
    icon.Invalidate();
  }
}

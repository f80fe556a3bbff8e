// Image widgets: which image they hold and how it is placed.
#include "lcd/widgets/AImageWidget.h"

#include "lcd/ALcdLock.h"

AImageWidget::AImageWidget(const ALcdRect& bounds, const std::string& registryName, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite) {
  // An empty name leaves image_ as default-constructed instead of calling SetName.
  if (!registryName.empty()) image_.SetName(registryName);
}

void AImageWidget::SetImage(const std::string& registryName) {
  const ALcdLock lock;
  image_.SetName(registryName);
  Invalidate();
}

void AImageWidget::SetImage(const ALcdImage* image) {
  const ALcdLock lock;
  if (image == nullptr) {
    // The image is replaced by an empty juce::Image.
    image_.SetImage(juce::Image(), false);
    return;
  }
  // The ALcdImage is copied, so the pointer only has to be valid during the call.
  image_ = *image;
  Invalidate();
}

std::string AImageWidget::GetImageName() const {
  const ALcdLock lock;
  // An image set through a pointer reports no name, even if it carries one.
  return image_.IsFromRegistry() ? image_.GetName() : std::string();
}

ALcdSize AImageWidget::GetImageSize() const {
  const ALcdLock lock;
  return image_.GetSize();
}

AImageWidget& AImageWidget::operator=(const AImageWidget& other) {
  if (&other == this) return *this;
  const ALcdLock lock;
  image_ = other.image_;
  // The copy does not invalidate; AIconAndText's assignment invalidates its tree after copying.
  CopyAppearance(other);
  return *this;
}

void AImageWidget::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  const ALcdDrawingState saved = canvas.GetDrawingState();
  {
    const ALcdRect& r = GetBounds();
    const ALcdClipScope clip(canvas, r);
    const ALcdSize size = image_.GetSize();
    // Centred, divisions toward zero: an image larger than the widget is cut on both sides.
    canvas.DrawImageAt(image_, {r.x + (r.width - size.width) / 2, r.y + (r.height - size.height) / 2});
  }
  canvas.SetDrawingState(saved);
  SetDirty(false);
}

// Layout and drawing of icon-and-text rows.
#include "lcd/widgets/AIconAndText.h"

#include "lcd/ALcdLock.h"

namespace {

constexpr ALcdRect kDefaultBounds{0, 0, 40, 16};
constexpr ALcdRect kDefaultIconBounds{0, 0, 16, 16};
constexpr ALcdRect kDefaultLabelBounds{16, 0, 24, 16};

}  // namespace

AIconAndText::AIconAndText() : AIconAndText(kDefaultBounds, nullptr) {}

AIconAndText::AIconAndText(const ALcdRect& bounds, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite),
      icon_(kDefaultIconBounds, std::string(), this),
      label_(kDefaultLabelBounds, std::string(), this) {}

AIconAndText& AIconAndText::operator=(const AIconAndText& other) {
  if (&other == this) return *this;
  const ALcdLock lock;
  // The icon and the label are this row's children from construction on; adding them again would list the
  // icon twice and leave a dangling entry when the row goes.
  icon_ = other.icon_;
  label_ = other.label_;
  indent_ = other.indent_;
  CopyAppearance(other);
  InvalidateTree();
  return *this;
}

void AIconAndText::LayOut(const ALcdRect& b) {
  const int d = indent_;
  icon_.SetBounds({b.x + d + 2, b.y, b.height + 2, b.height + 2});
  label_.SetBounds({b.x + d + b.height + 6, b.y, b.width - b.height + 2, b.height});
}

void AIconAndText::SetBounds(const ALcdRect& bounds) {
  const ALcdLock lock;
  AScreenWidget::SetBounds(bounds);
  LayOut(bounds);
}

void AIconAndText::Invalidate() {
  AScreenWidget::Invalidate();
  icon_.Invalidate();
  label_.Invalidate();
}

void AIconAndText::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  {
    // The children's rectangles reach past the widget; what lies outside it is not drawn.
    const ALcdClipScope clip(canvas, GetBounds());
    // An opaque row has just filled over both of them.
    const auto draw = [&](AScreenWidget& part) { IsOpaque() ? part.Repaint(canvas) : part.Draw(canvas); };
    draw(icon_);
    draw(label_);
  }
  SetDirty(false);
}

void AIconAndText::SetIconName(const std::string& registryName) {
  const ALcdLock lock;
  icon_.SetImage(registryName);
  Invalidate();
}

void AIconAndText::SetIcon(const ALcdImage* image) {
  const ALcdLock lock;
  icon_.SetImage(image);
  Invalidate();
}

void AIconAndText::SetText(const std::string& text) {
  const ALcdLock lock;
  label_.SetText(text);
  AScreenWidget::Invalidate();
}

std::string AIconAndText::GetText() const { return label_.GetText(); }

void AIconAndText::SetFontHeight(int height) {
  const ALcdLock lock;
  label_.SetFontHeight(height);
  AScreenWidget::Invalidate();
}

void AIconAndText::SetTextColour(int index) {
  const ALcdLock lock;
  label_.SetTextColour(index);
  AScreenWidget::Invalidate();
}

void AIconAndText::SetIndent(int pixels) {
  const ALcdLock lock;
  indent_ = pixels;
  SetBounds(GetBounds());
}

int AIconAndText::GetIndent() const {
  const ALcdLock lock;
  return indent_;
}

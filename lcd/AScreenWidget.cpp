// Widget bookkeeping, the common drawing of background, border, bevel and selection, and hit tests.
#include "lcd/AScreenWidget.h"

#include <algorithm>
#include <cstdint>

#include "lcd/ALcdLock.h"

// Holds the LCD lock for the whole construction, so the 2202 notice of every setter below waits
// until the lock is given back. The widget joins the parent before InvalidateTree, and each colour
// setter invalidates again. SetBorder is not called, so the border stays off with thickness 1.
AScreenWidget::AScreenWidget(const ALcdRect& bounds, AScreenWidget* parent, int colour, int fillColour,
                             int textColour)
    : bounds_(bounds) {
  const ALcdLock lock;
  if (parent != nullptr) parent->AddChild(this);
  InvalidateTree();
  SetFillColour(fillColour);
  SetColour(colour);
  SetBorderColour(kDefaultBorderColour);
  SetSelectionColour(kDefaultSelectionColour);
  SetTextColour(textColour);
  SetBevel(false);
  SetId(kNoWidgetId);
}

// A widget with a parent is unlisted there first. Its children get a null parent but are not
// deleted, since they belong to the screen.
AScreenWidget::~AScreenWidget() {
  const ALcdLock lock;
  if (parent_ != nullptr) parent_->RemoveChild(this);
  for (AScreenWidget* child : children_) child->SetParent(nullptr);
}

// Children hear of the change before the invalidation, so a child that moves itself in
// ParentBoundsChanged does so before this widget is marked dirty. Only the new rectangle is
// announced.
void AScreenWidget::SetBounds(const ALcdRect& bounds) {
  const ALcdLock lock;
  bounds_ = bounds;
  for (AScreenWidget* child : children_) child->ParentBoundsChanged();
  Invalidate();
}

void AScreenWidget::Invalidate() {
  SetDirty(true);
  ALcdNoticeScope::Announce(bounds_);
}

void AScreenWidget::SetSelected(bool selected) {
  const ALcdLock lock;
  selected_ = selected;
  Invalidate();
}

void AScreenWidget::SetColour(int index) {
  const ALcdLock lock;
  colour_ = index;
  Invalidate();
}

void AScreenWidget::SetFillColour(int index) {
  const ALcdLock lock;
  fillColour_ = index;
  Invalidate();
}

void AScreenWidget::SetBorderColour(int index) {
  const ALcdLock lock;
  borderColour_ = index;
  Invalidate();
}

void AScreenWidget::SetSelectionColour(int index) {
  const ALcdLock lock;
  selectionColour_ = index;
  Invalidate();
}

void AScreenWidget::SetTextColour(int index) {
  const ALcdLock lock;
  textColour_ = index;
  Invalidate();
}

void AScreenWidget::SetBevel(bool bevel) {
  const ALcdLock lock;
  bevel_ = bevel;
  Invalidate();
}

void AScreenWidget::SetHitTestable(bool hitTestable) {
  const ALcdLock lock;
  hitTestable_ = hitTestable;
  Invalidate();
}

// These four setters neither set dirty nor announce anything, so the caller must invalidate for
// the change to appear.
void AScreenWidget::SetBorder(bool border, int thickness) {
  const ALcdLock lock;
  border_ = border;
  borderThickness_ = thickness;
}

void AScreenWidget::SetId(std::int32_t id) {
  const ALcdLock lock;
  id_ = id;
}

void AScreenWidget::SetOpaque(bool opaque) {
  const ALcdLock lock;
  opaque_ = opaque;
}

void AScreenWidget::SetEnabled(bool enabled) {
  const ALcdLock lock;
  enabled_ = enabled;
}

void AScreenWidget::ApplyColours(ALcdCanvas& canvas) const {
  canvas.SetColour(colour_);
  canvas.SetFillColour(fillColour_);
  canvas.SetTextColour(textColour_);
}

// Colours go into the canvas even when the widget is clean, so a derived Draw that runs after this
// finds them set. When dirty, the layers go fill, border, bevel, then selection frame, each
// painted over the last. Each layer saves and restores the drawing state, so the widget's own
// colours stay applied for the derived widget.
void AScreenWidget::Draw(ALcdCanvas& canvas) {
  ApplyColours(canvas);
  if (!IsDirty()) return;
  if (opaque_) canvas.FillRect(bounds_);
  const auto x = bounds_.x, y = bounds_.y, w = bounds_.width, h = bounds_.height;
  if (border_) {
    const ALcdDrawingState saved = canvas.GetDrawingState();
    canvas.SetLineThickness(borderThickness_);
    canvas.SetColour(borderColour_);
    canvas.DrawRect(bounds_);
    canvas.SetDrawingState(saved);
  }
  if (bevel_) {
    // A light top edge and a dark bottom edge; the sides stay plain.
    const ALcdDrawingState saved = canvas.GetDrawingState();
    // The bevel sits inside the border. With thickness 2 and bounds x 10, w 100, the light line
    // runs from x 12 to 108 at y + 2, and the dark one at y + h - 3.
    const int inset = border_ ? borderThickness_ : 0;
    canvas.SetLineThickness(1);
    canvas.SetColour(kBevelLightColour);
    canvas.MoveTo(x + inset, y + inset);
    canvas.LineTo(x + w - inset, y + inset);
    canvas.SetColour(kBevelDarkColour);
    canvas.MoveTo(x + inset, y + h - inset - 1);
    canvas.LineTo(x + w - inset, y + h - inset - 1);
    canvas.SetDrawingState(saved);
  }
  if (selected_) {
    const ALcdDrawingState saved = canvas.GetDrawingState();
    canvas.SetLineThickness(1);
    canvas.SetColour(selectionColour_);
    canvas.DrawRect(bounds_);
    canvas.SetDrawingState(saved);
  }
}

// A widget that is not hit-testable hides its whole subtree. Among overlapping children, the
// earliest in the children list wins.
AScreenWidget* AScreenWidget::HitTest(ALcdPoint point) {
  if (!HitsRect(bounds_, point) || !hitTestable_) return nullptr;
  for (AScreenWidget* child : children_) {
    if (AScreenWidget* hit = child->HitTest(point)) return hit;
  }
  return this;
}

// The base widget declines every mouse event, so the caller goes on looking for a handler.
bool AScreenWidget::MouseDrag(ALcdPoint) { return false; }

bool AScreenWidget::MouseDown(ALcdPoint) { return false; }

bool AScreenWidget::MouseUp(ALcdPoint) { return false; }

// std::unique drops only adjacent equal entries, which is how adding the last child again leaves
// the list unchanged. A null child is ignored.
void AScreenWidget::AddChild(AScreenWidget* child) {
  const ALcdLock lock;
  if (child == nullptr) return;
  child->SetParent(this);
  children_.push_back(child);
  children_.erase(std::unique(children_.begin(), children_.end()), children_.end());
}

void AScreenWidget::RemoveChild(AScreenWidget* child) {
  const ALcdLock lock;
  const auto found = std::find(children_.begin(), children_.end(), child);
  if (found != children_.end()) children_.erase(found);
}

// This is a pre-order search: a parent with the id shadows any descendant with the same id.
AScreenWidget* AScreenWidget::FindWidgetById(std::int32_t id) {
  if (id_ == id) return this;
  for (AScreenWidget* child : children_) {
    if (AScreenWidget* found = child->FindWidgetById(id)) return found;
  }
  return nullptr;
}

void AScreenWidget::MarkTreeDirty() {
  SetDirty(true);
  for (AScreenWidget* child : children_) child->MarkTreeDirty();
}

// Only this widget's Draw runs. The children are left dirty for whoever draws them next in the
// paint.
void AScreenWidget::Repaint(ALcdCanvas& canvas) {
  MarkTreeDirty();
  Draw(canvas);
}

void AScreenWidget::InvalidateTree() {
  Invalidate();
  for (AScreenWidget* child : children_) child->InvalidateTree();
}

// SetBounds comes first, so the children are told of the new bounds. opaque_ is copied without an
// invalidation, and the id is copied last.
void AScreenWidget::CopyAppearance(const AScreenWidget& other) {
  const ALcdLock lock;
  SetBounds(other.bounds_);
  opaque_ = other.opaque_;
  SetFillColour(other.fillColour_);
  SetColour(other.colour_);
  SetBorderColour(other.borderColour_);
  SetBorder(other.border_, other.borderThickness_);
  SetSelectionColour(other.selectionColour_);
  SetTextColour(other.textColour_);
  SetBevel(other.bevel_);
  SetId(other.id_);
}

// The base constructor has already invalidated. This call marks the box dirty once more after
// construction.
AScreenRect::AScreenRect(const ALcdRect& bounds, AScreenWidget* parent, int fillColour)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, fillColour, LcdColour::kWhite) {
  Invalidate();
}

// Opacity is forced on each draw, so the base fills the bounds with the fill colour. Clearing
// dirty afterwards skips further draws until something invalidates the box.
void AScreenRect::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  SetOpaque(true);
  AScreenWidget::Draw(canvas);
  SetDirty(false);
}

// The envelope graph's corner points and drawing.
#include "lcd/widgets/AAdsrDisplay.h"

#include "lcd/ALcdLock.h"

AAdsrDisplay::AAdsrDisplay(const ALcdRect& bounds, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite) {}

void AAdsrDisplay::Store(float& field, float value) {
  const ALcdLock lock;
  field = value;
  Invalidate();
}

void AAdsrDisplay::SetAttack(float attack) { Store(attack_, attack); }

void AAdsrDisplay::SetDecay(float decay) { Store(decay_, decay); }

void AAdsrDisplay::SetSustain(float sustain) { Store(sustain_, sustain); }

void AAdsrDisplay::SetRelease(float release) { Store(release_, release); }

std::array<ALcdPoint, 6> AAdsrDisplay::GetCornerPoints() const {
  const ALcdLock lock;
  const ALcdRect& r = GetBounds();
  // q is a quarter of the width, divided as integers before the conversion: a width of 101 gives q
  // = 25. At 1.0, attack, decay and release each span q, and the sustain plateau is always q wide.
  const float q = static_cast<float>(r.width / 4);
  const int bottom = r.y + r.height - 1;
  const int x1 = static_cast<int>(q * attack_ + static_cast<float>(r.x));
  // The sustain level runs from the bottom row at 0 to r.y + 1 (the peak's row) at 1. For example,
  // y = 0 and h = 50 give bottom 49, and sustain 0.5 gives int(49 - 48·0.5) = 25.
  const int s = static_cast<int>(static_cast<float>(bottom) - static_cast<float>(r.height - 2) * sustain_);
  const int x2 = static_cast<int>(q * decay_ + static_cast<float>(x1));
  const int x3 = x2 + static_cast<int>(q);
  const int x4 = static_cast<int>(q * release_ + static_cast<float>(x3));
  // With the defaults in (0, 0, 100, 50): (0,49), (6,1), (12,25), (37,25), (43,49), (100,49). The
  // last point lies one pixel past the right edge.
  return {{{r.x, bottom}, {x1, r.y + 1}, {x2, s}, {x3, s}, {x4, bottom}, {r.x + r.width, bottom}}};
}

void AAdsrDisplay::Draw(ALcdCanvas& canvas) {
  // A widget that is not dirty keeps what is already on the LCD, so only a setter or another
  // invalidation brings a redraw.
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  const std::array<ALcdPoint, 6> p = GetCornerPoints();
  // The colour and thickness set below are undone at the end, so widgets drawn after this one
  // start from the same state.
  const ALcdDrawingState saved = canvas.GetDrawingState();
  {
    // The thick line reaches a pixel past the rectangle at its ends.
    const ALcdClipScope clip(canvas, GetBounds());
    canvas.SetColour(kLineColour);
    canvas.SetLineThickness(kLineThickness);
    // Five segments join the six points in order.
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      canvas.MoveTo(p[i].x, p[i].y);
      canvas.LineTo(p[i + 1].x, p[i + 1].y);
    }
  }
  canvas.SetDrawingState(saved);
  SetDirty(false);
}

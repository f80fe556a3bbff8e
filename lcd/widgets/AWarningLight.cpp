// Status lights: lighting, timing out, turning, and drawing their marks.
#include "lcd/widgets/AWarningLight.h"

#include <algorithm>
#include <cmath>

#include "core/AMessageId.h"
#include "lcd/AScreenManager.h"

namespace {

constexpr int kBarWidthQuarters = 3;
// The bar's height per mille of its width, e.g. a smaller side of 16 gives a bar 12 wide and 12 x
// 618 / 1000 = 7 high.
constexpr int kGoldenPerMille = 618;

int SmallerSide(const ALcdRect& r) { return std::min(r.width, r.height); }

}  // namespace

// Subscribes only after the delegated constructor has built the light, since messages may arrive
// on other threads at once.
AWarningLight::AWarningLight(const ALcdRect& bounds, int messageId, AScreenWidget* parent)
    : AWarningLight(bounds, messageId, parent, Unsubscribed{}) {
  ANotificationCenter::AddListener(messageId_, this);
}

AWarningLight::AWarningLight(const ALcdRect& bounds, int messageId, AScreenWidget* parent, Unsubscribed)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite), messageId_(messageId) {
  SetOpaque(true);
}

// Detach removes the listener before stopping the timer. A derived destructor calls it itself, so
// its calls stop before its own members are destroyed.
AWarningLight::~AWarningLight() { Detach(); }

void AWarningLight::Detach() {
  ANotificationCenter::RemoveListenerEverywhere(this);
  StopTimer();
}

void AWarningLight::SetPeriod(std::int32_t milliseconds) { period_.store(milliseconds); }

void AWarningLight::SetMark(Mark mark) {
  mark_.store(mark);
  MarkChanged();
}

void AWarningLight::MarkChanged() {
  // The counter lets DrawGuarded see a change made during a draw and keep the light dirty.
  ++changes_;
  Invalidate();
}

void AWarningLight::StartTimer(std::int32_t periodMs) {
  if (APortTimeService* service = APortTimeService::Instance()) service->AddClient(this, periodMs);
}

void AWarningLight::StopTimer() {
  if (APortTimeService* service = APortTimeService::Instance()) service->RemoveClient(this);
}

bool AWarningLight::IsLit() const { return lit_.load(); }

void AWarningLight::TurnOn() {
  const std::lock_guard<std::mutex> lock(switching_);
  // Check and set under the switching lock, so two racing messages light it once and start one
  // timer; the period is read now, so SetPeriod applies from the next lighting.
  if (lit_.load()) return;
  lit_.store(true);
  MarkChanged();
  StartTimer(period_.load());
}

void AWarningLight::TurnOff() {
  // Stopped before the switching lock is taken: a time-out under way takes that lock itself.
  StopTimer();
  {
    const std::lock_guard<std::mutex> lock(switching_);
    lit_.store(false);
    MarkChanged();
  }
  AScreenManager::RequestLcdRefresh();
}

void AWarningLight::HandleMessage(const ANotification& notification) {
  if (notification.messageId == messageId_) TurnOn();
}

// TurnOff stops this timer, so each lighting times out once.
void AWarningLight::OnTimer(double) { TurnOff(); }

void AWarningLight::DrawMark(ALcdCanvas& canvas) const {
  const ALcdRect& r = GetBounds();
  const int m = SmallerSide(r);
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetColour(GetColour());
  if (mark_.load() == Mark::kDot) {
    // E.g. a smaller side of 16 gives 16 - 2 x 4 = 8, and 15 gives 15 - 2 x 3 = 9, centred in the
    // cell.
    const int d = m - 2 * (m / 4);
    canvas.FillEllipse({r.x + (r.width - d) / 2, r.y + (r.height - d) / 2, d, d});
  } else {
    const int a = (kBarWidthQuarters * m) / 4;
    const int b = (a * kGoldenPerMille) / 1000;
    canvas.FillRectWithColour({r.x + (r.width - a) / 2, r.y + (r.height - b) / 2, a, b});
  }
  canvas.SetDrawingState(saved);
}

void AWarningLight::Draw(ALcdCanvas& canvas) {
  DrawGuarded(canvas, [&] {
    if (lit_.load()) DrawMark(canvas);
  });
}

// Built unsubscribed, then subscribed to both messages. The hue turns from the colour brightened
// by 0.4, while the current colour starts as given until the first tick.
AProgressLight::AProgressLight(const ALcdRect& bounds, juce::Colour colour, AScreenWidget* parent)
    : AWarningLight(bounds, kMessageLongOperationStarts, parent, Unsubscribed{}),
      baseColour_(colour.brighter(kBrightening)),
      currentColour_(colour.getARGB()) {
  SetPeriod(kTickMs);
  ANotificationCenter::AddListener(kMessageLongOperationStarts, this);
  ANotificationCenter::AddListener(kMessageLongOperationEnded, this);
}

AProgressLight::~AProgressLight() { Detach(); }

bool AProgressLight::IsLit() const { return AWarningLight::IsLit(); }

void AProgressLight::TurnOn() {
  const std::lock_guard<std::mutex> lock(switching_);
  // fetch_add returns the old count, so only the first operation (0 to 1) lights the light and
  // starts the 100 ms ticks.
  if (running_.fetch_add(1) != 0) return;
  SetLit(true);
  MarkChanged();
  StartTimer(GetPeriod());
}

void AProgressLight::TurnOff() {
  {
    const std::lock_guard<std::mutex> lock(switching_);
    // fetch_sub returns the old count: two starts and one end leave 1 and the light stays on; the
    // second end leaves 0 and it goes out. An end without a start leaves -1, also goes out, and
    // the count is reset to 0.
    if (running_.fetch_sub(1) - 1 >= 1) return;
    // The turning's tick takes no lock of the light, so waiting for one under way is safe here.
    StopTimer();
    SetLit(false);
    running_.store(0);
    // Reset so the next lighting starts from the full circle.
    rotation_.store(0.0f);
    MarkChanged();
  }
  AScreenManager::RequestLcdRefresh();
}

void AProgressLight::HandleMessage(const ANotification& notification) {
  if (notification.messageId == kMessageLongOperationStarts) TurnOn();
  if (notification.messageId == kMessageLongOperationEnded) TurnOff();
}

void AProgressLight::OnTimer(double) {
  float rotation = rotation_.load() + kRotationStep;
  // One step of 1/18 per 100 ms tick; past 1 the rotation wraps to 0, so a turn takes about 1.8 s.
  if (rotation > 1.0f) rotation = 0.0f;
  rotation_.store(rotation);
  currentColour_.store(baseColour_.withRotatedHue(rotation).getARGB());
  MarkChanged();
  AScreenManager::RequestLcdRefresh();
}

int AProgressLight::GetCircleDiameter() const {
  const int m = SmallerSide(GetBounds());
  // Rotation 0 gives d = m; 0.25 with m = 16 gives t = 12 and d = 8; 0.5 gives 0, which draws
  // nothing; near 1 the circle grows back to m.
  const int t = static_cast<int>((1.0f - rotation_.load()) * static_cast<float>(m));
  return std::abs(m - 2 * t);
}

void AProgressLight::Draw(ALcdCanvas& canvas) {
  DrawGuarded(canvas, [&] {
    if (!IsLit()) return;
    const ALcdRect& r = GetBounds();
    const int d = GetCircleDiameter();
    if (d <= 0) return;
    // Its colour turns through every hue, outside the LCD palette.
    juce::Graphics& g = canvas.GetGraphics();
    g.saveState();
    g.setColour(juce::Colour(currentColour_.load()));
    g.fillEllipse(juce::Rectangle<int>(r.x + (r.width - d) / 2, r.y + (r.height - d) / 2, d, d).toFloat());
    g.restoreState();
  });
}

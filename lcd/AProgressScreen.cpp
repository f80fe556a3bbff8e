// Progress screens: following an operation's messages and finishing on the firmware thread.
#include "lcd/AProgressScreen.h"

#include <memory>
#include <new>

#include "core/AFirmwareEventSink.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreenManager.h"

namespace {

// Title bar from y 29, 45 high, so the body starts at 74 directly under it; the 60-pixel margin
// keeps the body clear of the band above the soft keys and the soft-key row.
constexpr int kTitleBarTop = 29;
constexpr int kTitleBarHeight = 45;
constexpr int kBodyTop = kTitleBarTop + kTitleBarHeight;  // 74
constexpr int kBodyBottomMargin = 60;                     // above the band and the soft keys
constexpr int kLabelLeft = 8;
constexpr int kLabelWidth = 67;
constexpr int kLabelHeight = 30;
constexpr int kGaugeTop = 115;
constexpr int kGaugeRightMargin = 8;
constexpr int kGaugeHeight = 26;

ALcdRect TitleBarBounds() { return {0, kTitleBarTop, GetLcdSize().width, kTitleBarHeight}; }

// The body's height is whatever the LCD leaves between the title bar and the bottom margin: 240 -
// 74 - 60 = 106 on a 240-high LCD.
ALcdRect BodyBounds() {
  const ALcdSize lcd = GetLcdSize();
  return {0, kBodyTop, lcd.width, lcd.height - kBodyTop - kBodyBottomMargin};
}

// The label is centred vertically in the body: 74 + (106 - 30) / 2 = 112.
ALcdRect LabelBounds() {
  return {kLabelLeft, kBodyTop + (BodyBounds().height - kLabelHeight) / 2, kLabelWidth, kLabelHeight};
}

// The gauge starts where the label ends (8 + 67 = 75) and runs to 8 pixels from the right edge:
// 500 - 75 - 8 = 417 wide.
ALcdRect GaugeBounds() {
  const int x = kLabelLeft + kLabelWidth;
  return {x, kGaugeTop, GetLcdSize().width - x - kGaugeRightMargin, kGaugeHeight};
}

}  // namespace

// Each screen draws its own token, so a finish event queued by one progress screen can never
// finish another. Members are built in declaration order, so each bar and body exists before the
// text and gauge that take it as parent.
AProgressScreen::AProgressScreen(int messageId)
    : messageId_(messageId),
      finishToken_(NextDialogEventToken()),
      titleBar_(TitleBarBounds(), this, kPanelColour),
      title_(TitleBarBounds(), kDefaultTitle, LcdJustify::kHorizontallyCentred, &titleBar_),
      body_(BodyBounds(), this, kPanelColour),
      label_(LabelBounds(), kLabelText, &body_),
      gauge_(GaugeBounds(), true, &body_) {
  {
    // The setters run under the LCD lock like any other widget change, because the GUI thread may
    // paint at any time.
    const ALcdLock lock;
    titleBar_.SetBevel(true);
    title_.SetTextColour(LcdColour::kWhite);
    title_.SetFontHeight(kTitleFontHeight);
    body_.SetBorder(true, 1);
    body_.SetBorderColour(LcdColour::kWhite);
    label_.SetTextColour(kLabelColour);
    label_.SetFontHeight(kLabelFontHeight);
    gauge_.SetOrientation(AScreenGauge::kHorizontal);
    gauge_.SetOpaque(true);
    gauge_.SetColour(kGaugeColour);
    gauge_.SetValue(0.0f);
    // Every soft key starts empty; SetCancellable may then label F4.
    for (unsigned i = 0; i < kSoftKeyCount; ++i) SetSoftKeyLabel(std::string(), i);
  }
  // Listening begins only after every member is set up, since progress may be broadcast from
  // another thread at once.
  ANotificationCenter::AddListener(messageId_, this);
}

AProgressScreen::~AProgressScreen() {
  // First of all: no progress message may reach the members while they go.
  ANotificationCenter::RemoveListenerEverywhere(this);
}

void AProgressScreen::SetTitle(const std::string& title) {
  const ALcdLock lock;
  title_.SetText(title);
  // The title lies on its bar, which is drawn again under it.
  titleBar_.Invalidate();
}

std::string AProgressScreen::GetTitle() const { return title_.GetText(); }

// Plain stores with no lock: ShowProgressScreen sets the callback before Show, and Finish reads it
// on the firmware thread.
void AProgressScreen::SetCallback(Callback callback, void* target, void* argument) {
  callback_ = callback;
  target_ = target;
  argument_ = argument;
}

// F4's label is the only visible sign; HandleKeyEvent acts on cancellable_ itself.
void AProgressScreen::SetCancellable(bool cancellable) {
  cancellable_ = cancellable;
  SetSoftKeyLabel(cancellable ? kCancelText : "", kCancelKey);
}

float AProgressScreen::GetProgress() const { return static_cast<float>(gauge_.GetValue()); }

void AProgressScreen::SetProgress(float fraction) {
  gauge_.SetValue(fraction);
  // The negated test also turns away NaN. The exchange lets only the first value of 1.0 or more
  // post: 0.5 sets the bar only, 1.0 posts the finish, a later 1.2 sets the bar and returns.
  if (!(fraction >= 1.0f) || finishQueued_.exchange(true)) return;
  AFirmwareEvent finish;
  finish.type = kFinishEvent;
  finish.param = AFirmwareEvent::ParamFromInt(finishToken_);
  if (!PostFirmwareEvent(finish)) {
    ALog::Err("Progress screen: the firmware queue took no finish event; the screen stays up.");
    // Cleared again so that a later progress of 1.0 or more tries to post once more.
    finishQueued_ = false;
  }
}

// Runs on the broadcasting thread; only the listened id is taken.
void AProgressScreen::HandleMessage(const ANotification& notification) {
  if (notification.messageId != messageId_) return;
  SetProgress(notification.envelope.GetMessageAs<AFloatMessage>().GetValue());
  AScreenManager::RequestLcdRefresh();
}

bool AProgressScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  if (event.type == kFinishEvent) {
    // Another dialog's finish event has the same type but another token, so it is left for the
    // handlers below.
    if (event.IntParam() != finishToken_) return false;
    Finish(false);
    return true;
  }
  if (event.type != kEventSoftKey) return false;
  // Taken whether or not F4 acted, so no soft key reaches the modes below while the screen is up.
  if (cancellable_ && event.IntParam() == static_cast<int>(kCancelKey)) Finish(true);
  return true;
}

void AProgressScreen::Abandon() { Finish(true); }

void AProgressScreen::Finish(bool cancelled) {
  // Close comes first: it waits for calls of this dialog on other threads, and the callback then
  // hears of a screen already off the stack. The fields are cleared before delete, and nothing of
  // the screen is touched after it.
  Close();
  if (callback_ != nullptr) callback_(cancelled, target_, argument_);
  callback_ = nullptr;
  target_ = nullptr;
  argument_ = nullptr;
  delete this;
}

void AProgressScreen::Paint(ALcdCanvas& canvas) {
  // The cleared flag makes DrawStacked draw every part again when BeginDraw has cleared the LCD.
  const bool cleared = BeginDraw(canvas);
  DrawStacked(canvas, {&titleBar_, &title_}, cleared);
  DrawStacked(canvas, {&body_, &label_, &gauge_}, cleared);
  EndDraw(canvas);
}

bool ShowProgressScreen(const std::string& title, int messageId, AProgressScreen::Callback callback,
                        void* target, void* argument, bool labelOnly, bool cancellable) {
  try {
    // Held by unique_ptr until Show succeeds, so a failed Show or a thrown bad_alloc deletes the
    // screen, and its destructor stops listening.
    auto screen = std::make_unique<AProgressScreen>(messageId);
    screen->SetTitle(title);
    screen->SetCallback(callback, target, argument);
    screen->SetCancellable(cancellable);
    screen->SetAllSoftKeysLabelOnly(labelOnly);
    if (!screen->Show()) return false;
    screen.release();  // it deletes itself once finished or cancelled
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

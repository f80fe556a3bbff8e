// The About page.
#include "lcd/screens/AAboutScreen.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/AVersionTexts.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"
#include "storage/AHardwareFileManager.h"

namespace {

// Everything on the page is laid out below the header band.
constexpr int kTop = AScreenHeader::kHeight;
// The top box is (2H - 126) / 7 high: 50 on the 240-line LCD.
constexpr int kTopBoxHeightOffset = 126;
constexpr int kTopBoxHeightDivisor = 7;
constexpr int kLineInset = 4;
constexpr float kVersionShare = 0.62f;
constexpr int kMakerLineWidth = 496;
constexpr int kVersionFontHeight = 24;
constexpr int kMakerFontHeight = 16;
constexpr int kFieldHeight = 19;
constexpr int kLabelWidth = 40;
constexpr int kValueWidth = 210;
constexpr int kFieldFontHeight = 14;
// Down to the soft keys' value band, which the label-only keys leave to the page.
constexpr int kBottomMargin = 34;
constexpr int kViewportInset = 3;
constexpr int kViewportHeightReserve = 8;
constexpr int kCreditsFontHeight = 14;
// What a position from the data wheel loses before it becomes an offset: a wheel at its top shows
// the top of the credits.
constexpr float kWheelPositionBias = 0.001f;

constexpr const char* kProductName = "Tamboro";

struct Field {
  const char* label;
  const char* value;
  ALcdRect box;
  int valueWidth;
};

int TopBoxHeight() { return (2 * GetLcdSize().height - kTopBoxHeightOffset) / kTopBoxHeightDivisor; }

ALcdRect TopBoxBounds() { return {0, kTop, GetLcdSize().width, TopBoxHeight()}; }

// With the 50-pixel top box, the version line starts 2 pixels into the box and is int(0.62 × 50) -
// 4 = 27 pixels high. The maker line starts right below it.
ALcdRect VersionBounds() {
  const ALcdRect box = TopBoxBounds();
  return {box.x + kLineInset, box.y + 2, box.width - 2 * kLineInset,
          static_cast<int>(kVersionShare * static_cast<float>(box.height)) - kLineInset};
}

ALcdRect MakerBounds() {
  const ALcdRect version = VersionBounds();
  return {version.x, version.y + version.height, kMakerLineWidth, kFieldHeight};
}

int FieldsTop() { return kTop + TopBoxHeight(); }

// The fields form three rows: RAM and User, then SD1 and SD2, then USB across the full width. The
// right column starts one pixel past half, and USB's value takes the full width minus the label.
std::array<Field, 5> Fields() {
  const int w = GetLcdSize().width;
  const int half = w / 2;
  const int y0 = FieldsTop();
  const int y1 = y0 + kFieldHeight;
  const int y2 = y1 + kFieldHeight;
  return {{
      {" RAM", "256MB", {0, y0, half, kFieldHeight}, kValueWidth},
      {" User", "<empty>", {half + 1, y0, half, kFieldHeight}, kValueWidth},
      {" SD1", "<empty>", {0, y1, half, kFieldHeight}, kValueWidth},
      {" SD2", "<empty>", {half + 1, y1, half - 1, kFieldHeight}, kValueWidth},
      {" USB", "<empty>", {0, y2, w, kFieldHeight}, w - kLabelWidth},
  }};
}

// The box starts below the three field rows and ends kBottomMargin above the LCD's bottom edge.
ALcdRect CreditsBoxBounds() {
  const int top = FieldsTop() + 3 * kFieldHeight;
  return {0, top, GetLcdSize().width, GetLcdSize().height - kBottomMargin - top};
}

ALcdRect ViewportBounds() {
  const ALcdRect box = CreditsBoxBounds();
  return {box.x + kViewportInset, box.y + kViewportInset, box.width - 2 * kViewportInset,
          box.height - kViewportHeightReserve};
}

}  // namespace

AAboutScreen::AAboutScreen()
    : AScreenHeaderMixin(GetLcdSize().width, this),
      topBox_(TopBoxBounds(), this, LcdColour::kDarkBlue),
      versionLine_(VersionBounds(), std::string(kProductName) + " " + GetVersionText(), &topBox_),
      makerLine_(MakerBounds(), ::GetMakerLine(), &topBox_),
      fieldBoxes_{{AScreenRect(Fields()[0].box, this, LcdColour::kDarkBlue),
                   AScreenRect(Fields()[1].box, this, LcdColour::kDarkBlue),
                   AScreenRect(Fields()[2].box, this, LcdColour::kDarkBlue),
                   AScreenRect(Fields()[3].box, this, LcdColour::kDarkBlue),
                   AScreenRect(Fields()[4].box, this, LcdColour::kDarkBlue)}},
      creditsBox_(CreditsBoxBounds(), this, LcdColour::kSlateBlue),
      viewport_(ViewportBounds(), &creditsBox_, LcdColour::kDarkBlue) {
  // The LCD lock is held for the whole setup, so the notices of all the setters go out together
  // once construction ends.
  const ALcdLock lock;
  SetTitle(kTitle);
  SetModeIcon(kModeIcon);
  SetStorageLocation(GetFactoryFilesystem());
  GetHeader().SetStorageNameShown(false);
  SetAllSoftKeysLabelOnly(true);
  ClearSoftKeyLabels();
  SetSoftKeyLabel(kOkText, kOkKey);

  topBox_.SetBevel(true);
  versionLine_.SetOpaque(true);
  versionLine_.SetFillColour(LcdColour::kDarkBlue);
  versionLine_.SetFontHeight(kVersionFontHeight);
  versionLine_.SetTextColour(LcdColour::kWhite);
  makerLine_.SetFillColour(LcdColour::kDarkBlue);
  makerLine_.SetFontHeight(kMakerFontHeight);
  makerLine_.SetTextColour(LcdColour::kWhite);

  const std::array<Field, kFields> fields = Fields();
  for (std::size_t i = 0; i < kFields; ++i) {
    const Field& field = fields[i];
    AScreenText& label = labels_[i];
    AScreenText& value = values_[i];
    // Each field is a label kLabelWidth pixels wide, followed directly by its value.
    label.SetBounds({field.box.x, field.box.y, kLabelWidth, kFieldHeight});
    label.SetText(field.label);
    label.SetTextColour(LcdColour::kPaleGreyBlue);
    value.SetBounds({field.box.x + kLabelWidth, field.box.y, field.valueWidth, kFieldHeight});
    value.SetText(field.value);
    value.SetTextColour(LcdColour::kWhite);
    for (AScreenText* text : {&label, &value}) {
      text->SetOpaque(true);
      text->SetBevel(true);
      text->SetFillColour(LcdColour::kDarkBlue);
      text->SetFontHeight(kFieldFontHeight);
      fieldBoxes_[i].AddChild(text);
    }
  }
  creditsBox_.SetBevel(true);

  // This list holds the page's widgets in drawing order. The field boxes and the viewport are not
  // in it.
  drawn_ = {&GetHeader(), &topBox_, &versionLine_, &makerLine_};
  for (std::size_t i = 0; i < kFields; ++i) {
    drawn_.push_back(&labels_[i]);
    drawn_.push_back(&values_[i]);
  }
  drawn_.push_back(&creditsBox_);

  ANotificationCenter::AddListener(kMessagePathChanged, this);
}

AAboutScreen::~AAboutScreen() {
  // Nothing may reach the members while they go: no message, no tick.
  ANotificationCenter::RemoveListenerEverywhere(this);
  Unregister();
}

// Every line, the blank one included, ends with '\r'. The blank one yields an empty row between
// the version and the credits.
std::string AAboutScreen::CreditsCanvasText() {
  std::string text;
  for (const std::string& line : {std::string(kProductName), std::string(GetMakerWebAddress()),
                                  std::string(GetVersionText()), std::string(), std::string(GetCreditsText())})
    text += line + "\r";
  return text;
}

// The height counts every '\r' in the whole text, including any inside the credits text. Each one
// is a row of kCreditsLineHeight, plus kCreditsExtraLines rows of margin.
int AAboutScreen::CreditsCanvasHeight(const std::string& text) {
  const auto returns = static_cast<int>(std::count(text.begin(), text.end(), '\r'));
  return (returns + kCreditsExtraLines) * kCreditsLineHeight;
}

// Without a time service the credits just stay still. A failing AddClient is logged and the page
// works on without scrolling.
void AAboutScreen::Register(std::int32_t periodMs) {
  APortTimeService* service = APortTimeService::Instance();
  if (service == nullptr) return;
  try {
    service->AddClient(this, periodMs);
  } catch (const std::exception& e) {
    ALog::Err(std::string("About page: the credits cannot scroll: ") + e.what());
  }
}

void AAboutScreen::Unregister() {
  if (APortTimeService* service = APortTimeService::Instance()) service->RemoveClient(this);
}

// Scrolling starts at the top in the paused state with the slow period. The first tick only
// switches to the moving period.
void AAboutScreen::RestartScroll() {
  scrollOffset_ = 0;
  closing_ = false;
  paused_ = true;
  Unregister();
  Register(kPausedPeriodMs);
}

void AAboutScreen::PostRefresh() {
  AFirmwareEvent refresh;
  refresh.type = kEventRefresh;
  PostFirmwareEvent(refresh);
}

// The canvas is as wide as the viewport minus the inset on both sides, and as tall as
// CreditsCanvasHeight reckons. Every segment ends with '\r', so nothing is left over after the
// loop. maxScroll_ is never negative once stored here.
void AAboutScreen::RenderCredits() {
  const std::string text = CreditsCanvasText();
  const ALcdRect viewport = viewport_.GetBounds();
  const ALcdSize size{viewport.width - 2 * kCreditsInset, CreditsCanvasHeight(text)};
  auto canvas = std::make_unique<ALcdCanvas>(size);
  canvas->FillAll(LcdColour::kBlack);
  canvas->SetTextColour(LcdColour::kWhite);
  canvas->SetFontHeight(kCreditsFontHeight);
  canvas->SetFillColour(LcdColour::kSlateBlue);
  canvas->SetJustification(LcdJustify::kRight);
  canvas->FillRect({0, 0, size.width, size.height});
  // The canvas has room for every line at 16 pixels and two lines more above and below. The LCD's
  // 14-pixel font sets its own lines 14 pixels apart, so each line is set in a row of its own: the
  // text then fills the canvas the way its height was reckoned, and the last line comes into view.
  int y = kCreditsExtraLines / 2 * kCreditsLineHeight;
  std::size_t start = 0;
  for (std::size_t end = text.find('\r'); end != std::string::npos; end = text.find('\r', start)) {
    canvas->DrawText({0, y, size.width, kCreditsLineHeight}, text.substr(start, end - start));
    y += kCreditsLineHeight;
    start = end + 1;
  }
  creditsCanvas_ = std::move(canvas);
  maxScroll_ = std::max(0, size.height - viewport.height);
}

// When BeginDraw has not cleared the screen, the parts of the credits box lying over the areas it
// drew again are repainted. The credits render once, on the first paint that has none, and
// scrolling restarts then unless the page is closing.
void AAboutScreen::Paint(ALcdCanvas& canvas) {
  // The credits box lies over the band above the soft keys, which BeginDraw draws on every paint.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  DrawOrRepaintWidgets(drawn_, canvas, cleared);
  if (!cleared) RepaintInside(canvas, drawnAgain, {&creditsBox_});
  if (!creditsCanvas_) {
    RenderCredits();
    if (!closing_) RestartScroll();
  }
  const ALcdRect viewport = viewport_.GetBounds();
  const ALcdRect shown{viewport.x + kCreditsInset, viewport.y + kCreditsInset, viewport.width - 2 * kCreditsInset,
                       viewport.height - 2 * kCreditsInset};
  // The part shown starts scrollOffset_ rows down the rendered credits.
  canvas.DrawImagePart(creditsCanvas_->GetImage(), {sourceX_, scrollOffset_.load(), shown.width, shown.height},
                       shown);
  EndDraw(canvas);
}

// Each moving tick advances one pixel and posts a refresh. When the offset reaches maxScroll, it
// is stored as maxScroll and the ticks stop. With maxScroll 3, the ticks show offsets 1 and 2, and
// the third stores 3 and unregisters.
void AAboutScreen::OnTimer(double) {
  if (closing_) return;
  if (paused_.exchange(false)) {
    Register(kMovingPeriodMs);
    return;
  }
  const int maxScroll = maxScroll_.load();
  if (maxScroll < 0) return;  // not painted yet: nothing to scroll
  const int offset = scrollOffset_.load() + 1;
  if (offset < maxScroll) {
    scrollOffset_ = offset;
    PostRefresh();
    return;
  }
  scrollOffset_ = maxScroll;
  Unregister();
}

// A hand scroll clamps to the range, pauses, and registers the paused period again. The first tick
// after that resumes the automatic scroll from the new offset.
void AAboutScreen::ScrollByHand(int offset) {
  scrollOffset_ = std::clamp(offset, 0, maxScroll_.load());
  paused_ = true;
  Register(kPausedPeriodMs);
  PostRefresh();
}

bool AAboutScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventSoftKey:
      if (event.IntParam() != static_cast<int>(kOkKey)) return false;
      // closing_ keeps a later paint from restarting the scroll. The ticks stop before Close.
      // Nothing touches a member after the delete.
      closing_ = true;
      Unregister();
      Close();
      delete this;
      return true;
    case kEventDataWheelPosition:
    case kEventDataWheelStep: {
      // Taken either way: the dialog frees the payload once, after this.
      const int maxScroll = maxScroll_.load();
      const DataInfo* data = event.Payload<DataInfo>();
      if (maxScroll < 0 || data == nullptr) return true;  // before the first paint there is no range
      // With maxScroll 200, a position of 1.0 gives trunc(0.999 × 200) = 199, and 0.0 gives
      // trunc(-0.2) = 0. A step of 0.7 truncates to 0 whole steps, which still pauses the scroll
      // and posts a refresh.
      if (event.type == kEventDataWheelPosition)
        ScrollByHand(static_cast<int>(std::trunc((data->absolute - kWheelPositionBias) *
                                                  static_cast<float>(maxScroll))));
      else
        ScrollByHand(scrollOffset_.load() + static_cast<int>(std::trunc(data->delta)) * kWheelStepPixels);
      return true;
    }
    default:
      return false;
  }
}

void AAboutScreen::HandleMessage(const ANotification& notification) {
  // A refresh event is posted instead of painting from within the notification.
  if (notification.messageId == kMessagePathChanged) PostRefresh();
}

// The page is created with nothrow new, so running out of memory returns false. Scrolling is set
// up before Show. A page that Show refuses is deleted here, while a shown one deletes itself on
// OK.
bool ShowAboutScreen() {
  AAboutScreen* screen = new (std::nothrow) AAboutScreen();
  if (screen == nullptr) return false;
  screen->RestartScroll();
  if (!screen->Show()) {
    delete screen;
    return false;
  }
  return true;
}

// The page header: its layout, its status cell and the battery.
#include "lcd/widgets/AScreenHeader.h"

#include "core/AFirmwareEventSink.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr float kStatusCellStart = 1.5f;  // heights from the right edge
constexpr float kStatusCellWidth = 0.5f;  // of the height
constexpr int kHalfBattery = 50;
constexpr int kThreeQuarterBattery = 75;
constexpr int kFullBattery = 100;
// The battery's time-out tried again a millisecond later when the LCD is being painted.
constexpr std::int32_t kRetryMs = 1;

ALcdRect StorageBounds(const ALcdRect& b) { return {b.x, b.y, AScreenHeader::kStorageWidth, b.height}; }

ALcdRect TitleBounds(const ALcdRect& b) {
  const float width = static_cast<float>(b.width - (b.x + AScreenHeader::kStorageWidth) - AScreenHeader::kTitleGap) -
                      kStatusCellStart * static_cast<float>(b.height);
  return {b.x + AScreenHeader::kStorageWidth + AScreenHeader::kTitleGap, b.y, static_cast<int>(width), b.height};
}

ALcdRect StatusCellBounds(const ALcdRect& b) {
  const float h = static_cast<float>(b.height);
  return {static_cast<int>(static_cast<float>(b.x + b.width) - kStatusCellStart * h), b.y,
          static_cast<int>(kStatusCellWidth * h), b.height};
}

ALcdRect ModeIconBounds(const ALcdRect& b) { return {b.x + b.width - b.height, b.y, b.height, b.height}; }

const char* BatteryIconName(int level) {
  if (level < 0 || level > kFullBattery) return "";
  if (level <= AScreenHeader::kLowBattery) return "low battery";
  if (level <= kHalfBattery) return "half battery";
  if (level <= kThreeQuarterBattery) return "75 battery";
  return "full battery";
}

void PostRefreshEvent() {
  AFirmwareEvent refresh;
  refresh.type = kEventRefresh;
  PostFirmwareEvent(refresh);
}

}  // namespace

AScreenHeader::AScreenHeader(const ALcdRect& bounds, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite),
      overloadLight_(StatusCellBounds(bounds), kMessageEngineOverload, this),
      midiLight_(StatusCellBounds(bounds), kMessageMidiInputActivity, this),
      batteryIcon_(StatusCellBounds(bounds), std::string(), this),
      progressLight_(StatusCellBounds(bounds), kProgressColour, this),
      modeIcon_(ModeIconBounds(bounds), std::string(), this),
      storage_(StorageBounds(bounds), this),
      title_(TitleBounds(bounds), kDefaultTitle, this) {
  {
    const ALcdLock lock;
    for (AScreenWidget* w : {static_cast<AScreenWidget*>(&storage_), static_cast<AScreenWidget*>(&title_),
                             static_cast<AScreenWidget*>(&overloadLight_), static_cast<AScreenWidget*>(&midiLight_),
                             static_cast<AScreenWidget*>(&batteryIcon_),
                             static_cast<AScreenWidget*>(&progressLight_), static_cast<AScreenWidget*>(&modeIcon_)}) {
      w->SetOpaque(true);
      w->SetFillColour(LcdColour::kBlack);
    }
    title_.SetFontHeight(kTitleFontHeight);
    title_.SetTextColour(kTitleColour);
    overloadLight_.SetColour(kOverloadColour);
    overloadLight_.SetPeriod(kOverloadPeriodMs);
    midiLight_.SetColour(kMidiColour);
    midiLight_.SetPeriod(kMidiPeriodMs);
    midiLight_.SetMark(AWarningLight::Mark::kBar);
    selectable_ = {&storage_, &title_};
    // Drawn again as a whole, the bar fills its own black first: the pixel between the status cell and
    // the mode icon belongs to no field.
    SetOpaque(true);
  }
  ANotificationCenter::AddListener(kMessageHeaderChange, this);
}

AScreenHeader::~AScreenHeader() {
  ANotificationCenter::RemoveListenerEverywhere(this);
  StopBatteryTimeout();
}

void AScreenHeader::SetTitle(const std::string& title) { title_.SetText(title); }

void AScreenHeader::SetModeIcon(const std::string& registryName) { modeIcon_.SetImage(registryName); }

void AScreenHeader::SetStorageLocation(const AFilesystem& filesystem) {
  const ALcdLock lock;
  storage_.SetFilesystem(filesystem);
  Invalidate();
}

AFilesystem AScreenHeader::SelectNextStorageLocation() {
  const ALcdLock lock;
  storage_.SelectNext();
  Invalidate();
  return storage_.GetFilesystem();
}

AFilesystem AScreenHeader::SelectPreviousStorageLocation() {
  const ALcdLock lock;
  storage_.SelectPrevious();
  Invalidate();
  return storage_.GetFilesystem();
}

void AScreenHeader::SelectStorageLocation(bool selected) {
  SelectOnlyWidget(selectable_, selected ? &storage_ : nullptr);
}

void AScreenHeader::SetStorageNameShown(bool shown) {
  const ALcdLock lock;
  // The title moves by the name's width each time the name comes or goes, not when it stays.
  if (storage_.IsNameShown() == shown) return;
  ALcdRect title = title_.GetBounds();
  storage_.SetNameShown(shown, title);
  title_.SetBounds(title);
  Invalidate();
}

void AScreenHeader::StartBatteryTimeout() {
  if (APortTimeService* service = APortTimeService::Instance()) service->AddClient(this, kBatteryTimeoutMs);
}

void AScreenHeader::StopBatteryTimeout() {
  if (APortTimeService* service = APortTimeService::Instance()) service->RemoveClient(this);
}

void AScreenHeader::SetBatteryLevel(int level) {
  {
    const std::lock_guard<std::mutex> lock(battery_);
    batteryIcon_.SetImage(std::string(BatteryIconName(level)));
    if (level < 0 || level > kFullBattery)
      StopBatteryTimeout();
    else if (level > kLowBattery)
      StartBatteryTimeout();
  }
  PostRefreshEvent();
}

void AScreenHeader::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageHeaderChange) return;
  SetBatteryLevel(notification.envelope.GetMessageAs<AIntMessage>().GetValue());
}

void AScreenHeader::OnTimer(double) {
  // The timer thread never waits: a battery change under way on another thread decides instead, and
  // a paint under way lets the icon go a millisecond later.
  std::unique_lock<std::mutex> battery(battery_, std::try_to_lock);
  if (!battery.owns_lock()) return;
  {
    const ALcdNoticeScope notices;
    std::unique_lock<std::recursive_mutex> lcd(ALcdLock::Mutex(), std::try_to_lock);
    if (!lcd.owns_lock()) {
      if (APortTimeService* service = APortTimeService::Instance()) service->AddClient(this, kRetryMs);
      return;
    }
    StopBatteryTimeout();
    batteryIcon_.SetImage(std::string());
  }
  PostRefreshEvent();
}

void AScreenHeader::DrawStatusCell(ALcdCanvas& canvas) {
  // Once the cell has been filled, whatever shows in it now is drawn in full.
  bool filled = overloadLight_.IsDirty();
  overloadLight_.Draw(canvas);
  if (overloadLight_.IsLit()) return;
  const auto draw = [&](AScreenWidget& w) {
    if (filled) {
      w.Repaint(canvas);
      return;
    }
    filled = w.IsDirty();
    w.Draw(canvas);
  };
  draw(midiLight_);
  if (midiLight_.IsLit()) return;
  draw(batteryIcon_);
  if (!batteryIcon_.GetImageName().empty()) return;
  draw(progressLight_);
}

void AScreenHeader::Draw(ALcdCanvas& canvas) {
  const bool headerDirty = IsDirty();
  // The header's whole rectangle was announced: everything in it is drawn again.
  if (headerDirty) MarkTreeDirty();
  AScreenWidget::Draw(canvas);
  const bool storageDirty = storage_.IsDirty();
  // The title lies over the pack's name while the name is hidden.
  DrawStacked(canvas, {&storage_, &title_});
  DrawStatusCell(canvas);
  modeIcon_.Draw(canvas);
  if (headerDirty || storageDirty) {
    const ALcdRect& field = storage_.GetBounds();
    const int x = title_.GetBounds().x - 1;
    const ALcdDrawingState saved = canvas.GetDrawingState();
    canvas.SetColour(kSeparatorColour);
    canvas.SetLineThickness(kSeparatorThickness);
    canvas.MoveTo(x, field.y);
    canvas.LineTo(x, field.y + field.height);
    canvas.SetDrawingState(saved);
  }
  SetDirty(false);
}

AScreenHeaderMixin::AScreenHeaderMixin(int pageWidth, AScreenWidget* page)
    : header_({0, 0, pageWidth, AScreenHeader::kHeight}, page) {}

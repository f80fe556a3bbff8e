// The title bar across the top 29 pixels of most pages: the storage location on the left, the page's
// title, a status cell and the mode icon on the right.
//
// Design note
// - Layout for the bounds (x, y, w, h) (every page: 0, 0, 500, 29): storage location (x, y, 94, h);
//   title (x + 96, y, w - (x + 94) - 2 - 1.5h, h) in grey, 16 high; status cell (x + w - 1.5h, y, h / 2,
//   h); mode icon (x + w - h, y, h, h); all on black, the parts whole pixels (rounded down). A dark grey
//   line 2 pixels wide stands between the storage location and the title.
// - The status cell shows one thing, by precedence: the engine-overload light (a red dot for a second
//   after message 2507), the MIDI light (a green bar for 125 ms after 2508), the battery icon (message
//   2512, which nothing in this program sends), the progress light (turning while long operations run,
//   2513/2514). What shows again when a light above it goes out is drawn again in full.
// - The lights change on the threads that broadcast to them and on the timer thread (see
//   AWarningLight.h); the battery's time-out runs on the timer thread and never waits there for the LCD
//   lock. Everything else changes on the firmware thread under the LCD lock.
// - Destroying a header stops its messages and its time-out first; never destroy it while holding the
//   LCD lock.
#pragma once

#include <mutex>
#include <string>

#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenFilesystem.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWarningLight.h"
#include "lcd/widgets/AWidgetList.h"
#include "storage/AFilesystem.h"

class AScreenHeader : public AScreenWidget, public AListener, public APortTimeClient {
 public:
  static constexpr int kHeight = 29;
  static constexpr int kStorageWidth = 94;
  static constexpr int kTitleGap = 2;
  static constexpr int kTitleFontHeight = 16;
  static constexpr int kTitleColour = LcdColour::kGrey;
  static constexpr int kSeparatorColour = LcdColour::kDarkGrey;
  static constexpr int kSeparatorThickness = 2;
  static constexpr int kOverloadColour = 14;
  static constexpr int kMidiColour = 15;
  static constexpr std::int32_t kOverloadPeriodMs = 1000;
  static constexpr std::int32_t kMidiPeriodMs = 125;
  static constexpr std::int32_t kBatteryTimeoutMs = 5000;
  static constexpr int kLowBattery = 25;
  static constexpr const char* kDefaultTitle = "no title";
  // Medium purple.
  static inline const juce::Colour kProgressColour{147, 112, 219};

  // Listens to 2512 (the battery level).
  AScreenHeader(const ALcdRect& bounds, AScreenWidget* parent);
  ~AScreenHeader() override;

  void SetTitle(const std::string& title);
  std::string GetTitleText() const { return title_.GetText(); }
  // The mode icon by image-registry name ("PatternMode", "SampleMode"...).
  void SetModeIcon(const std::string& registryName);
  void SetStorageLocation(const AFilesystem& filesystem);
  // The next or previous mounted pack (wrapping through "All"); the one now shown.
  AFilesystem SelectNextStorageLocation();
  AFilesystem SelectPreviousStorageLocation();
  AScreenFilesystem& GetStorageLocationField() { return storage_; }
  // True: the storage location is the only one of the header's fields selected; false: none is.
  void SelectStorageLocation(bool selected);
  // Shows or hides the pack's name beside its icon; the title takes up or gives back the room.
  void SetStorageNameShown(bool shown);
  // 0..25 low, 26..50 half, 51..75 three quarters, 76..100 full; above 25 the icon goes again after
  // 5 seconds; outside 0..100 no icon. Posts event 74 every time.
  void SetBatteryLevel(int level);

  // 2512 with an AIntMessage: the battery level; another message type throws AImplementationException.
  void HandleMessage(const ANotification& notification) override;
  // The battery's time-out: the icon goes.
  void OnTimer(double timeStampMs) override;
  void Draw(ALcdCanvas& canvas) override;

  const AScreenText& GetTitle() const { return title_; }
  const AImageWidget& GetModeIcon() const { return modeIcon_; }
  const AImageWidget& GetBatteryIcon() const { return batteryIcon_; }
  AWarningLight& GetOverloadLight() { return overloadLight_; }
  AWarningLight& GetMidiLight() { return midiLight_; }
  AProgressLight& GetProgressLight() { return progressLight_; }

 private:
  void DrawStatusCell(ALcdCanvas& canvas);
  void StartBatteryTimeout();
  void StopBatteryTimeout();

  AWarningLight overloadLight_;
  AWarningLight midiLight_;
  AImageWidget batteryIcon_;
  AProgressLight progressLight_;
  AImageWidget modeIcon_;
  AScreenFilesystem storage_;
  AScreenText title_;
  AWidgetList selectable_;
  // Serialises battery changes; the time-out only tries it, so no thread waits for the other.
  std::mutex battery_;
};

// The part of a page that owns its header.
class AScreenHeaderMixin {
 public:
  // The header at (0, 0, pageWidth, 29), a child of the page.
  AScreenHeaderMixin(int pageWidth, AScreenWidget* page);

  void SetTitle(const std::string& title) { header_.SetTitle(title); }
  void SetModeIcon(const std::string& registryName) { header_.SetModeIcon(registryName); }
  void SetStorageLocation(const AFilesystem& filesystem) { header_.SetStorageLocation(filesystem); }
  AFilesystem SelectNextStorageLocation() { return header_.SelectNextStorageLocation(); }
  AFilesystem SelectPreviousStorageLocation() { return header_.SelectPreviousStorageLocation(); }

  AScreenHeader& GetHeader() { return header_; }
  const AScreenHeader& GetHeader() const { return header_; }

 private:
  AScreenHeader header_;
};

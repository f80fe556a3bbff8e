// The save locations on the soft keys of the save page.
#include "lcd/screens/ASaveLocationMixin.h"

#include <iostream>
#include <iterator>

#include "core/AFirmwareEventSink.h"
#include "core/AMessageId.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/ALcdLock.h"
#include "lcd/AModalDialog.h"
#include "lcd/AScreen.h"
#include "lcd/AScreenManager.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

// The pack mounted exactly at the root, when there is one.
bool IsMountedAt(const AHardwareFileManager& files, const AFilesystem& filesystem, const std::string& root) {
  // Any std::exception from the lookup counts as "not this root", so GetLocationLabel moves on to
  // the next root instead of failing.
  try {
    return files.GetFilesystemAt(root) == filesystem;
  } catch (const std::exception&) {
    return false;  // nothing is mounted there
  }
}

}  // namespace

// The token is drawn once per part, so a refresh event can be matched to the part that posted it;
// registration for filesystem changes starts as soon as the part exists.
ASaveLocationMixin::ASaveLocationMixin(AScreen& page) : page_(page), refreshToken_(NextDialogEventToken()) {
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
}

// Undoes the constructor's registration before the members go away, so no later message reaches a
// destroyed part.
ASaveLocationMixin::~ASaveLocationMixin() { ANotificationCenter::RemoveListenerEverywhere(this); }

void ASaveLocationMixin::RefreshLocations() {
  // Built in a local set and swapped in, so locations_ changes in one step; with no file manager
  // the set stays empty and every location key ends disabled.
  std::set<AFilesystem> locations;
  if (const AHardwareFileManager* files = AHardwareFileManager::Instance()) files->GetSaveLocations(locations);
  locations_.swap(locations);
  // Back to the first page, since the old offset may lie past the end of the new set.
  firstVisible_ = 0;
  ShowLocations();
}

int ASaveLocationMixin::VisibleCount() const {
  // Example: 7 locations with firstVisible_ 6 leave 1 visible; with firstVisible_ 3 the 4
  // remaining are capped at 3.
  const int remaining = static_cast<int>(locations_.size()) - firstVisible_;
  return remaining < kLocationKeyCount ? remaining : kLocationKeyCount;
}

AFilesystem ASaveLocationMixin::GetShownLocation(int key) const {
  // Checking against VisibleCount keeps std::next from stepping past the end; the set's order
  // decides which pack sits on which key.
  if (key < 0 || key >= VisibleCount()) return AFilesystem::Null();
  return *std::next(locations_.begin(), firstVisible_ + key);
}

void ASaveLocationMixin::ShowLocations() {
  // The LCD lock keeps the GUI thread from painting a half-relabelled set of keys.
  const ALcdLock lock;
  page_.ClearSoftKeyLabels();
  page_.SetSoftKeyLabel(kCancelLabel, kCancelKey);
  for (int key = 0; key < kLocationKeyCount; ++key) {
    const AFilesystem location = GetShownLocation(key);
    const bool shown = !location.IsNull();
    // A key with no location keeps the cleared label and is only disabled.
    if (shown) page_.SetSoftKeyLabel(GetLocationLabel(location), static_cast<unsigned>(key));
    page_.SetSoftKeyEnabled(shown, static_cast<unsigned>(key));
  }
}

void ASaveLocationMixin::ScrollLocations(int step) {
  const int count = static_cast<int>(locations_.size());
  // Only the sign of step counts. Forward with 7 locations: 0 to 3 to 6, then back to 0 because
  // only 1 remains after 6; with 3 or fewer locations it stays at 0.
  if (step > 0) {
    firstVisible_ = count - firstVisible_ > kLocationKeyCount ? firstVisible_ + kLocationKeyCount : 0;
  } else if (step < 0) {
    // Already on the first page: no change and no repaint. A step of 0 only repaints.
    if (firstVisible_ == 0) return;
    firstVisible_ = firstVisible_ > kLocationKeyCount ? firstVisible_ - kLocationKeyCount : 0;
  }
  ShowLocations();
}

AFilesystem ASaveLocationMixin::GetSelectedLocation() const {
  // chosen_ is a key index, so the answer is whatever that key shows on the current page at the
  // time of the call.
  if (chosen_ < 0 || chosen_ >= kLocationKeyCount) return AFilesystem::Null();
  return GetShownLocation(chosen_);
}

std::string ASaveLocationMixin::GetLocationLabel(const AFilesystem& filesystem) {
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return filesystem.GetFilesystemName();
  // The user's pack is matched before the card and USB roots, and a pack mounted elsewhere falls
  // back to its own name.
  if (filesystem == files->GetUserFilesystem()) return "User";
  if (IsMountedAt(*files, filesystem, GetCard1Path())) return "SD1";
  if (IsMountedAt(*files, filesystem, GetCard2Path())) return "SD2";
  if (IsMountedAt(*files, filesystem, GetUsbPath())) return "USB";
  return filesystem.GetFilesystemName();
}

bool ASaveLocationMixin::HandleLocationKey(const AFirmwareEvent& softKey) {
  const int key = softKey.IntParam();
  // Arrows are tested before the location range, so arrow ids never count as location keys.
  if (key == AScreen::kRightArrowId) {
    ScrollLocations(kLocationKeyCount);
  } else if (key == AScreen::kLeftArrowId) {
    ScrollLocations(-kLocationKeyCount);
  } else if (key == kCancelKey) {
    chosen_ = kNoLocation;
    ChooseLocation(kCancelKey);
  } else if (key >= 0 && key < VisibleCount()) {
    chosen_ = key;
    ChooseLocation(key);
  } else {
    // A key beyond the visible locations, such as key 2 when only 2 are shown, gets a message
    // instead of a choice.
    ShowConfirmation(kNoStorageText, std::string(), "OK", nullptr, nullptr, nullptr);
  }
  return true;
}

void ASaveLocationMixin::HandleMessage(const ANotification& notification) {
  const AFilesystemMessage message = TryGetFilesystemMessage(notification.envelope);
  // Nothing here touches the locations, since this may run off the firmware thread;
  // HandleRefreshEvent does the work when the posted event comes back.
  std::cout << "Save location change to " << message.GetFilesystem().GetRoot() << "\n";
  AFirmwareEvent refresh;
  refresh.type = kEventPassesDialogs;
  refresh.param = AFirmwareEvent::ParamFromInt(refreshToken_);
  PostFirmwareEvent(refresh);
}

bool ASaveLocationMixin::HandleRefreshEvent(const AFirmwareEvent& event) {
  // Both the type and the token must match, so refresh events posted by other parts pass on to
  // their own owners.
  if (event.type != kEventPassesDialogs || event.IntParam() != refreshToken_) return false;
  RefreshLocations();
  AScreenManager::RequestLcdRefresh();
  return true;
}

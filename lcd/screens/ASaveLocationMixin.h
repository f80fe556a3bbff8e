// The storage locations of a save page on its soft keys: F1 to F3 show three of the packs the user may
// save to (the arrow cells page through them), F4 cancels.
//
// Design note
// - The locations are the mounted packs that are not built in, ordered by their id. Labels: "User" for
//   the user's pack, "SD1", "SD2" and "USB" for the packs mounted at the card and USB roots, else the
//   pack's name.
// - Message 2523 (a pack mounted or removed) arrives on the GUI or the media-watcher thread. The
//   locations and keys belong to the firmware thread: the message only posts event 79 with this part's
//   own token, and the page that owns the part refreshes when that event reaches it
//   (HandleRefreshEvent), so a refresh never lands halfway through a key.
// - Destroying the part stops its messages first (and waits for a broadcast under way).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/AFirmwareEvent.h"
#include "core/ANotificationCenter.h"
#include "storage/AFilesystem.h"

class AScreen;

class ASaveLocationMixin : public AListener {
 public:
  static constexpr int kLocationKeyCount = 3;
  static constexpr int kCancelKey = 3;
  static constexpr int kNoLocation = -1;
  static constexpr const char* kCancelLabel = "Cancel";
  static constexpr const char* kNoStorageText = "There is no storage at that location.";

  // The soft keys of the page show the locations; listens to 2523.
  explicit ASaveLocationMixin(AScreen& page);
  ~ASaveLocationMixin() override;
  ASaveLocationMixin(const ASaveLocationMixin&) = delete;
  ASaveLocationMixin& operator=(const ASaveLocationMixin&) = delete;

  // Every save location anew, shown from the first one.
  void RefreshLocations();
  // F4 "Cancel", F1 to F3 the locations from the first visible one; keys without one disabled.
  void ShowLocations();
  // +3 pages forward (back to the first page after the last), -3 back; nothing before the first.
  void ScrollLocations(int step);
  // The chosen location; the null pack when none is chosen.
  AFilesystem GetSelectedLocation() const;
  static std::string GetLocationLabel(const AFilesystem& filesystem);
  // Soft-key event 18: arrows page, F4 cancels, a location key chooses. True (every key is taken).
  bool HandleLocationKey(const AFirmwareEvent& softKey);

  std::size_t GetLocationCount() const { return locations_.size(); }
  int GetFirstVisibleIndex() const { return firstVisible_; }
  int GetChosenIndex() const { return chosen_; }
  // The location shown on key 0..2 of the current page; the null pack for a key without one.
  AFilesystem GetShownLocation(int key) const;

  // 2523 (an AFilesystemMessage; another message throws AImplementationException): announces the change
  // on standard output and asks the firmware thread to refresh.
  void HandleMessage(const ANotification& notification) override;
  // Event 79 with this part's token: the locations refreshed, the LCD asked to repaint. False for any
  // other event.
  bool HandleRefreshEvent(const AFirmwareEvent& event);

 protected:
  // Index 0..2 a shown location, 3 the cancel.
  virtual void ChooseLocation(int index) = 0;

 private:
  int VisibleCount() const;

  AScreen& page_;
  std::set<AFilesystem> locations_;
  int firstVisible_ = 0;
  int chosen_ = kNoLocation;
  const std::int32_t refreshToken_;
};

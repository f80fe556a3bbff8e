// The skins of the front panel: every PNG or JPEG picture under the "skins" folder of every
// mounted pack, the current one, and its decoded picture, which the front-panel view paints behind
// its controls. The settings keep the chosen pack and skin name (the "Flarn mode"); message 2505
// names a skin to show.
//
// Design note
// - The skin list is one list for the process, built at the first use by any background and
//   rebuilt only by LoadSkinList: packs mounted later add no skins by themselves. The list and the
//   current position belong to the GUI thread.
// - A 2505 broadcast on the GUI thread is handled at once (LoadSkinList's own broadcast selects
//   the first skin before it returns); one from another thread is handed to the GUI thread.
// - Pictures are decoded through the framework's image cache, which keeps a released picture for
//   20 seconds.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/ANotificationCenter.h"
#include "storage/AHardwareFile.h"

struct ASkin {
  std::string name;     // base name, lower case with the first character upper case
  AHardwareFile image;  // its pack's name is the skin's pack name
  std::string PackName() const { return image.GetFilesystem().GetFilesystemName(); }
};

using ASkinList = std::vector<ASkin>;

// The first position and the end of the skin list (loaded on first use), for the window's menu.
ASkinList::const_iterator GetSkinsBegin();
ASkinList::const_iterator GetSkinsEnd();

class ATamboroBackground : public juce::Component, public AListener, private juce::AsyncUpdater {
 public:
  static constexpr int kWidth = 1012;
  static constexpr int kHeight = 745;
  static constexpr int kImageCacheTimeoutMs = 20000;

  ATamboroBackground();
  ~ATamboroBackground() override;

  // Rebuilds the process's skin list from the packs mounted now and announces the first skin.
  static void LoadSkinList();
  // The skin name of a picture's base name: "black" and "BLACK" give "Black".
  static std::string SkinName(const std::string& baseName);

  // Decodes the current skin's picture (none when it cannot be decoded); does not repaint.
  void ApplySkin();
  // Makes the entry current (the end wraps to the first), applies it and stores it in the settings.
  void SelectSkinAt(std::size_t position);
  void NextSkin();
  // Selects the entry of that pack and name (exact); nothing when there is none.
  void SetSkin(const std::string& pack, const std::string& name);

  // 2505 with an AFlarnModeMessage; a failure re-applies the current skin.
  void HandleMessage(const ANotification& notification) override;

  const juce::Image& GetImage() const { return image_; }
  // The current position in the skin list (the list's size when there is none).
  std::size_t GetCurrentPosition() const { return current_; }
  // Called on the GUI thread after a skin was applied (the view repaints).
  std::function<void()> onSkinApplied;

  void paint(juce::Graphics& g) override;

 private:
  void handleAsyncUpdate() override;
  void HandleFlarnMode(const std::string& pack, const std::string& name);

  juce::Image image_;
  std::size_t current_;
  std::mutex pendingMutex_;
  std::vector<std::pair<std::string, std::string>> pending_;
};

// The panel's skins: the process's list of skin pictures, the current one, and 2505.
#include "panel/ATamboroBackground.h"

#include <cctype>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "firmware/ASystemSettings.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The one skin list for the process, shared by every background and by the menu iterators. The
// flag tells "never loaded" from "loaded but empty", so an empty list is not rebuilt on each use.
ASkinList gSkins;
bool gSkinsLoaded = false;

void EnsureSkinList() {
  if (!gSkinsLoaded) ATamboroBackground::LoadSkinList();
}

}  // namespace

// Loads the list on first use. LoadSkinList clears and refills the vector, so iterators taken
// before a reload are invalid afterwards.
ASkinList::const_iterator GetSkinsBegin() {
  EnsureSkinList();
  return gSkins.cbegin();
}

ASkinList::const_iterator GetSkinsEnd() {
  EnsureSkinList();
  return gSkins.cend();
}

std::string ATamboroBackground::SkinName(const std::string& baseName) {
  std::string name = baseName;
  // Lower-cases every character, then upper-cases the first: "bLACK" gives "Black". The unsigned
  // char casts keep bytes above 127 valid for the ctype functions.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

void ATamboroBackground::LoadSkinList() {
  std::vector<AHardwareFile> files;
  if (const AHardwareFileManager* manager = AHardwareFileManager::Instance())
    manager->ListPackFiles(files, "/skins", "png;jpg;jpeg");
  gSkins.clear();
  for (AHardwareFile& file : files) gSkins.push_back(ASkin{SkinName(file.GetBaseName()), std::move(file)});
  // Set before the broadcast, because a listener on the GUI thread calls SetSkin, whose
  // EnsureSkinList would otherwise enter LoadSkinList again.
  gSkinsLoaded = true;
  // Every background (this one included) selects the first skin; a caller that is selecting
  // another one overrides it afterwards.
  if (!gSkins.empty())
    ANotificationCenter::Broadcast(kMessageFlarnModeChanged,
                                   new AFlarnModeMessage(gSkins.front().PackName(), gSkins.front().name));
}

// Starts at the list's size at construction, the "none" position that ApplySkin skips.
ATamboroBackground::ATamboroBackground() : current_(gSkins.size()) {
  setName("Tamboro background");
  setSize(kWidth, kHeight);
  setOpaque(true);
  // The timeout is the framework's, so it applies to every cached image in the process.
  juce::ImageCache::setCacheTimeout(kImageCacheTimeoutMs);
  ANotificationCenter::AddListener(kMessageFlarnModeChanged, this);
}

ATamboroBackground::~ATamboroBackground() {
  // Stops new messages from arriving before the queued update is cancelled.
  ANotificationCenter::RemoveListenerEverywhere(this);
  cancelPendingUpdate();
}

void ATamboroBackground::ApplySkin() {
  EnsureSkinList();
  if (current_ >= gSkins.size()) return;
  juce::Image decoded;
  try {
    decoded = juce::ImageCache::getFromFile(juce::File(juce::String(gSkins[current_].image.GetFullPath())));
  } catch (const ATamboroException&) {
    // Its pack went away: no picture.
  }
  // The old picture goes back to the cache with this reference.
  image_ = decoded;
  if (onSkinApplied) onSkinApplied();
}

void ATamboroBackground::SelectSkinAt(std::size_t position) {
  EnsureSkinList();
  if (gSkins.empty()) return;
  // With three skins, position 3 or higher wraps to 0.
  current_ = position >= gSkins.size() ? 0 : position;
  ApplySkin();
  if (ASystemSettings* settings = ASystemSettings::Instance())
    settings->SetFlarnMode(gSkins[current_].PackName(), gSkins[current_].name);
}

void ATamboroBackground::NextSkin() {
  EnsureSkinList();
  // With three skins, positions go 2 → 3 → 0, and "none" (current_ equal to the size) goes to 0.
  SelectSkinAt(current_ >= gSkins.size() ? 0 : current_ + 1);
}

void ATamboroBackground::SetSkin(const std::string& pack, const std::string& name) {
  EnsureSkinList();
  for (std::size_t i = 0; i < gSkins.size(); ++i) {
    if (gSkins[i].name == name && gSkins[i].PackName() == pack) {
      SelectSkinAt(i);
      return;
    }
  }
}

void ATamboroBackground::HandleFlarnMode(const std::string& pack, const std::string& name) {
  try {
    SetSkin(pack, name);
  } catch (const std::exception&) {
    ApplySkin();
  }
}

void ATamboroBackground::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageFlarnModeChanged) return;
  std::string pack, name;
  bool readable = true;
  try {
    notification.envelope.GetMessageAs<AFlarnModeMessage>().GetPackAndMode(pack, name);
  } catch (const AImplementationException&) {
    readable = false;
  }
  // On the GUI thread the message is handled before Broadcast returns.
  if (juce::MessageManager::existsAndIsCurrentThread()) {
    if (readable)
      HandleFlarnMode(pack, name);
    else
      ApplySkin();
    return;
  }
  // The skin list and the picture belong to the GUI thread.
  {
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.emplace_back(readable ? pack : std::string(), readable ? name : std::string());
  }
  // Several triggers may merge into one callback; the queue keeps every message in arrival order.
  triggerAsyncUpdate();
}

void ATamboroBackground::handleAsyncUpdate() {
  std::vector<std::pair<std::string, std::string>> pending;
  {
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    // Swapping under the lock lets the handling run without the mutex, while new messages go into
    // the emptied queue.
    pending.swap(pending_);
  }
  for (const auto& [pack, name] : pending) HandleFlarnMode(pack, name);
}

void ATamboroBackground::paint(juce::Graphics& g) {
  EnsureSkinList();
  // Paints only black; the front-panel view paints the skin picture over it.
  g.fillAll(juce::Colours::black);
}

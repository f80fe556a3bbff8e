// The light registry and the free functions that name track and pad lights.
#include "core/ALedManager.h"

#include "core/AServiceHolder.h"
#include "core/ATamboroException.h"

namespace {

// Instance returns null until SetInstance stores a registry; constinit makes it empty before any
// code runs.
constinit AServiceHolder<ALedManager> g_ledManager;

constexpr int kThruTrack = 10;
constexpr int kSecondBankTrack = 9;
constexpr int kAllTracks = -1;
// Track -1 covers tracks 1 to 7 only: 8 and the special names 9 and 10 are left alone.
constexpr int kFirstTrackOfAll = 1;
constexpr int kLastTrackOfAll = 7;
constexpr int kAllPads = -1;
constexpr int kPadCount = 13;

std::string TrackLedName(int track) {
  if (track == kThruTrack) return "thru";
  if (track == kSecondBankTrack) return "tracks9-16";
  return "track" + std::to_string(track);
}

std::string PadLedName(int pad) { return "pad" + std::to_string(pad); }

}  // namespace

ALedManager* ALedManager::Instance() { return g_ledManager.Get(); }

void ALedManager::SetInstance(std::unique_ptr<ALedManager> manager) {
  g_ledManager.Store(std::move(manager));
}

void ALedManager::RegisterLed(const std::string& name, ABlinkable* light) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The throw comes before emplace, so the light already under the name keeps it.
  if (lights_.count(name) != 0) throw ALedIdCollisionException(name);
  lights_.emplace(name, light);
  const auto waiting = waiting_.find(name);
  if (waiting == waiting_.end()) return;
  // The kept state is applied under the lock and then erased, so only the first light registering
  // under the name receives it.
  if (waiting->second.blinking)
    ShowBlinking(*light, true);
  else
    light->SetLit(waiting->second.lit, 0);
  waiting_.erase(waiting);
}

void ALedManager::UnregisterLed(const ABlinkable* light) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lights are matched by pointer with a linear scan; one pointer under several names loses only
  // its first entry per call.
  for (auto it = lights_.begin(); it != lights_.end(); ++it) {
    if (it->second == light) {
      lights_.erase(it);
      return;
    }
  }
}

bool ALedManager::SetLed(const std::string& name, bool lit, int flashMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = lights_.find(name);
  if (it == lights_.end()) {
    // A lit flash (flashMs above 0) is not kept and leaves any earlier kept state as it was;
    // SetLed("pad3", true, -1) keeps lit, SetLed("pad3", true, 100) keeps nothing.
    if (flashMs <= 0 || !lit) waiting_[name] = AWaitingState{lit, false};
    return false;
  }
  it->second->SetLit(lit, flashMs);
  return true;
}

bool ALedManager::SetLedBlinking(const std::string& name, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = lights_.find(name);
  if (it == lights_.end()) {
    // Blinking off is kept as unlit and not blinking, so the light registers dark.
    waiting_[name] = AWaitingState{on, on};
    return false;
  }
  ShowBlinking(*it->second, on);
  return true;
}

void ALedManager::ShowBlinking(ABlinkable& light, bool on) {
  // Lit first, then every 250 ms tick toggles it; when turning off, the timer is stopped before
  // SetLit so that no tick can light it again.
  if (on) {
    light.SetLit(true, 0);
    light.StartBlinkTimer(kBlinkPeriodMs);
  } else {
    light.StopFlash();
    light.SetLit(false, 0);
  }
}

bool ALedManager::IsLedLit(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = lights_.find(name);
  // An unregistered name reads as unlit, even when a lit state is waiting for it.
  return it != lights_.end() && it->second->IsActive();
}

bool SetTrackLed(int track, bool lit, int flashMs) {
  ALedManager* leds = ALedManager::Instance();
  if (leds == nullptr) return false;
  if (track != kAllTracks) return leds->SetLed(TrackLedName(track), lit, flashMs);
  bool any = false;
  for (int t = kFirstTrackOfAll; t <= kLastTrackOfAll; ++t)
    any = leds->SetLed(TrackLedName(t), lit, flashMs) || any;
  return any;
}

bool SetTrackLedBlinking(int track, bool on) {
  ALedManager* leds = ALedManager::Instance();
  return leds != nullptr && leds->SetLedBlinking(TrackLedName(track), on);
}

bool SetPadLed(int pad, bool lit, int flashMs) {
  ALedManager* leds = ALedManager::Instance();
  if (leds == nullptr) return false;
  if (pad != kAllPads) return leds->SetLed(PadLedName(pad), lit, flashMs);
  bool any = false;
  // Pads 0 to 12 are switched one by one; the result is true when any of them is registered.
  for (int p = 0; p < kPadCount; ++p) any = leds->SetLed(PadLedName(p), lit, flashMs) || any;
  return any;
}

bool SetPadLedBlinking(int pad, bool on) {
  ALedManager* leds = ALedManager::Instance();
  return leds != nullptr && leds->SetLedBlinking(PadLedName(pad), on);
}

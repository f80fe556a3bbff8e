// The registry of front-panel lights by name, so that firmware code switches lights without knowing
// the panel.
//
// Design note
// - A light (ABlinkable, implemented by the front panel) registers itself under its name when it is
//   built and unregisters when it is destroyed, on the GUI thread; the firmware thread, the GUI thread
//   and the 1 ms timer thread switch lights by name.
// - Every operation runs under the registry's lock, including the call into the light, so a light that
//   has unregistered is never called afterwards. A light's operations must therefore not wait for the
//   GUI thread: they record the state and hand the repaint over.
// - The firmware creates the one registry after the 1 ms timer service and deletes it at shut-down.
// - The firmware may start before the panel is built (the start mode lights its button while the
//   window is still being made): the last steady or blinking state asked of a name that has no light
//   yet is kept and given to the light that registers under it. A flash is not kept: it is over by
//   the time anyone could see it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

// One light of the front panel, as the registry drives it.
class ABlinkable {
 public:
  ABlinkable() = default;
  ABlinkable(const ABlinkable&) = delete;
  ABlinkable& operator=(const ABlinkable&) = delete;
  virtual ~ABlinkable() = default;

  // Sets the light; a flash time above 0 together with on starts a one-shot flash that ends by itself,
  // otherwise a running timer is stopped and the light stays as set.
  virtual void SetLit(bool on, int flashMs) = 0;
  // Stops the light's timer when it runs.
  virtual void StopFlash() = 0;
  // Lit, or a flash running.
  virtual bool IsActive() const = 0;
  // Starts the light's timer; each tick toggles the light (or ends a pending flash).
  virtual void StartBlinkTimer(int periodMs) = 0;
};

class ALedManager {
 public:
  // The period of a blinking light.
  static constexpr int kBlinkPeriodMs = 250;

  ALedManager() = default;
  ALedManager(const ALedManager&) = delete;
  ALedManager& operator=(const ALedManager&) = delete;
  ~ALedManager() = default;

  // The process-wide registry; null before the firmware's start-up and after its shut-down.
  static ALedManager* Instance();
  // Replaces the process-wide registry (deleting the previous one); null deletes it.
  static void SetInstance(std::unique_ptr<ALedManager> manager);

  // Throws ALedIdCollisionException when the name is taken; the first light stays registered.
  void RegisterLed(const std::string& name, ABlinkable* light);
  // Removes the first entry (in name order) of this light.
  void UnregisterLed(const ABlinkable* light);

  // False when the name is not registered (a steady or blinking state is then kept for the light
  // that registers under it).
  bool SetLed(const std::string& name, bool lit, int flashMs);
  bool SetLedBlinking(const std::string& name, bool on);
  bool IsLedLit(const std::string& name) const;

 private:
  // The state asked of a name before its light registered.
  struct AWaitingState {
    bool lit = false;
    bool blinking = false;
  };
  static void ShowBlinking(ABlinkable& light, bool on);

  mutable std::mutex mutex_;
  std::map<std::string, ABlinkable*> lights_;
  std::map<std::string, AWaitingState> waiting_;
};

// Track lights: "thru" for track 10, "tracks9-16" for track 9, "track<n>" otherwise; track -1 switches
// "track1" to "track7". A flash time of -1 gives a steady light. False when no registry exists.
bool SetTrackLed(int track, bool lit, int flashMs);
bool SetTrackLedBlinking(int track, bool on);
// Pad lights "pad<n>"; pad -1 switches "pad0" to "pad12".
bool SetPadLed(int pad, bool lit, int flashMs);
bool SetPadLedBlinking(int pad, bool on);

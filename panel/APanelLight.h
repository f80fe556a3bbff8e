// The light of a front-panel control, as the LED registry drives it.
//
// Design note
// - The registry calls SetLit, StopFlash, StartBlinkTimer and IsActive under its own lock, from the
//   firmware thread, the 1 ms timer thread (engine-note lights) or the GUI thread, and the LCD's 2202
//   arrives under the screen-stack lock. So none of them may take the message-manager lock, wait for
//   the GUI thread or allocate: they change one atomic word (lit, steady, timer period, and a request
//   number that says the timer must be started or stopped again) and trigger an asynchronous update.
// - The GUI thread applies the request (starts or stops the framework timer) and shows the light;
//   the flash and blink timers therefore run on the GUI thread, where their ticks change the word
//   with a compare-and-swap so that a concurrent SetLit is never lost.
// - A burst of changes shows the latest state; a flash is seen lit because it ends only by the GUI
//   thread's own timer.
// - A control registers under its light name when it is made and must call UnregisterLight first
//   thing in its destructor, before its own members go; after that the registry never calls it.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/ALedManager.h"

class APanelLight : public ABlinkable, private juce::Timer, private juce::AsyncUpdater {
 public:
  // Registers under the name; the registry's ALedIdCollisionException leaves the constructor.
  explicit APanelLight(std::string ledName);
  ~APanelLight() override;

  void SetLit(bool on, int flashMs) override;
  void StopFlash() override;
  bool IsActive() const override;
  void StartBlinkTimer(int periodMs) override;

  bool IsLit() const;
  const std::string& GetLedName() const { return ledName_; }

 protected:
  // GUI thread: the control shows the light.
  virtual void ShowLit(bool lit) = 0;
  // Leaves the registry and drops a pending update; safe to call twice.
  void UnregisterLight();

 private:
  void timerCallback() override;
  void handleAsyncUpdate() override;

  // The state word: bit 0 lit, bit 1 steady, bits 2-31 the timer period in ms (0: stopped),
  // bits 32-63 the number of the last timer request.
  static constexpr std::uint64_t kLitBit = 1;
  static constexpr std::uint64_t kSteadyBit = 2;
  static std::uint64_t Pack(bool lit, bool steady, int periodMs, std::uint32_t request);
  static int PeriodOf(std::uint64_t state) { return static_cast<int>((state >> 2) & 0x3FFFFFFF); }
  static std::uint32_t RequestOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32); }

  std::string ledName_;
  std::atomic<std::uint64_t> state_;
  std::atomic<bool> registered_{false};
  std::uint32_t appliedRequest_ = 0;  // GUI thread
};

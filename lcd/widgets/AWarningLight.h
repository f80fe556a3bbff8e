// The status lights of the page header: a warning light that lights for a while when its message
// arrives (engine overload 2507, MIDI input 2508), and the progress light that turns while long
// operations run (2513 starts one, 2514 ends one).
//
// Design note
// - Messages arrive on the threads that broadcast them (the 1 ms timer thread for 2507 and 2508, the
//   long operation's thread for 2513 and 2514), the time-outs and the progress light's turning on the
//   timer thread, and the paint on the GUI thread. None of them waits for the LCD lock: what they
//   change is atomic, and a change made while a light is being drawn leaves it dirty for the next
//   paint. Turning on and off is serialised by the light's own lock, which is never held while the
//   timer service waits for a running time-out of the same light.
// - Destroying a light stops its messages first (waiting for a handler under way), then its time-out
//   (waiting for a call under way). Never destroy a light while holding the LCD lock.
// - A light without the timer service (before start-up) lights but never times out.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <juce_graphics/juce_graphics.h>

#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "lcd/AScreenWidget.h"

class AWarningLight : public AScreenWidget, public AListener, public APortTimeClient {
 public:
  // What a lit warning light shows in its cell, in the light's colour.
  enum class Mark {
    kDot,  // a circle of m - 2 (m / 4) pixels, m the smaller side of the cell
    kBar,  // a bar 3m / 4 wide and 0.618 of that high
  };

  static constexpr std::int32_t kDefaultPeriodMs = 1000;

  // Listens to the message id from now on.
  AWarningLight(const ALcdRect& bounds, int messageId, AScreenWidget* parent);
  ~AWarningLight() override;

  void SetPeriod(std::int32_t milliseconds);
  void SetMark(Mark mark);
  int GetMessageId() const { return messageId_; }

  // Unlit at once, its time-out stopped; an LCD refresh is requested.
  virtual void TurnOff();
  // An unlit light lights and starts its time-out; a lit one changes nothing.
  virtual void TurnOn();
  virtual bool IsLit() const;

  // Any message of its id turns it on.
  void HandleMessage(const ANotification& notification) override;
  // The time-out: turned off.
  void OnTimer(double timeStampMs) override;
  // The cell, and the mark while lit.
  void Draw(ALcdCanvas& canvas) override;

 protected:
  // For lights that subscribe once they are built.
  struct Unsubscribed {};
  AWarningLight(const ALcdRect& bounds, int messageId, AScreenWidget* parent, Unsubscribed);

  // Unsubscribes and stops the time-out; each derived destructor calls it first.
  void Detach();
  // Counts a change made on another thread and invalidates the light.
  void MarkChanged();
  // Starts or stops the light's calls from the timer service.
  void StartTimer(std::int32_t periodMs);
  void StopTimer();
  std::int32_t GetPeriod() const { return period_.load(); }
  void SetLit(bool lit) { lit_.store(lit); }
  // Draws the widget base and what the light shows, and leaves it dirty when a change came in
  // meanwhile. The drawing itself is given.
  template <class DrawLight>
  void DrawGuarded(ALcdCanvas& canvas, DrawLight drawLight) {
    if (!IsDirty()) return;
    const unsigned seen = changes_.load();
    AScreenWidget::Draw(canvas);
    drawLight();
    SetDirty(false);
    if (changes_.load() != seen) SetDirty(true);
  }

  std::mutex switching_;

 private:
  void DrawMark(ALcdCanvas& canvas) const;

  std::atomic<bool> lit_{false};
  const int messageId_;
  std::atomic<std::int32_t> period_{kDefaultPeriodMs};
  std::atomic<Mark> mark_{Mark::kDot};
  std::atomic<unsigned> changes_{0};
};

class AProgressLight : public AWarningLight {
 public:
  static constexpr std::int32_t kTickMs = 100;
  static constexpr float kRotationStep = 1.0f / 18.0f;
  static constexpr float kBrightening = 0.4f;

  // Listens to 2513 and 2514 from now on.
  AProgressLight(const ALcdRect& bounds, juce::Colour colour, AScreenWidget* parent);
  ~AProgressLight() override;

  // One long operation fewer; after the last one the light stops and goes out.
  void TurnOff() override;
  // One long operation more; the first one lights the light and starts its turning.
  void TurnOn() override;
  bool IsLit() const override;

  void HandleMessage(const ANotification& notification) override;
  // A turn step: the hue and the circle move on.
  void OnTimer(double timeStampMs) override;
  void Draw(ALcdCanvas& canvas) override;

  int GetRunningCount() const { return running_.load(); }
  float GetRotation() const { return rotation_.load(); }
  juce::Colour GetCurrentColour() const { return juce::Colour(currentColour_.load()); }
  // The circle's diameter for the current rotation.
  int GetCircleDiameter() const;

 private:
  const juce::Colour baseColour_;
  std::atomic<std::uint32_t> currentColour_;
  std::atomic<float> rotation_{0.0f};
  std::atomic<std::int32_t> running_{0};
};

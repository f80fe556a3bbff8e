// Controller mode: a MIDI controller (or a host mirroring the panel) works every control of the
// front panel with four controllers on any channel, and this consumer posts the firmware events
// the front panel would.
//
// Design note
// - Controller 98 selects a panel control by number, controller 38 sends its value, controller 6
//   carries auxiliary values for the data wheel's step and the modifier bits, controller 1 is the
//   modulation wheel. Everything else is ignored.
// - The selected control, the modifier flags, the pending high bits and the wheel step last as
//   long as the program runs; nothing resets them.
// - Runs on the timer thread only (called by the MIDI input), without locking; payloads come from
//   the payload pool. A real-time offer nobody took has its payload freed here.
#pragma once

#include <cstdint>

#include "firmware/AMidiInputConsumer.h"

class AControllerModeMidiConsumer : public AMidiInputConsumer {
 public:
  static constexpr int kSelectController = 98;
  static constexpr int kValueController = 38;
  static constexpr int kAuxiliaryController = 6;
  static constexpr int kModulationController = 1;

  struct ControlEvent {
    int control;
    std::uint32_t event;
  };

  AControllerModeMidiConsumer() = default;
  ~AControllerModeMidiConsumer() override = default;

  void ConsumeMidiEvent(const PmEvent* event) override;

  // False for the four controllers of controller mode, true for every other one.
  static bool IsNotControllerModeCc(int controller);
  // The event a control of the table queues; null for a control not in it.
  static const ControlEvent* FindControl(int control);

  int GetSelectedControl() const { return selectedControl_; }
  std::uint32_t GetModifierFlags() const { return modifierFlags_; }
  int GetWheelStep() const { return wheelStep_; }

 private:
  void OnValue(int control, int value);
  void OnSwitchedControl(int control, int value);

  int selectedControl_ = 0;
  std::uint32_t modifierFlags_ = 0;
  int pendingHighBits_ = 0;
  int wheelStep_ = 0;
};

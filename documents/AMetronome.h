// The transport's adapter to the engine's metronome and clock.
//
// It keeps no state: the engine plays the click (on, volume) and counts the bars (beats per
// bar and beat unit, from messages 2005 and 2006 on the firmware thread). The time signature
// only reaches an engine that exists: a message never builds one.
#pragma once

#include "core/ANotificationCenter.h"

class AMetronome : public AListener {
 public:
  // Listens to 2005 and 2006.
  AMetronome();
  ~AMetronome() override;
  AMetronome(const AMetronome&) = delete;
  AMetronome& operator=(const AMetronome&) = delete;

  void SetEnabled(bool enabled);
  // 0..1.
  void SetVolume(float volume);

  // 2005: the engine clock's beats per bar; 2006: its beat unit (the beat-unit exponent, which
  // is the engine's beat-unit index). AImplementationException for another message class.
  void HandleMessage(const ANotification& notification) override;
};

// The kit properties that Kit and Instrument mode share: every value, limit, soft-key function
// and the empty placeholder, built once on first use and kept for the run.
#pragma once

#include <array>
#include <string>

#include "modes/sound/AKitPropertyHandler.h"

struct AKitProperties {
  AKitProperties();
  AKitProperties(const AKitProperties&) = delete;
  AKitProperties& operator=(const AKitProperties&) = delete;

  // Limits first: the limited properties below point at them.
  AConstIntKitProperty zero;
  AConstIntKitProperty pitchLower;
  AConstIntKitProperty pitchUpper;
  ALayerVelocityProperty velocityUpperBound;
  AKitSamplePointProperty samplePointUpperBound;
  AKitSamplePointProperty totalFrames;

  AScaledFloatLayerProperty volume;
  APanProperty pan;
  APitchProperty pitch;
  AIntInstrumentProperty trigger;
  AIntInstrumentProperty voiceGroup;
  AInstrumentEffectSendProperty verbSend;
  AInstrumentEffectSendProperty delaySend;
  AScaledFloatInstrumentProperty attack;
  AScaledFloatInstrumentProperty decay;
  AFloatInstrumentProperty sustain;
  AScaledFloatInstrumentProperty release;
  AFloatLayerProperty cutOff;
  AScaledFloatLayerProperty resonance;
  ALayerVelocityProperty startVelocity;
  ALayerVelocityProperty endVelocity;
  AKitSamplePointProperty startPoint;
  AKitSamplePointProperty endPoint;
  AKitKeyspanNoteIndex keyspanStart;
  AKitKeyspanNoteIndex keyspanEnd;
  AAutochopDataProperty chopStart;
  AAutochopDataProperty chopEnd;

  AKitSoftKeyFunction more;
  AKitSoftKeyFunction autochop;
  AKitSoftKeyFunction keyspan;
  AKitSoftKeyFunction file;
  AKitSoftKeyFunction edit;
  AKitSoftKeyFunction newKit;
  AKitSoftKeyFunction browse;
  AKitSoftKeyFunction cancel;
  AKitSoftKeyFunction complete;
  AKitNonProperty placeholder;

  // The items that touch controls and soft keys name, in the order a name is looked up.
  static constexpr std::size_t kNamedCount = 31;
  std::array<AKitPropertyHandler*, kNamedCount> named;
};

// The process's kit properties.
AKitProperties& KitProperties();

// The first named item with this name; null when none has it.
AKitPropertyHandler* FindKitProperty(const std::string& name);

// The initial maximum of the sample points, until a sample's length is known.
inline constexpr int kDefaultSamplePointMaximum = 23000;

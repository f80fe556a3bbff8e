// The kit property table: names, ranges, kinds, value texts, fields and limits.
#include "modes/sound/AKitProperties.h"

#include "core/AValueTexts.h"

namespace {

// Builds the single kit property table and finds its items by name. The constructor gives each
// property its range, kind, value text and the lambdas that read and write one field of an
// instrument, layer or sample, then links limit items so that pitch, velocities, sample points and
// chop bounds are held against constants or against each other. KitProperties makes the table on
// its first call and returns it afterwards; FindKitProperty searches its named list. EmptyText
// supplies the blank value text of the soft keys and the placeholder.
std::string EmptyText(int) { return std::string(); }

// Envelope times are stored in frames: 127 is ten seconds at 44.1 kHz.
constexpr float kEnvelopeTimeScale = 441000.0f;
// Envelope times store position^2.5 × kEnvelopeTimeScale, giving fine steps at short times: half
// the range is 0.5^2.5 ≈ 0.177, about 78,000 frames or 1.8 s.
constexpr float kEnvelopeTimeExponent = 2.5f;
// A layer's gain reaches 5 at the top of the volume range.
constexpr float kVolumeScale = 5.0f;
// Resonance stores position × 0.94, so the top of its range stores 0.94.
constexpr float kResonanceScale = 0.94f;
// pitchLower and pitchUpper hold pitch to ±24 semitones.
constexpr int kPitchLimit = 24;

using Instrument = SoundCore::Instrument;
using Layer = SoundCore::InstrumentLayer;
using Sample = SoundCore::Sample;

}  // namespace

// Members are built in declaration order and linked in the body once all exist. Volume is linear
// (exponent 1), so half its range stores gain 2.5. named leaves out the limit items, two of which
// share the name *Upper Bound*, so FindKitProperty never returns them.
AKitProperties::AKitProperties()
    : zero("*Zero*", 0),
      pitchLower("Pitch Lower", -kPitchLimit),
      pitchUpper("Pitch Upper", kPitchLimit),
      velocityUpperBound("*Upper Bound*", 0, 127, APropertyKind::kFree, FormatInt, nullptr,
                         [](const Layer& layer) { return layer.get_max(); }),
      samplePointUpperBound("*Upper Bound*", 0, kDefaultSamplePointMaximum, APropertyKind::kAccelerated,
                            FormatInt, nullptr, [](const Sample& sample) { return sample.get_end_frame(); }),
      totalFrames("*Total Frames*", 0, kDefaultSamplePointMaximum, APropertyKind::kAccelerated, FormatInt,
                  nullptr, [](const Sample& sample) { return sample.get_total_frames(); }),
      volume(
          "Volume", 0, 127, APropertyKind::kFree, FormatInt,
          [](Layer& layer, float value) { layer.set_gain(value); },
          [](const Layer& layer) { return layer.get_gain(); }, kVolumeScale, 1.0f),
      pan("Pan", -70, 70, APropertyKind::kFreeList, FormatPan),
      pitch("Pitch", 0, 100, APropertyKind::kFractional, FormatHundredths),
      trigger(
          "Trigger", 0, 3, APropertyKind::kStepsOfTen, TriggerModeName,
          [](Instrument& instrument, int value) { instrument.set_trigger_mode(value); },
          [](const Instrument& instrument) { return static_cast<int>(instrument.get_trigger_mode()); }),
      voiceGroup(
          "Voice Grp", -1, 6, APropertyKind::kStepsOfTen, VoiceGroupName,
          [](Instrument& instrument, int value) { instrument.set_mute_group(value); },
          [](const Instrument& instrument) { return static_cast<int>(instrument.get_mute_group()); }),
      verbSend("Verb Snd", 0, 127, APropertyKind::kFree, FormatInt, Instrument::kVerbSend),
      delaySend("Delay Snd", 0, 127, APropertyKind::kFree, FormatInt, Instrument::kEchoSend),
      attack(
          "Attack", 0, 127, APropertyKind::kFree, FormatInt,
          [](Instrument& instrument, float frames) { instrument.get_adsr()->set_attack(frames); },
          [](const Instrument& instrument) { return instrument.get_adsr()->get_attack(); },
          kEnvelopeTimeScale, kEnvelopeTimeExponent),
      decay(
          "Decay", 0, 127, APropertyKind::kFree, FormatInt,
          [](Instrument& instrument, float frames) { instrument.get_adsr()->set_decay(frames); },
          [](const Instrument& instrument) { return instrument.get_adsr()->get_decay(); }, kEnvelopeTimeScale,
          kEnvelopeTimeExponent),
      sustain(
          "Sustain", 0, 127, APropertyKind::kFree, FormatInt,
          [](Instrument& instrument, float level) { instrument.get_adsr()->set_sustain(level); },
          [](const Instrument& instrument) { return instrument.get_adsr()->get_sustain(); }),
      release(
          "Release", 0, 127, APropertyKind::kFree, FormatInt,
          [](Instrument& instrument, float frames) { instrument.get_adsr()->set_release(frames); },
          [](const Instrument& instrument) { return instrument.get_adsr()->get_release(); },
          kEnvelopeTimeScale, kEnvelopeTimeExponent),
      cutOff(
          "Cut off", 0, 127, APropertyKind::kFree, FormatInt,
          [](Layer& layer, float value) { layer.set_filter_cutoff(value); },
          [](const Layer& layer) { return layer.get_filter_cutoff(); }),
      resonance(
          "Res", 0, 127, APropertyKind::kFree, FormatInt,
          [](Layer& layer, float value) { layer.set_filter_resonance(value); },
          [](const Layer& layer) { return layer.get_filter_resonance(); }, kResonanceScale, 1.0f),
      startVelocity(
          "Start Vel", 0, 127, APropertyKind::kFree, FormatInt,
          [](Layer& layer, float velocity) { layer.set_min(velocity); },
          [](const Layer& layer) { return layer.get_min(); }),
      endVelocity(
          "End Vel", 0, 127, APropertyKind::kFree, FormatInt,
          [](Layer& layer, float velocity) { layer.set_max(velocity); },
          [](const Layer& layer) { return layer.get_max(); }),
      startPoint(
          "Start Pt", 0, kDefaultSamplePointMaximum, APropertyKind::kAccelerated, FormatInt,
          [](Sample& sample, std::uint32_t frame) { sample.set_start_frame(frame); },
          [](const Sample& sample) { return sample.get_start_frame(); }),
      endPoint(
          "End Pt", 0, kDefaultSamplePointMaximum, APropertyKind::kAccelerated, FormatInt,
          [](Sample& sample, std::uint32_t frame) { sample.set_end_frame(frame); },
          [](const Sample& sample) { return sample.get_end_frame(); }),
      keyspanStart("Start"),
      keyspanEnd("End"),
      chopStart("Chop Start"),
      chopEnd("Chop End"),
      more("More", MoreArrowText),
      autochop("Autochop", EmptyText),
      keyspan("Keyspan", EmptyText),
      file("File", EmptyText),
      edit("Edit", EmptyText),
      newKit("New", EmptyText),
      browse("Browse", EmptyText),
      cancel("Cancel", EmptyText),
      complete("Complete", EmptyText),
      placeholder("", EmptyText),
      named{&volume,       &pan,           &pitch,       &cutOff,     &resonance, &trigger,     &delaySend,
            &verbSend,     &attack,        &decay,       &sustain,    &release,   &startPoint,  &endPoint,
            &autochop,     &startVelocity, &endVelocity, &voiceGroup, &keyspan,   &placeholder, &more,
            &file,         &edit,          &newKit,      &browse,     &cancel,    &complete,    &keyspanEnd,
            &keyspanStart, &chopStart,     &chopEnd} {
  // Pitch stays within -24..24, both ends included.
  pitch.SetUpperLimit(&pitchUpper, true);
  pitch.SetLowerLimit(&pitchLower, true);
  // Start velocity runs from 0 to just below the layer's end velocity, read through
  // velocityUpperBound; end velocity stays strictly above start.
  startVelocity.SetLowerLimit(&zero, true);
  startVelocity.SetUpperLimit(&velocityUpperBound, false);
  endVelocity.SetLowerLimit(&startVelocity, false);
  // Start point runs from frame 0 to just below the sample's end frame; the end point stays above
  // it and at most at the total frames.
  startPoint.SetLowerLimit(&zero, true);
  startPoint.SetUpperLimit(&samplePointUpperBound, false);
  endPoint.SetLowerLimit(&startPoint, false);
  endPoint.SetUpperLimit(&totalFrames, true);
  // Each chop bound stays strictly on its side of the other, so a chop spans at least one region.
  chopStart.SetUpperLimit(&chopEnd, false);
  chopEnd.SetLowerLimit(&chopStart, false);
}

// A function-local static: the language builds it once on the first call, even across threads, and
// the type cannot be copied.
AKitProperties& KitProperties() {
  static AKitProperties properties;
  return properties;
}

// A linear search in named order; the first of equal names wins.
AKitPropertyHandler* FindKitProperty(const std::string& name) {
  for (AKitPropertyHandler* property : KitProperties().named) {
    if (property->GetName() == name) return property;
  }
  return nullptr;
}

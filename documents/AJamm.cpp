// The track mixer: its values, how it shapes a note, and its "Jamm" element.
#include "documents/AJamm.h"

#include <tinyxml.h>

#include <algorithm>

#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "engine/sound/LocalFileMng.h"
#include "engine/sound/Note.h"

namespace {

// Dividing by 127 maps 127 to 1.0 and the default 100 to about 0.787; values outside 0..127 are
// not clamped here.
constexpr float kMaxValue = static_cast<float>(AJamm::kMaxValue);
// 1 / 127, as the filter parameters are scaled.
constexpr float kParameterScale = 0.007874016f;
// The pan span is 140, so (pan + 70) / 140 maps a pan of -70, 0 and 70 to 0, 0.5 and 1.
constexpr float kPanSpan = 2.0f * AJamm::kPanRange;
constexpr float kCentre = 0.5f;

constexpr const char* kLevel = "Level";
constexpr const char* kPan = "Pan";
constexpr const char* kFreakSend = "FreakSend";
constexpr const char* kDelaySend = "DelaySend";
constexpr const char* kVerbSend = "VerbSend";
constexpr const char* kFilterMode = "FilterMode";

// Modes from low-pass through notch give parameter 1 the resonance label; the shelf-to-peaking
// range gives it the gain label.
bool LabelsResonance(int mode) {
  return mode >= SoundCore::kFilterLowPass && mode <= SoundCore::kFilterNotch;
}
bool LabelsGain(int mode) { return mode >= SoundCore::kFilterHighShelf && mode <= SoundCore::kFilterPeaking; }

float Fraction(int value) { return static_cast<float>(value) / kMaxValue; }

void WriteInt(TiXmlElement* parent, const std::string& name, int value) {
  SoundCore::LocalFileMng::writeXmlString(parent, name, ToString(value));
}

}  // namespace

// The mode is stored whatever its value. For a mode in neither range, such as 0, the label stays
// as the previous mode left it, so setting 6 and then 0 keeps "Gain".
void AJamm::SetFilterMode(int mode) {
  filterMode_ = mode;
  if (LabelsResonance(mode))
    filterParams_[1].label = kQLabel;
  else if (LabelsGain(mode))
    filterParams_[1].label = kGainLabel;
}

void AJamm::CheckIndex(int index) {
  if (index != 0 && index != 1)
    throw AImplementationException("AJamm: Illegal filter param index. Must be 0 or 1");
}

const ANamedParameter& AJamm::FilterParam(int index) const {
  CheckIndex(index);
  return filterParams_[index];
}

void AJamm::SetFilterParamValue(int index, int value) {
  CheckIndex(index);
  filterParams_[index].value = value;
}

ANamedFraction AJamm::GetFilterParamFraction(int index) const {
  CheckIndex(index);
  return {filterParams_[index].label, Fraction(filterParams_[index].value)};
}

float AJamm::GetLevelFraction() const { return Fraction(level_); }
float AJamm::GetFreakSendFraction() const { return Fraction(freakSend_); }
float AJamm::GetDelaySendFraction() const { return Fraction(delaySend_); }
float AJamm::GetVerbSendFraction() const { return Fraction(verbSend_); }

void AJamm::ApplyToInstrument(SoundCore::Note& note) const {
  // The level scales the incoming velocity: level 100 on velocity 0.9 gives about 0.709. The clamp
  // keeps a level above 127 or below 0 inside 0..1.
  note.set_velocity(std::clamp(Fraction(level_) * note.get_velocity(), 0.0f, 1.0f));
  // The right side follows the pan; the left takes what is left of the centre's 0.5.
  const float right = std::min(static_cast<float>(pan_ + kPanRange) / kPanSpan * note.get_pan_r(), kCentre);
  // Pan 0 on the note's 0.5 gives 0.25 right and 0.25 left; pan 70 gives 0.5 right and 0 left; pan
  // -70 gives 0 right and 0.5 left.
  note.set_pan_r(right);
  note.set_pan_l(std::min(kCentre - right, kCentre));
  note.SetSendScale(SoundCore::Instrument::kFreakSend, Fraction(freakSend_));
  note.SetSendScale(SoundCore::Instrument::kEchoSend, Fraction(delaySend_));
  note.SetSendScale(SoundCore::Instrument::kVerbSend, Fraction(verbSend_));
  note.SetFilterType(filterMode_);
  // Both parameters use the 1/127 scale, so the default 63 becomes about 0.496. Parameter 1 goes
  // in as the second argument whatever its label.
  note.SetFilterCutoffAndAmount(static_cast<float>(filterParams_[0].value) * kParameterScale,
                                static_cast<float>(filterParams_[1].value) * kParameterScale);
}

void AJamm::WriteXml(TiXmlElement* element, const AJamm& mixer) {
  WriteInt(element, kLevel, mixer.level_);
  WriteInt(element, kPan, mixer.pan_);
  WriteInt(element, kFreakSend, mixer.freakSend_);
  WriteInt(element, kDelaySend, mixer.delaySend_);
  WriteInt(element, kVerbSend, mixer.verbSend_);
  WriteInt(element, kFilterMode, mixer.filterMode_);
  // Parameters are written under their labels, so the cutoff goes to "Freq" and parameter 1 to "Q"
  // or "Gain", whichever the mode in force left.
  for (const ANamedParameter& parameter : mixer.filterParams_)
    WriteInt(element, parameter.label, parameter.value);
}

void AJamm::ReadXml(const TiXmlElement* element, AJamm& mixer) {
  using SoundCore::LocalFileMng;
  // Values are read into a default mixer and assigned to the target only at the end. Children
  // missing from the element therefore take the defaults, not the target's old values.
  AJamm read;
  read.level_ = LocalFileMng::readXmlInt(element, kLevel, kDefaultLevel);
  read.pan_ = LocalFileMng::readXmlInt(element, kPan, 0);
  read.freakSend_ = LocalFileMng::readXmlInt(element, kFreakSend, kDefaultSend);
  read.delaySend_ = LocalFileMng::readXmlInt(element, kDelaySend, kDefaultSend);
  read.verbSend_ = LocalFileMng::readXmlInt(element, kVerbSend, kDefaultSend);
  // The mode first: it names the element of parameter 1.
  read.SetFilterMode(LocalFileMng::readXmlInt(element, kFilterMode, SoundCore::kFilterOff));
  read.filterParams_[0].value = LocalFileMng::readXmlInt(element, kFreqLabel, kDefaultFilterParam);
  ANamedParameter& second = read.filterParams_[1];
  // Parameter 1 switches to "Gain" only when the mode read sets no label and the element has a
  // "Gain" child but no "Q" child.
  if (!LabelsResonance(read.filterMode_) && !LabelsGain(read.filterMode_) && element != nullptr &&
      element->FirstChildElement(kQLabel) == nullptr && element->FirstChildElement(kGainLabel) != nullptr) {
    // A mode that sets no label (off, after a shelf or peaking mode was chosen) was written
    // with the label that mode left.
    second.label = kGainLabel;
  }
  second.value = LocalFileMng::readXmlInt(element, second.label, kDefaultFilterParam);
  mixer = read;
}

// The mixer channel of one pattern track: level, pan, three effect sends and a filter.
//
// Design note. A plain value; each pattern track holds one, the pattern file stores it as the
// track's "Jamm" element and the Jamm screen edits it live. Every note a track plays passes
// through ApplyToInstrument (the engine facade calls it as the track's Core::AEngineMixer),
// which scales the note by these settings. The filter modes are the engine's track filter
// types (SoundCore::FilterType: 0 off .. 7 peaking). Values are kept as given: the pattern's mixer
// properties clamp what the user enters. Parameter 0 of the filter is the cutoff ("Freq");
// parameter 1 is the resonance ("Q", filter modes 1..4) or the gain ("Gain", modes 5..7), and
// its label is the name of its element in the file.
//
// Threads: the firmware thread edits; ApplyToInstrument also runs on the audio thread for
// the notes a pattern queues (reading plain ints) and on the GUI thread for live pads.
#pragma once

#include <string>

#include "engine/audio/CoreInterfaces.h"
#include "engine/sound/Filter.h"

class TiXmlElement;

struct ANamedParameter {
  std::string label;
  int value = 0;
};

// A parameter's label with its value on the 0..1 scale.
struct ANamedFraction {
  std::string label;
  float value = 0.0f;
};

class AJamm : public Core::AEngineMixer {
 public:
  static constexpr int kDefaultLevel = 100;
  static constexpr int kDefaultSend = 100;
  static constexpr int kDefaultFilterParam = 63;
  static constexpr int kMaxValue = 127;
  static constexpr int kPanRange = 70;  // -70 left .. 70 right
  static constexpr const char* kElementName = "Jamm";
  static constexpr const char* kFreqLabel = "Freq";
  static constexpr const char* kQLabel = "Q";
  static constexpr const char* kGainLabel = "Gain";

  AJamm() = default;
  AJamm(const AJamm&) = default;
  AJamm& operator=(const AJamm&) = default;
  ~AJamm() override = default;

  int GetLevel() const { return level_; }
  int GetPan() const { return pan_; }
  int GetFreakSend() const { return freakSend_; }
  int GetDelaySend() const { return delaySend_; }
  int GetVerbSend() const { return verbSend_; }
  int GetFilterMode() const { return filterMode_; }
  void SetLevel(int level) { level_ = level; }
  void SetPan(int pan) { pan_ = pan; }
  void SetFreakSend(int send) { freakSend_ = send; }
  void SetDelaySend(int send) { delaySend_ = send; }
  void SetVerbSend(int send) { verbSend_ = send; }
  // Modes 1..4 label parameter 1 "Q", modes 5..7 "Gain"; any other mode leaves the label.
  void SetFilterMode(int mode);

  // Index 0 or 1; any other index throws AImplementationException "AJamm: Illegal filter param
  // index. Must be 0 or 1".
  const ANamedParameter& FilterParam(int index) const;
  void SetFilterParamValue(int index, int value);
  ANamedFraction GetFilterParamFraction(int index) const;

  // value / 127.
  float GetLevelFraction() const;
  float GetFreakSendFraction() const;
  float GetDelaySendFraction() const;
  float GetVerbSendFraction() const;

  // Velocity by the level, pans by the pan, send scales by the sends, the track filter by the
  // mode and its parameters. The note was made with pans of 0.5.
  void ApplyToInstrument(SoundCore::Note& note) const override;

  // The children of a "Jamm" element, in the file's order (the caller makes the element).
  static void WriteXml(TiXmlElement* element, const AJamm& mixer);
  // The mixer becomes the defaults, then takes the values of the element's children (none are
  // clamped). Parameter 1 is looked for under the label of the mode read; for a mode that keeps
  // the label (0, or a mode out of range) under "Q" or else "Gain", whichever is there, whose
  // label it then takes.
  static void ReadXml(const TiXmlElement* element, AJamm& mixer);

 private:
  static void CheckIndex(int index);

  int level_ = kDefaultLevel;
  int pan_ = 0;
  int freakSend_ = kDefaultSend;
  int delaySend_ = kDefaultSend;
  int verbSend_ = kDefaultSend;
  int filterMode_ = SoundCore::kFilterOff;
  ANamedParameter filterParams_[2] = {{kFreqLabel, kDefaultFilterParam}, {kQLabel, kDefaultFilterParam}};
};

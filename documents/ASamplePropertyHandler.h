// The page properties of the sample mode: record settings of the audio input and the edited
// sample's points, auto-trim threshold and view.
//
// Design note
// - One table of handlers lives for the whole process (SampleProperties); the edited sample
//   (ASample) builds its record and edit lists from it and finds them by name. The names in
//   asterisks serve only as limits of the start and end points.
// - Each handler binds a getter and a setter of the target sample (or of the sample settings,
//   which ignore the target but still require one) and a formatter; value texts are new strings
//   per call. Without a target, or without the binding they need, operations throw
//   APropertyHandlerException and change nothing.
// - Point properties move by a share of a fixed span of 23000 frames and are then held by the
//   current values of their limit properties; the start and end points' maximum follows the
//   frame count of the sample loaded last (SetFrameLimit, called by ASample).
// - Firmware thread only; no lock.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/AProperty.h"

class ASample;

class ASamplePropertyHandler : public AProperty {
 public:
  using Formatter = std::string (*)(int value);
  using Getter = std::function<int(const ASample& sample)>;
  using Setter = std::function<void(ASample& sample, int value)>;

  ASamplePropertyHandler(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                         Getter getter, Setter setter, bool selectable);
  ~ASamplePropertyHandler() override = default;

  // Integral amounts go to AdjustBy (truncated), others to AdjustByFraction.
  virtual void Adjust(ASample* target, bool integral, float amount);
  virtual int GetValue(const ASample* target) const;
  virtual std::string GetValueText(const ASample* target) const;
  virtual bool IsSelectable() const { return selectable_; }
  // Moves by a share of the range (at least one step), rounded to a whole value.
  virtual void AdjustByFraction(ASample* target, float fraction);
  // Moves by whole steps, held within the range.
  virtual void AdjustBy(ASample* target, int delta);

  // The setter with the value as given.
  void SetValue(ASample* target, int value);

 private:
  Formatter formatter_;
  Getter getter_;
  Setter setter_;
  bool selectable_;
};

// One constant value for any target.
class AConstIntSampleProperty : public ASamplePropertyHandler {
 public:
  AConstIntSampleProperty(const std::string& name, int value);
  int GetValue(const ASample* target) const override;

 private:
  int value_;
};

struct ASamplePropertyLimiter {
  const ASamplePropertyHandler* upperLimit = nullptr;
  bool upperInclusive = false;
  const ASamplePropertyHandler* lowerLimit = nullptr;
  bool lowerInclusive = false;
};

// A sample position held between the current values of two other properties.
class ASamplePointProperty : public ASamplePropertyHandler, public ASamplePropertyLimiter {
 public:
  ASamplePointProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                       Getter getter, Setter setter, bool selectable,
                       const ASamplePropertyHandler* lowerLimit, bool lowerInclusive,
                       const ASamplePropertyHandler* upperLimit, bool upperInclusive);

  int GetMaximum() const override { return maximum_.load(); }
  // The value plus the fraction of the constructed span, held by the limits (upper first, so the
  // lower wins a conflict) and then by the range.
  void AdjustByFraction(ASample* target, float fraction) override;

  // The new maximum (a sample's frame count); the fraction step keeps the constructed span.
  void SetFrameLimit(int frames) { maximum_.store(frames); }

 private:
  int span_;
  std::atomic<int> maximum_;
};

// The decibel text of the sample pages (floor -120): "+6 dB", "0 dB", "-60 dB", "-inf.".
std::string FormatSampleDecibels(int value);

// Every handler of the table, in the table's order.
const std::vector<ASamplePropertyHandler*>& SampleProperties();
// The handler of the table with that name; null when there is none.
ASamplePropertyHandler* FindSampleProperty(const std::string& name);

// The maximum of "Start Point" and "End Point": the frame count of the sample loaded last.
void SetSamplePointLimits(int frames);

// The extension a sample keeps when it is renamed: "wav".
const char* GetRecordingFileExtension();

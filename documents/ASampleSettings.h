// The system settings an edited sample and its page properties read and write: the audio input's
// gain, sends and record configuration, the recording bit depth, and whether the program runs as
// a plug-in.
//
// Design note. The system settings sit above the documents, so the firmware installs an adapter
// over them at start-up (Install). Until then, and in tests, a built-in object keeps the values
// in memory. The settings object must outlive its installation. Firmware thread only, like the
// sample mode that uses it.
#pragma once

class ASampleSettings {
 public:
  virtual ~ASampleSettings() = default;

  virtual int GetInputFreakSend() const = 0;
  virtual int GetInputDelaySend() const = 0;
  virtual int GetInputVerbSend() const = 0;
  // 16 or 24.
  virtual int GetSamplingBitDepth() const = 0;
  virtual void SetSamplingBitDepth(int bits) = 0;
  // 0 stereo, 1 mono.
  virtual int GetRecordConfiguration() const = 0;
  virtual void SetRecordConfiguration(int configuration) = 0;
  // Linear gain of the audio input.
  virtual float GetInputGain() const = 0;
  virtual void SetInputGain(float gain) = 0;
  virtual bool IsPlugIn() const = 0;

  // The installed settings, else the built-in ones.
  static ASampleSettings& Current();
  // Null goes back to the built-in settings.
  static void Install(ASampleSettings* settings);
};

// Values kept in memory: the settings before the firmware installs its own, and a test's.
class AStoredSampleSettings : public ASampleSettings {
 public:
  int GetInputFreakSend() const override { return freakSend; }
  int GetInputDelaySend() const override { return delaySend; }
  int GetInputVerbSend() const override { return verbSend; }
  int GetSamplingBitDepth() const override { return bitDepth; }
  void SetSamplingBitDepth(int bits) override { bitDepth = bits; }
  int GetRecordConfiguration() const override { return recordConfiguration; }
  void SetRecordConfiguration(int configuration) override { recordConfiguration = configuration; }
  float GetInputGain() const override { return inputGain; }
  void SetInputGain(float gain) override { inputGain = gain; }
  bool IsPlugIn() const override { return plugIn; }

  int freakSend = 0;
  int delaySend = 0;
  int verbSend = 0;
  int bitDepth = 16;
  int recordConfiguration = 0;
  float inputGain = 1.0f;
  bool plugIn = false;
};

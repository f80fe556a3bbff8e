// The system settings as the edited sample sees them, and the progress screen of long sample edits.
#include "firmware/AFirmwareSampleServices.h"

#include <string>

#include "firmware/ASystemSettings.h"
#include "documents/ASampleSettings.h"
#include "engine/sound/ASampleOperation.h"
#include "lcd/AProgressScreen.h"

namespace {

// Reads the process's settings on every call: the object may be made again (a test, a restart of
// the firmware) after the adapter was installed. Without settings it answers with the defaults.
class ASystemSampleSettings : public ASampleSettings {
 public:
  int GetInputFreakSend() const override { return With(&ASystemSettings::GetInputFreakSend, 0); }
  int GetInputDelaySend() const override { return With(&ASystemSettings::GetInputDelaySend, 0); }
  int GetInputVerbSend() const override { return With(&ASystemSettings::GetInputVerbSend, 0); }
  int GetSamplingBitDepth() const override { return With(&ASystemSettings::GetSamplingBitDepth, 16); }
  void SetSamplingBitDepth(int bits) override {
    if (ASystemSettings* settings = ASystemSettings::Instance()) settings->SetSamplingBitDepth(bits);
  }
  int GetRecordConfiguration() const override { return With(&ASystemSettings::GetRecordConfiguration, 0); }
  void SetRecordConfiguration(int configuration) override {
    if (ASystemSettings* settings = ASystemSettings::Instance())
      settings->SetRecordConfiguration(configuration);
  }
  // The settings pass the gain on to the engine, so theirs is the engine's.
  float GetInputGain() const override { return With(&ASystemSettings::GetInputGain, 1.0f); }
  void SetInputGain(float gain) override {
    if (ASystemSettings* settings = ASystemSettings::Instance()) settings->SetInputGain(gain);
  }
  bool IsPlugIn() const override { return With(&ASystemSettings::IsPlugIn, false); }

 private:
  template <class T>
  static T With(T (ASystemSettings::*getter)() const, T fallback) {
    const ASystemSettings* settings = ASystemSettings::Instance();
    return settings != nullptr ? (settings->*getter)() : fallback;
  }
};

ASystemSampleSettings& Adapter() {
  static ASystemSampleSettings adapter;
  return adapter;
}

void ShowSampleEditProgress(const std::string& title, int messageId) {
  ShowProgressScreen(title, messageId, nullptr, nullptr, nullptr, true, false);
}

}  // namespace

void InstallSampleServices() {
  ASampleSettings::Install(&Adapter());
  SoundCore::SetProgressScreenHook(&ShowSampleEditProgress);
}

void RemoveSampleServices() {
  SoundCore::SetProgressScreenHook(nullptr);
  ASampleSettings::Install(nullptr);
}

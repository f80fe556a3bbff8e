// The system settings as the edited sample sees them, the progress screen of long sample edits and
// the alerts about damaged sample files.
#include "firmware/AFirmwareSampleServices.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "firmware/ASystemSettings.h"
#include "documents/ASampleSettings.h"
#include "engine/sound/ASampleOperation.h"
#include "engine/sound/Sample.h"
#include "lcd/AConfirmationScreen.h"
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

// The alerts on the LCD now, by the token their dismissal hands back. Only tokens travel with the
// screens: one deleted without being dismissed (at the end of a run) leaves nothing to free.
struct ShownAlerts {
  std::mutex mutex;
  std::map<std::uintptr_t, std::string> texts;
  std::uintptr_t nextToken = 1;
};

ShownAlerts& Shown() {
  static ShownAlerts shown;
  return shown;
}

void ForgetAlert(std::uintptr_t token) {
  ShownAlerts& shown = Shown();
  const std::lock_guard<std::mutex> lock(shown.mutex);
  shown.texts.erase(token);
}

void OnSampleAlertDismissed(bool, void* target, void*) {
  ForgetAlert(reinterpret_cast<std::uintptr_t>(target));
}

void ShowSampleAlert(const std::string& text) {
  ShownAlerts& shown = Shown();
  std::uintptr_t token = 0;
  {
    const std::lock_guard<std::mutex> lock(shown.mutex);
    for (const auto& entry : shown.texts)
      if (entry.second == text) return;
    token = shown.nextToken++;
    shown.texts.emplace(token, text);
  }
  if (!ShowConfirmation(text, "", "OK", &OnSampleAlertDismissed, reinterpret_cast<void*>(token), nullptr))
    ForgetAlert(token);
}

}  // namespace

void InstallSampleAlerts() {
  {
    ShownAlerts& shown = Shown();
    const std::lock_guard<std::mutex> lock(shown.mutex);
    shown.texts.clear();
  }
  SoundCore::SetSampleAlertHook(&ShowSampleAlert);
}

void RemoveSampleAlerts() { SoundCore::SetSampleAlertHook(nullptr); }

void InstallSampleServices() {
  ASampleSettings::Install(&Adapter());
  SoundCore::SetProgressScreenHook(&ShowSampleEditProgress);
  InstallSampleAlerts();
}

void RemoveSampleServices() {
  RemoveSampleAlerts();
  SoundCore::SetProgressScreenHook(nullptr);
  ASampleSettings::Install(nullptr);
}

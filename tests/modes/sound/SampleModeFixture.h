// A Sample mode over real packs (a temporary HOME with generated WAV files) and a real engine on the
// device-less driver, whose blocks the test runs itself and whose input hears a known signal: a
// 1 kHz sine at -12 dBFS on the left, 3 kHz at -6 dBFS on the right.
#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/APortTimeService.h"
#include "firmware/AFirmware.h"
#include "firmware/AFirmwareSampleServices.h"
#include "documents/ADocumentTemplates.h"
#include "documents/ASampleSettings.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/FakeDriver.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Song.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AModalDialog.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/ASampleScreens.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sound/ASampleModeController.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"
#include "tests/modes/ModeTestSupport.h"

namespace SampleModeTest {

namespace fs = std::filesystem;

constexpr unsigned kBlock = 256;
constexpr int kRate = 44100;
constexpr double kLeftAmplitude = 0.25118864;   // -12 dBFS
constexpr double kRightAmplitude = 0.50118723;  // -6 dBFS

// The input the fake driver hears.
class SineInput : public SoundCore::AFakeInputSource {
 public:
  void fill(float* left, float* right, unsigned frames) override {
    for (unsigned i = 0; i < frames; ++i, ++frame_) {
      const double t = static_cast<double>(frame_) / kRate;
      left[i] = static_cast<float>(kLeftAmplitude * std::sin(2.0 * M_PI * 1000.0 * t));
      right[i] = static_cast<float>(kRightAmplitude * std::sin(2.0 * M_PI * 3000.0 * t));
    }
  }

 private:
  std::uint64_t frame_ = 0;
};

// A WAV file read back: interleaved floats.
struct Wav {
  bool valid = false;
  int channels = 0;
  int bits = 0;
  sf_count_t frames = 0;
  std::vector<float> samples;
};

inline Wav ReadWav(const fs::path& file) {
  Wav wav;
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
  if (handle == nullptr) return wav;
  wav.valid = true;
  wav.channels = info.channels;
  wav.frames = info.frames;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  wav.bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 0;
  wav.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(handle, wav.samples.data(), info.frames);
  sf_close(handle);
  return wav;
}

// Mono 16-bit: a ramp from `from` to `to` (every frame tells its place) or silence.
inline void WriteRamp(const fs::path& file, int frames, float from, float to) {
  fs::create_directories(file.parent_path());
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    samples[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(frames);
  SNDFILE* handle = sf_open(file.c_str(), SFM_WRITE, &info);
  ASSERT_NE(handle, nullptr);
  sf_writef_float(handle, samples.data(), frames);
  sf_close(handle);
}

// The first file of that name under the folder; empty when there is none.
inline fs::path FindFile(const fs::path& root, const std::string& name) {
  if (!fs::exists(root)) return {};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == name) return entry.path();
  return {};
}

inline float Peak(const Wav& wav) {
  float peak = 0.0f;
  for (float s : wav.samples) peak = std::max(peak, std::abs(s));
  return peak;
}

// Settings whose input gain reaches the engine, as the firmware's do.
class EngineSampleSettings : public AStoredSampleSettings {
 public:
  void SetInputGain(float gain) override {
    inputGain = gain;
    Core::SetInputGain(gain);
  }
};

// The timer source the test ticks by hand.
class HandTimer : public ATimerSource {
 public:
  int Start(int, Callback, void*) override {
    started_ = true;
    return 0;
  }
  void Stop() override { started_ = false; }
  bool IsStarted() const override { return started_; }
  double NowMs() const override { return 0.0; }

 private:
  bool started_ = false;
};

using ModeTesting::TimedMessages;

class SampleMode : public ModeTesting::FirmwareOnTestThread<StorageTesting::StorageTest> {
 protected:
  SampleMode() {
    StartManager().SetUserPath(UserRoot().string());
    InstallDocumentTemplates();  // the blank kit autochop starts from
    // The factory's empty and scratch samples: 100 ms of silence.
    WriteRamp(FactoryRoot() / "emptySample.wav", 4410, 0.0f, 0.0f);
    WriteRamp(FactoryRoot() / "samples/NewSample.wav", 4410, 0.0f, 0.0f);
    fs::create_directories(UserRoot() / "samples");

    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.audioDriverName = "Fake";
    preferences.bufferSize = kBlock;
    preferences.useMetronome = false;
    engine_ = SoundCore::Engine::Instance();
    engine_->setSong(new SoundCore::Song("", "", 120.0f, 0.0f));
    fake_ = static_cast<SoundCore::FakeDriver*>(engine_->getAudioEngineState()->audioDriver.load());
    fake_->setManualRendering(true);
    fake_->setInputSource(&input_);
    Core::SetInputMonitorLevel(1.0f);
    Core::SetInputGain(1.0f);

    firmware_.Links().setInputMonitoring = [](bool on) { Core::SetInputMonitoring(on); };
    ASampleSettings::Install(&settings_);
    // A damaged sample file is told on the LCD as the firmware's start-up arranges it.
    InstallSampleAlerts();
    APortTimeService::SetInstance(std::make_unique<APortTimeService>(std::make_unique<HandTimer>()));
  }

  ~SampleMode() override {
    CloseEverything(OpenModes::kPop);
    if (controller_ != nullptr && EditableObjectFlows::IsLiveController(controller_)) delete controller_;
    APortTimeService::SetInstance(nullptr);
    RemoveSampleAlerts();
    ASampleSettings::Install(nullptr);
    fake_->setInputSource(nullptr);
    SoundCore::Engine::DestroyInstance();
  }

  fs::path UserRoot() const { return DefaultUserRoot(); }
  fs::path TakeFile() const { return UserRoot() / "temp/TempRecordingFile.wav"; }
  AHardwareFile UserSample(const std::string& path) const {
    return AHardwareFile("samples\\" + path, AHardwareFileManager::Instance()->GetUserFilesystem());
  }

  // A plain Sample mode, as the Sample button makes it.
  ASampleModeController& Open() {
    controller_ = new ASampleModeController(nullptr, nullptr);
    controller_->Activate();
    RunQueued();
    return *controller_;
  }

  // Presses the soft key of that label on the current page (turning pages to find it).
  void Press(const std::string& label) {
    for (int turn = 0; turn < 3; ++turn) {
      ASampleScreen* page = controller_->GetCurrentScreen();
      ASSERT_NE(page, nullptr);
      for (int key = 0; key < 4; ++key) {
        if (page->GetSoftKeyLabel(key) == label) {
          SoftKey(key);
          return;
        }
      }
      SoftKey(6);
    }
    FAIL() << "no soft key " << label;
  }
  void Blocks(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(fake_->RenderBlock(), 0);
      outL_.insert(outL_.end(), fake_->getOutL(), fake_->getOutL() + kBlock);
      outR_.insert(outR_.end(), fake_->getOutR(), fake_->getOutR() + kBlock);
    }
  }
  // One record tick: the 1 ms timer counted to 33.
  void RecordTick() {
    for (int i = 0; i < ASampleModeController::kRecordTickMs; ++i) APortTimeService::Instance()->Tick(i);
    RunQueued();
  }

  EngineSampleSettings settings_;
  SineInput input_;
  SoundCore::Engine* engine_ = nullptr;
  SoundCore::FakeDriver* fake_ = nullptr;
  ASampleModeController* controller_ = nullptr;
  std::vector<float> outL_;
  std::vector<float> outR_;
};

}  // namespace SampleModeTest

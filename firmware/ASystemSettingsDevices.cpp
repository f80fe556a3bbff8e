// Device start-up: the settings open the devices they name and hand the engine its settings,
// collecting a text for the user for each device that failed.
#include "core/AMidiOutput.h"
#include "core/AReportFailure.h"
#include "firmware/AFirmware.h"
#include "firmware/AMidiInput.h"
#include "firmware/ASystemSettings.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The engine driver's start codes.
enum AudioStartCode : int {
  kAudioStarted = 0,
  kAudioUnknownError = 1,
  kAudioInputMissing = 2,
  kAudioOutputMissing = 3,
  kAudioInputAndOutputMissing = 4,
  kNoAudioDevice = 5,
};

// No failure stops the start-up: a step that throws is reported and the next one runs.
template <class Step>
void RunStep(const char* what, Step step) {
  RunReportingFailure("Starting the devices", what, step);
}

}  // namespace

void ASystemSettings::StartDevices() {
  {
    const std::lock_guard<std::mutex> lock(lock_);
    initializationErrors_.clear();
  }
  RunStep("audio devices", [&] { StartAudioDevices(); });
  RunStep("MIDI devices", [&] { StartMidiDevices(); });
  RunStep("data folder", [&] {
    const std::string folder = GetDataFolderPath();
    AHardwareFileManager* files = AHardwareFileManager::Instance();
    if (files != nullptr && !folder.empty()) files->SetUserPathAtStartUp(folder);
  });
  RunStep("engine settings", [&] { HandEngineSettingsOver(); });
  phantomPower_ = phantomPower_ != 0 ? 1 : 0;
}

void ASystemSettings::StartAudioDevices() {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  if (!links.setAudioDevices) return;
  // The chosen devices are used when the engine offers them, else the default ones.
  const std::vector<std::string> inputs =
      links.getInputDeviceNames ? links.getInputDeviceNames() : std::vector<std::string>();
  const std::vector<std::string> outputs =
      links.getOutputDeviceNames ? links.getOutputDeviceNames() : std::vector<std::string>();
  std::string input, output;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    input = audioInputDevice_ = ChooseAvailableDevice(chosenAudioInputDevice_, inputs);
    output = audioOutputDevice_ = ChooseAvailableDevice(chosenAudioOutputDevice_, outputs);
  }
  const std::string inputText = "Could not open audio input device: " + input;
  const std::string outputText = "Could not open audio output device: " + output;
  switch (links.setAudioDevices(input, output)) {
    case kAudioUnknownError:
      AddInitializationError("Unknown audio startup error");
      break;
    case kAudioInputMissing:
      if (!input.empty()) AddInitializationError(inputText);
      break;
    case kAudioOutputMissing:
      if (!output.empty()) AddInitializationError(outputText);
      break;
    case kAudioInputAndOutputMissing:
      if (!input.empty() || !output.empty()) {
        AddInitializationError(inputText);
        AddInitializationError(outputText);
      }
      break;
    case kNoAudioDevice:
      AddInitializationError("No audio device found.");
      break;
    default:
      break;
  }
}

void ASystemSettings::StartMidiDevices() {
  const std::string inputName = GetMidiInputDevice();
  const std::string outputName = GetMidiOutputDevice();
  // Without the firmware's MIDI input and output (a test of the settings alone) nothing opens.
  if (AMidiInput* input = AMidiInput::Instance()) {
    if (input->OpenDevice(inputName.c_str()) < 0 && inputName != kNoDevice)
      AddInitializationError("Could not open midi input device: " + inputName);
  }
  if (AMidiOutput* output = AMidiOutput::Instance()) {
    if (output->OpenDevice(outputName.c_str()) < 0 && outputName != kNoDevice)
      AddInitializationError("Could not open midi output device: " + outputName);
  }
  if (AMidiInput* input = AMidiInput::Instance()) input->SetChannel(midiInputChannel_);
  const bool follow = slaveToMidiClock_;
  slaveToMidiClock_ = follow;  // kept as 0 or 1
  AFirmware::Instance().SetSlaveToMidiClock(follow);
  AFirmware::Instance().SetMidiClockOutEnabled(midiClockOut_ == 1);
}

void ASystemSettings::HandEngineSettingsOver() {
  const AFirmwareLinks& links = AFirmware::Instance().Links();
  if (links.setInputMonitorLevel) links.setInputMonitorLevel(masterVolume_);
  if (links.setSampleRate) links.setSampleRate(EngineSampleRate(sampleRate_));
  if (links.setBufferSize) links.setBufferSize(static_cast<unsigned>(bufferSize_.load()));
  if (links.setInputGain) links.setInputGain(inputGain_);
  if (links.setInputConfiguration) links.setInputConfiguration(inputConfiguration_);
  if (links.setInputPan) links.setInputPan(EnginePan(inputPan_));
  if (links.setInputSendLevel) {
    // The stored sends are taken as unsigned numbers here, as the device always did.
    const auto level = [](int send) {
      return EngineSendLevel(static_cast<float>(static_cast<unsigned>(send)));
    };
    links.setInputSendLevel(kInputFreakSendIndex, level(inputFreakSend_));
    links.setInputSendLevel(kInputDelaySendIndex, level(inputDelaySend_));
    links.setInputSendLevel(kInputVerbSendIndex, level(inputVerbSend_));
  }
}

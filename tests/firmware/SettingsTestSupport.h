// The engine as the system settings see it: firmware links that record what they were handed,
// with the device lists and start code a test chooses.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/AEventAction.h"
#include "firmware/AFirmware.h"

namespace SettingsTesting {

class RecordingEngine {
 public:
  // Fills the firmware's engine links with this recorder; the recorder must outlive their use.
  explicit RecordingEngine(AFirmware& firmware) {
    AFirmwareLinks& links = firmware.Links();
    links.setAudioDevices = [this](const std::string& input, const std::string& output) {
      Record("devices " + input + " | " + output);
      return startCode;
    };
    links.getInputDeviceNames = [this] { return inputs; };
    links.getOutputDeviceNames = [this] { return outputs; };
    links.setSampleRate = [this](unsigned rate) { Record("rate " + std::to_string(rate)); };
    links.setBufferSize = [this](unsigned frames) { Record("buffer " + std::to_string(frames)); };
    links.setInputGain = [this](float gain) { Record("gain " + Number(gain)); };
    links.setInputConfiguration = [this](int c) { Record("configuration " + std::to_string(c)); };
    links.setInputPan = [this](float pan) { Record("pan " + Number(pan)); };
    links.setInputSendLevel = [this](int send, float level) {
      Record("send " + std::to_string(send) + " " + Number(level));
    };
    links.setInputMonitorLevel = [this](float level) { Record("monitor " + Number(level)); };
  }

  std::vector<std::string> Calls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  std::vector<std::string> inputs{"none"};
  std::vector<std::string> outputs{"none"};
  int startCode = 0;

  // Floats to six decimals, so that a test can name them exactly.
  static std::string Number(float value) { return std::to_string(value); }

 private:
  void Record(const std::string& call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Takes the next dispatched firmware event of a type, shows it to the test and frees its payload.
class CatchEvent : public AEventAction {
 public:
  CatchEvent(std::uint32_t type, std::function<void(const AFirmwareEvent&)> seen)
      : AEventAction(type), seen_(std::move(seen)) {}

 protected:
  bool Perform(const AFirmwareEvent& event) override {
    seen_(event);
    AFirmwareEvent::FreePayload(event);
    return true;
  }

 private:
  std::function<void(const AFirmwareEvent&)> seen_;
};

}  // namespace SettingsTesting

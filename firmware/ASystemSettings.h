// The system settings of the device: MIDI and audio devices and options, sample rate and buffer
// size, the data folder, the audio input's levels and routing, the skin, the MIDI clock options
// and the program versions the user chose to skip.
//
// Design note
// - One object for the process (Instance), created by the firmware's start-up right after the
//   storage and deleted by its shut-down. It is read from and written to the "SystemSettings"
//   element of the settings document; the document itself belongs to the storage, which saves
//   it to disk.
// - Setters that concern the engine, the storage or the firmware apply the value at once; the
//   others only keep it. The engine is reached through the firmware's links: an empty link means
//   the program has no engine, and the value is only kept. StartDevices hands every device and
//   engine setting over once at start-up and collects what failed as texts for the user.
// - The MIDI ports and the MIDI clock are opened by StartDevices and switched by the MIDI setters,
//   through the firmware's MIDI input and output, clock follower and clock master; where those do
//   not exist (a test of the settings alone) the values are only kept.
// - Threads: the GUI, firmware, timer and audio threads all read it. Numbers are atomic; texts and
//   lists are guarded by one lock, which is never held while a device or the engine is called, so
//   no getter waits for device work.
// - The audio device names: what the user chose is kept and saved; the device in use is that
//   name while the engine offers it, else "default". A device unplugged for one run is so used
//   again once it is back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AHardwareFileManager;
class TiXmlElement;

class ASystemSettings {
 public:
  // Buffer sizes in frames, by latency index.
  static constexpr std::array<int, 8> kLatencyTable{32, 64, 128, 256, 512, 1024, 2048, 4096};
  // What a buffer size outside the table becomes: 256 frames.
  static constexpr int kFallbackLatencyIndex = 3;
  // GetPpqIndex for a Ppq outside the PPQ table.
  static constexpr int kUnknownPpqIndex = 7;

  static constexpr const char* kElementName = "SystemSettings";
  static constexpr const char* kIgnoredVersionsKey = "IgnoredVersions";
  static constexpr const char* kVersionKey = "Version";
  static constexpr const char* kVersionCheckHostKey = "VersionCheckHost";
  static constexpr const char* kNoDevice = "none";
  static constexpr const char* kDefaultDevice = "default";
  // The engine's audio-input sends.
  static constexpr int kInputVerbSendIndex = 0;
  static constexpr int kInputDelaySendIndex = 1;
  static constexpr int kInputFreakSendIndex = 2;

  // The defaults, then whatever the settings document holds when it is open already.
  ASystemSettings();
  ASystemSettings(const ASystemSettings&) = delete;
  ASystemSettings& operator=(const ASystemSettings&) = delete;

  // The settings the firmware keeps; null before start-up and after shut-down.
  static ASystemSettings* Instance();
  // Keeps the settings (deleting those kept before); null deletes them.
  static void SetInstance(std::unique_ptr<ASystemSettings> settings);

  // Every field to its default; the error list and the skipped versions stay.
  void SetDefaults();

  // --- MIDI input ---
  int GetMidiInputChannel() const { return midiInputChannel_; }  // 0 omni, 1..16
  void SetMidiInputChannel(int channel);
  std::string GetMidiInputDevice() const;
  void SetMidiInputDevice(const std::string& name);
  int GetMultiTimbral() const { return multiTimbral_ ? 1 : 0; }
  void SetMultiTimbral(bool on) { multiTimbral_ = on; }
  int SetMultiTimbralFlag(int value);
  int GetMidiInputShouldTransposeFlag() const { return inputShouldTranspose_ ? 1 : 0; }
  void SetMidiInputShouldTranspose(bool on) { inputShouldTranspose_ = on; }
  int SetMidiInputShouldTransposeFlag(int value);
  int GetMidiRootNote() const { return midiRootNote_; }
  // Root note = value & 127; transposition is on for every root note but 0.
  void SetMidiRootNote(int note);
  // The root note while transposition is on, else 0.
  int GetMidiTranspose() const;
  // The MIDI port options read from the file (nothing else uses them).
  bool GetMidiDinInEnabled() const { return midiDinInEnabled_; }
  bool GetMidiUsbPortAInEnabled() const { return midiUsbPortAInEnabled_; }
  bool GetMidiUsbPortBInEnabled() const { return midiUsbPortBInEnabled_; }
  int GetMidiDinOutMode() const { return midiDinOutMode_; }
  int GetMidiUsbPortAOutMode() const { return midiUsbPortAOutMode_; }
  int GetMidiUsbPortBOutMode() const { return midiUsbPortBOutMode_; }

  // --- MIDI output and clock ---
  std::string GetMidiOutputDevice() const;
  void SetMidiOutputDevice(const std::string& name);
  int GetPitchBendRange() const { return pitchBendRange_; }
  void SetPitchBendRange(int semitones) { pitchBendRange_ = semitones; }
  int GetPitchBendMode() const { return pitchBendMode_; }  // 0 track, 1 global
  void SetPitchBendMode(int mode) { pitchBendMode_ = mode; }
  int GetSlaveToMidiClock() const { return slaveToMidiClock_ ? 1 : 0; }
  void SetSlaveToMidiClock(int value);
  bool GetWrittenWithSlaveFlag() const { return writtenWithSlaveFlag_; }
  // True for every value but 0; only 1 runs the clock master.
  bool GetMidiClockOut() const { return midiClockOut_ != 0; }
  int GetMidiClockOutValue() const { return midiClockOut_; }
  void SetMidiClockOut(int value);

  // --- Audio devices and engine ---
  // The devices in use ("default" for a chosen device the engine does not offer).
  std::string GetAudioInputDevice() const;
  std::string GetAudioOutputDevice() const;
  // What the user chose; saved with the settings.
  std::string GetChosenAudioInputDevice() const;
  std::string GetChosenAudioOutputDevice() const;
  // Keep the choice, use it when the engine offers it (else "default"), and restart the driver.
  void SetAudioInputDevice(const std::string& name);
  void SetAudioOutputDevice(const std::string& name);
  float GetSampleRate() const { return sampleRate_; }
  int GetBufferSize() const { return bufferSize_; }
  void SetBufferSize(int frames);
  // The buffer size's index in kLatencyTable. A size outside the table becomes 256 frames at
  // once (kept and handed to the engine).
  int GetLatencyIndex();
  // An index outside the table is ignored.
  void SetLatencyIndex(int index);
  int GetPpq() const { return ppq_; }
  // kUnknownPpqIndex for a Ppq outside the table.
  int GetPpqIndex() const;
  // The new Ppq; an index outside the table changes nothing and is returned.
  int SetPpqIndex(int index);
  bool IsPlugIn() const;

  // --- Storage ---
  std::string GetDataFolderPath() const;
  // Mounts the user's storage at the folder and tells the firmware (event 76). An empty folder
  // is refused (it would mount the working folder). Throws AFileException when the folder holds
  // another pack; the folder is kept all the same, and the next start-up reports it.
  void SetDataFolderPath(const std::string& path);

  // --- Levels and audio input ---
  int GetBeatIndicator() const { return beatIndicator_; }  // 0 play, 1 tempo, 2 off
  void SetBeatIndicator(int value) { beatIndicator_ = value; }
  float GetMasterVolume() const { return masterVolume_; }
  // Kept, and handed to the engine on the firmware thread (event 66).
  void SetMasterVolume(float volume);
  float GetHeadphoneVolume1() const { return headphoneVolume1_; }
  void SetHeadphoneVolume1(float volume) { headphoneVolume1_ = volume; }
  float GetHeadphoneVolume2() const { return headphoneVolume2_; }
  void SetHeadphoneVolume2(float volume) { headphoneVolume2_ = volume; }
  float GetInputGain() const { return inputGain_; }
  void SetInputGain(float gain);
  int GetInputConfiguration() const { return inputConfiguration_; }
  void SetInputConfiguration(int configuration);
  int GetRecordConfiguration() const { return recordConfiguration_; }
  void SetRecordConfiguration(int configuration) { recordConfiguration_ = configuration; }
  float GetInputPan() const { return inputPan_; }
  // -70..70; the engine gets (trunc(pan) + 70) / 140.
  void SetInputPan(float pan);
  int GetInputFreakSend() const { return inputFreakSend_; }
  void SetInputFreakSend(int level);
  int GetInputDelaySend() const { return inputDelaySend_; }
  void SetInputDelaySend(int level);
  int GetInputVerbSend() const { return inputVerbSend_; }
  void SetInputVerbSend(int level);
  int GetExportBitDepth() const { return exportBitDepth_; }
  void SetExportBitDepth(int bits) { exportBitDepth_ = bits; }
  int GetSamplingBitDepth() const { return samplingBitDepth_; }
  void SetSamplingBitDepth(int bits) { samplingBitDepth_ = bits; }
  int GetLineOutLevel() const { return lineOutLevel_; }  // 0 "-10", 1 "+4"
  void SetLineOutLevel(int level) { lineOutLevel_ = level; }
  int GetPhantomPower() const { return phantomPower_; }

  // --- Skin ---
  void GetFlarnMode(std::string& pack, std::string& modeName) const;
  void SetFlarnMode(const std::string& pack, const std::string& modeName);

  // --- Versions the user chose to skip ---
  void SkipVersion(const std::string& version);
  bool IsVersionSkipped(const std::string& version) const;
  std::vector<std::string> GetSkippedVersions() const;
  // Where the new-version check asks ("VersionCheckHost"; a host, host:port or an address with
  // its scheme). Empty: the program never asks.
  std::string GetVersionCheckHost() const;
  void SetVersionCheckHost(const std::string& host);

  // The name when the list holds it exactly, else "default".
  static std::string ChooseAvailableDevice(const std::string& name, const std::vector<std::string>& names);

  // --- The settings file ---
  // LoadFromDocument with the storage; false without one.
  bool Load();
  // Reads the "SystemSettings" element of the open settings document; without one, the defaults.
  // Never opens the document itself.
  bool LoadFromDocument(AHardwareFileManager& manager);
  // Reads every key; a missing key keeps its default. True.
  bool ReadXml(const TiXmlElement& element);
  // Appends the versions of "IgnoredVersions" to the skipped list.
  void ReadSkippedVersions(const TiXmlElement& element);
  // SaveToDocument with the storage; false without one.
  bool Save();
  // Puts a new "SystemSettings" element into the settings document (in place of the first one)
  // and saves the file; false when the file was not saved.
  bool SaveToDocument(AHardwareFileManager& manager);
  bool WriteXml(TiXmlElement& element);
  void WriteSkippedVersions(TiXmlElement& element);

  // --- Start-up ---
  // Opens the devices the settings name and hands the engine settings over; collects a text for
  // each device that failed. Every step runs whatever the others did.
  void StartDevices();
  std::vector<std::string> GetInitializationErrors() const;

 private:
  // The defaults, which are also what a key missing from the file reads as.
  static constexpr int kDefaultMidiInputChannel = 0;
  static constexpr int kDefaultPitchBendRange = 12;
  static constexpr float kDefaultSampleRate = 44100.0f;
  static constexpr int kDefaultBufferSize = 1024;
  static constexpr int kDefaultPpq = 96;
  static constexpr int kDefaultBeatIndicator = 2;  // off
  static constexpr float kDefaultHeadphoneVolume = 0.316228f;
  static constexpr float kDefaultInputPan = 0.5f;
  static constexpr int kDefaultInputSend = 100;
  static constexpr int kDefaultBitDepth = 16;
  static constexpr const char* kDefaultFlarnPack = "Factory";
  static constexpr const char* kDefaultFlarnModeName = "Black";
  static constexpr int kDefaultMidiDinOutMode = 1;

  void AddInitializationError(const std::string& text);
  void StartAudioDevices();
  void StartMidiDevices();
  void HandEngineSettingsOver();
  // Restarts the engine's driver with the devices in use; its start code.
  int ApplyAudioDevices();
  // What the engine gets: the pan as (trunc(pan) + 70) / 140, the rate truncated to whole hertz,
  // a send level 0..127 as 0..1.
  static float EnginePan(float pan);
  static unsigned EngineSampleRate(float rate);
  static float EngineSendLevel(float level);
  void SetString(std::string& field, const std::string& value);
  std::string GetString(const std::string& field) const;

  mutable std::mutex lock_;  // the texts and lists below
  std::vector<std::string> initializationErrors_;
  std::string midiInputDevice_;
  std::string midiOutputDevice_;
  std::string chosenAudioInputDevice_;
  std::string chosenAudioOutputDevice_;
  std::string audioInputDevice_;
  std::string audioOutputDevice_;
  std::string dataFolderPath_;
  std::string flarnPack_;
  std::string flarnModeName_;
  std::vector<std::string> skippedVersions_;
  std::string versionCheckHost_;

  std::atomic<int> midiInputChannel_{0};
  std::atomic<bool> multiTimbral_{false};
  std::atomic<bool> inputShouldTranspose_{false};
  std::atomic<int> midiRootNote_{0};
  std::atomic<int> pitchBendRange_{0};
  std::atomic<int> pitchBendMode_{0};
  std::atomic<float> sampleRate_{0.0f};
  std::atomic<int> bufferSize_{0};
  std::atomic<int> ppq_{0};
  std::atomic<int> beatIndicator_{0};
  std::atomic<float> masterVolume_{0.0f};
  std::atomic<float> headphoneVolume1_{0.0f};
  std::atomic<float> headphoneVolume2_{0.0f};
  std::atomic<float> inputGain_{0.0f};
  std::atomic<int> inputConfiguration_{0};
  std::atomic<int> recordConfiguration_{0};
  std::atomic<float> inputPan_{0.0f};
  std::atomic<int> inputFreakSend_{0};
  std::atomic<int> inputDelaySend_{0};
  std::atomic<int> inputVerbSend_{0};
  std::atomic<int> exportBitDepth_{0};
  std::atomic<int> samplingBitDepth_{0};
  std::atomic<int> lineOutLevel_{0};
  std::atomic<int> phantomPower_{0};
  std::atomic<bool> midiDinInEnabled_{false};
  std::atomic<bool> midiUsbPortAInEnabled_{false};
  std::atomic<bool> midiUsbPortBInEnabled_{false};
  std::atomic<int> midiDinOutMode_{0};
  std::atomic<int> midiUsbPortAOutMode_{0};
  std::atomic<int> midiUsbPortBOutMode_{0};
  std::atomic<bool> slaveToMidiClock_{false};
  std::atomic<bool> writtenWithSlaveFlag_{false};
  std::atomic<int> midiClockOut_{0};
};

// The "SystemSettings" element of the settings file: reading, writing, loading and saving.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/ALog.h"
#include "core/AUtilities.h"
#include "core/firmware/ASystemSettings.h"
#include "engine/sound/LocalFileMng.h"
#include "storage/AHardwareFileManager.h"

using SoundCore::LocalFileMng;

namespace {

// The values a file may hold without harming the devices or the engine.
constexpr int kMaxMidiChannel = 16;  // 0 is omni; a larger channel would become a bit shift
// A buffer size outside 1 to this value is logged and replaced by the default when read.
constexpr int kMaxBufferSize = 8192;
constexpr int kMinPpq = 24;  // the range pattern files keep
constexpr int kMaxPpq = 960;

// Every save writes this under SlaveWrittenBy1.2.4. ReadXml reads that key back into
// writtenWithSlaveFlag_.
constexpr const char* kTrueText = "true";

// Logs one error naming the key, the rejected value and the replacement; reading then carries on
// with the replacement.
void ReportUnusableValue(const char* key, const std::string& value, const std::string& fallback) {
  ALog::Err(std::string("The setting ") + key + " \"" + value + "\" of the settings file cannot be used; " +
            fallback + " is used instead.");
}

// These are thin wrappers that give LocalFileMng's pointer-taking helpers the element-reference
// form used throughout this file.
int ReadInt(const TiXmlElement& element, const char* key, int fallback) {
  return LocalFileMng::readXmlInt(&element, key, fallback);
}

// A number outside low..high becomes the fallback.
int ReadIntWithin(const TiXmlElement& element, const char* key, int fallback, int low, int high) {
  // Example: a MidiInputChannel of 17 is outside 0..16, so it is reported and the default channel
  // is used.
  const int value = ReadInt(element, key, fallback);
  if (value >= low && value <= high) return value;
  ReportUnusableValue(key, ToString(value), ToString(fallback));
  return fallback;
}

float ReadFloat(const TiXmlElement& element, const char* key, float fallback) {
  return LocalFileMng::readXmlFloat(&element, key, fallback);
}

bool ReadBool(const TiXmlElement& element, const char* key, bool fallback) {
  return LocalFileMng::readXmlBool(&element, key, fallback);
}

std::string ReadString(const TiXmlElement& element, const char* key, const std::string& fallback) {
  return LocalFileMng::readXmlString(&element, key, fallback);
}

void WriteText(TiXmlElement& element, const char* key, const std::string& text) {
  LocalFileMng::writeXmlString(&element, key, text);
}

// Some keys have always been written as unsigned numbers, the others as signed ones.
void WriteUnsigned(TiXmlElement& element, const char* key, int value) {
  // The cast to uint32 writes a negative value as its two's-complement bits; for example, −1
  // becomes 4294967295.
  WriteText(element, key, ToString(static_cast<std::uint32_t>(value)));
}

void WriteSigned(TiXmlElement& element, const char* key, int value) {
  WriteText(element, key, ToString(value));
}

void WriteFloat(TiXmlElement& element, const char* key, float value) {
  WriteText(element, key, ToString(value));
}

void WriteBool(TiXmlElement& element, const char* key, bool value) {
  LocalFileMng::writeXmlBool(&element, key, value);
}

}  // namespace

// Without a file manager this returns false and leaves every value as it was.
bool ASystemSettings::Load() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  return files != nullptr && LoadFromDocument(*files);
}

// When the document has no element of this name, every value is reset to its default and false is
// returned. Otherwise a copy owned here is parsed.
bool ASystemSettings::LoadFromDocument(AHardwareFileManager& manager) {
  const std::unique_ptr<TiXmlElement> element = manager.CopySettingsElement(kElementName);
  if (element == nullptr) {
    SetDefaults();
    return false;
  }
  return ReadXml(*element);
}

bool ASystemSettings::ReadXml(const TiXmlElement& e) {
  // Each key falls back to its default. Only the channel, sample rate, buffer size, ppq and data
  // folder are checked here; every other value is stored as read.
  midiInputChannel_ = ReadIntWithin(e, "MidiInputChannel", kDefaultMidiInputChannel, 0, kMaxMidiChannel);
  SetString(midiInputDevice_, ReadString(e, "MidiInputDevice", kNoDevice));
  // These three flags are stored as integers, and any nonzero value means on.
  midiDinInEnabled_ = ReadInt(e, "MidiDinInEnabled", 1) != 0;
  midiUsbPortAInEnabled_ = ReadInt(e, "MidiUsbPortAInEnabled", 0) != 0;
  midiUsbPortBInEnabled_ = ReadInt(e, "MidiUsbPortBInEnabled", 0) != 0;
  multiTimbral_ = ReadBool(e, "MultiTimbral", false);
  inputShouldTranspose_ = ReadBool(e, "MidiInputShouldTranspose", false);
  midiRootNote_ = ReadInt(e, "MidiRootNote", 0);
  SetString(midiOutputDevice_, ReadString(e, "MidiOutputDevice", kNoDevice));
  midiDinOutMode_ = ReadInt(e, "MidiDinOutMode", kDefaultMidiDinOutMode);
  midiUsbPortAOutMode_ = ReadInt(e, "MidiUsbPortAOutMode", 0);
  midiUsbPortBOutMode_ = ReadInt(e, "MidiUsbPortBOutMode", 0);
  pitchBendRange_ = ReadInt(e, "PitchBendRange", kDefaultPitchBendRange);
  pitchBendMode_ = ReadInt(e, "PitchBendMode", 0);

  // The engine does not exist yet: the names are checked against its devices at start-up.
  const std::string audioInput = ReadString(e, "AudioInputDevice", kDefaultDevice);
  const std::string audioOutput = ReadString(e, "AudioOutputDevice", kDefaultDevice);
  {
    const std::lock_guard<std::mutex> lock(lock_);
    // The working and chosen device names both start from the file. They are set under lock_,
    // which WriteXml also takes to copy the chosen ones.
    chosenAudioInputDevice_ = audioInputDevice_ = audioInput;
    chosenAudioOutputDevice_ = audioOutputDevice_ = audioOutput;
  }

  const float sampleRate = ReadFloat(e, "SampleRate", kDefaultSampleRate);
  // NaN, infinities, zero and negative rates are rejected, reported and replaced by the default
  // rate.
  if (std::isfinite(sampleRate) && sampleRate > 0.0f) {
    sampleRate_ = sampleRate;
  } else {
    ReportUnusableValue("SampleRate", ToString(sampleRate), ToString(kDefaultSampleRate));
    sampleRate_ = kDefaultSampleRate;
  }
  bufferSize_ = ReadIntWithin(e, "BufferSize", kDefaultBufferSize, 1, kMaxBufferSize);
  // A resolution outside 24..960 falls back to the default ppq.
  ppq_ = ReadIntWithin(e, "Ppq", kDefaultPpq, kMinPpq, kMaxPpq);
  std::string dataFolder = ReadString(e, "DataFolderPath", GetDefaultUserDataPath());
  // An empty path stored in the file is replaced by the default user data path and reported with
  // an empty value.
  if (dataFolder.empty()) {
    dataFolder = GetDefaultUserDataPath();
    ReportUnusableValue("DataFolderPath", "", dataFolder);
  }
  SetString(dataFolderPath_, dataFolder);
  beatIndicator_ = ReadInt(e, "BeatIndicator", kDefaultBeatIndicator);
  masterVolume_ = ReadFloat(e, "MasterVolume", 1.0f);
  exportBitDepth_ = ReadInt(e, "ExportBitDepth", kDefaultBitDepth);
  samplingBitDepth_ = ReadInt(e, "SamplingBitDepth", kDefaultBitDepth);
  inputGain_ = ReadFloat(e, "InputGain", 1.0f);
  inputConfiguration_ = ReadInt(e, "InputConfiguration", 0);
  recordConfiguration_ = ReadInt(e, "RecordConfiguration", 0);
  inputPan_ = ReadFloat(e, "InputPan", kDefaultInputPan);
  inputFreakSend_ = ReadInt(e, "InputFreakSend", kDefaultInputSend);
  inputDelaySend_ = ReadInt(e, "InputDelaySend", kDefaultInputSend);
  inputVerbSend_ = ReadInt(e, "InputVerbSend", kDefaultInputSend);
  phantomPower_ = ReadInt(e, "PhantomPower", 0);
  lineOutLevel_ = ReadInt(e, "LineOutLevel", 0);
  const std::string flarnPack = ReadString(e, "FlarnPack", kDefaultFlarnPack);
  const std::string flarnModeName = ReadString(e, "FlarnModeName", kDefaultFlarnModeName);
  // Pack and mode name are read first and then applied together in a single SetFlarnMode call.
  SetFlarnMode(flarnPack, flarnModeName);
  writtenWithSlaveFlag_ = ReadBool(e, "SlaveWrittenBy1.2.4", false);
  // The default follows IsPlugIn(), so a file without the key slaves to the host tempo only when
  // running as a plug-in.
  slaveToMidiClock_ = ReadBool(e, "SlaveToHostTempo", IsPlugIn());
  midiClockOut_ = ReadInt(e, "MidiClockOut", 0);
  // A missing host leaves the string empty, and WriteXml then omits the key.
  SetString(versionCheckHost_, ReadString(e, kVersionCheckHostKey, ""));
  ReadSkippedVersions(e);
  return true;
}

// Starting at the first version child, every following sibling element is taken. The walk stops at
// the first element with no content. Parsing happens outside the lock, which is held only for the
// append.
void ASystemSettings::ReadSkippedVersions(const TiXmlElement& element) {
  const TiXmlElement* versions = element.FirstChildElement(kIgnoredVersionsKey);
  if (versions == nullptr) return;
  std::vector<std::string> found;
  for (const TiXmlElement* v = versions->FirstChildElement(kVersionKey); v != nullptr;
       v = v->NextSiblingElement()) {
    const TiXmlNode* text = v->FirstChild();
    if (text == nullptr) break;
    found.emplace_back(text->Value());
  }
  const std::lock_guard<std::mutex> lock(lock_);
  skippedVersions_.insert(skippedVersions_.end(), found.begin(), found.end());
}

bool ASystemSettings::Save() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  return files != nullptr && SaveToDocument(*files);
}

// Opens the settings document in the data folder when none is open yet. It then builds a fresh
// element and returns whatever the manager's save reports.
bool ASystemSettings::SaveToDocument(AHardwareFileManager& manager) {
  if (manager.AccessSettingsDocument().Document() == nullptr)
    manager.OpenSettingsDocument(GetDataFolderPath());
  TiXmlElement element(kElementName);
  WriteXml(element);
  return manager.SaveSettingsElement(element);
}

bool ASystemSettings::WriteXml(TiXmlElement& e) {
  // All strings are copied under lock_ in one block, so a save sees one consistent set of them.
  // They are then written with the lock released.
  std::string midiInput, midiOutput, audioInput, audioOutput, dataFolder, flarnPack, flarnModeName,
      versionCheckHost;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    midiInput = midiInputDevice_;
    midiOutput = midiOutputDevice_;
    // The chosen device names are the ones saved, not the working ones.
    audioInput = chosenAudioInputDevice_;
    audioOutput = chosenAudioOutputDevice_;
    dataFolder = dataFolderPath_;
    flarnPack = flarnPack_;
    flarnModeName = flarnModeName_;
    versionCheckHost = versionCheckHost_;
  }
  WriteUnsigned(e, "MidiInputChannel", midiInputChannel_);
  WriteText(e, "MidiInputDevice", midiInput);
  WriteBool(e, "MultiTimbral", multiTimbral_);
  WriteBool(e, "MidiInputShouldTranspose", inputShouldTranspose_);
  WriteUnsigned(e, "MidiRootNote", midiRootNote_);
  WriteText(e, "MidiOutputDevice", midiOutput);
  WriteUnsigned(e, "PitchBendRange", pitchBendRange_);
  WriteUnsigned(e, "PitchBendMode", pitchBendMode_);
  WriteText(e, "AudioInputDevice", audioInput);
  WriteText(e, "AudioOutputDevice", audioOutput);
  WriteFloat(e, "SampleRate", sampleRate_);
  WriteUnsigned(e, "BufferSize", bufferSize_);
  WriteUnsigned(e, "Ppq", ppq_);
  WriteText(e, "DataFolderPath", dataFolder);
  WriteUnsigned(e, "BeatIndicator", beatIndicator_);
  WriteFloat(e, "MasterVolume", masterVolume_);
  WriteFloat(e, "HeadphoneVolume1", headphoneVolume1_);
  WriteFloat(e, "HeadphoneVolume2", headphoneVolume2_);
  WriteFloat(e, "InputGain", inputGain_);
  WriteUnsigned(e, "InputConfiguration", inputConfiguration_);
  WriteUnsigned(e, "RecordConfiguration", recordConfiguration_);
  WriteFloat(e, "InputPan", inputPan_);
  WriteSigned(e, "InputFreakSend", inputFreakSend_);
  WriteSigned(e, "InputDelaySend", inputDelaySend_);
  WriteSigned(e, "InputVerbSend", inputVerbSend_);
  WriteUnsigned(e, "PhantomPower", phantomPower_);
  WriteUnsigned(e, "LineOutLevel", lineOutLevel_);
  WriteText(e, "FlarnPack", flarnPack);
  WriteText(e, "FlarnModeName", flarnModeName);
  // midiClockOut_ is written under both SendClock and MidiClockOut, and ReadXml reads back only
  // MidiClockOut.
  WriteSigned(e, "SendClock", midiClockOut_);
  WriteBool(e, "SlaveToHostTempo", slaveToMidiClock_);
  WriteText(e, "SlaveWrittenBy1.2.4", kTrueText);
  WriteSigned(e, "MidiClockOut", midiClockOut_);
  WriteSigned(e, "SamplingBitDepth", samplingBitDepth_);
  WriteSigned(e, "ExportBitDepth", exportBitDepth_);
  // Only a file that names a host has the key: every other file stays as it always was.
  if (!versionCheckHost.empty()) WriteText(e, kVersionCheckHostKey, versionCheckHost);
  WriteSkippedVersions(e);
  return true;
}

// Neighbouring duplicates are removed from the stored list itself. Each remaining version then
// becomes one child of a new element; for example, a, a, b, a becomes a, b, a.
void ASystemSettings::WriteSkippedVersions(TiXmlElement& element) {
  std::vector<std::string> versions;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    // Only neighbours are merged: the list keeps the order in which versions were skipped.
    skippedVersions_.erase(std::unique(skippedVersions_.begin(), skippedVersions_.end()),
                           skippedVersions_.end());
    versions = skippedVersions_;
  }
  TiXmlElement ignored(kIgnoredVersionsKey);
  for (const std::string& version : versions) WriteText(ignored, kVersionKey, version);
  // An empty list still appends an empty ignored-versions element.
  element.InsertEndChild(ignored);
}

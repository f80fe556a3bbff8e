// The "SystemSettings" element of the settings file: reading, writing, loading and saving.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/ALog.h"
#include "core/AUtilities.h"
#include "firmware/ASystemSettings.h"
#include "engine/sound/LocalFileMng.h"
#include "storage/AHardwareFileManager.h"

using SoundCore::LocalFileMng;

namespace {

// The values a file may hold without harming the devices or the engine. A number outside its
// key's range is refused on reading (the default is used, and standard error says so) and is
// never written: the key's default stands in for it, so that the file reads back as written.
// The keys that the file has always held as unsigned numbers all have ranges that start at 0,
// so their texts are the same read either way.
struct Range {
  int low;
  int high;
  // Both bounds are inclusive, so kOffOn holds 0 and 1 and kBufferSizes holds 8192.
  bool Holds(int value) const { return value >= low && value <= high; }
};
constexpr Range kMidiChannels{0, 16};  // 0 is omni; a larger channel would become a bit shift
constexpr Range kNotes{0, 127};        // the root note is subtracted from every incoming note
constexpr Range kPitchBendSemitones{0, 24};
constexpr Range kOffOn{0, 1};
// A size within this range but outside kLatencyTable, such as 100, is still read and kept as it
// is; it only becomes 256 frames when GetLatencyIndex is asked.
constexpr Range kBufferSizes{1, 8192};
constexpr Range kPpqs{24, 960};  // the range pattern files keep
constexpr Range kBeatIndicators{0, 2};
constexpr Range kInputConfigurations{0, 3};
constexpr Range kSendLevels{0, 127};
// Used for PhantomPower and LineOutLevel, which take any number from 0 up.
constexpr Range kNotNegative{0, std::numeric_limits<int>::max()};
// Any other depth, such as 32 or 8, reads and writes as the key's fallback, 16.
constexpr int kBitDepths[] = {16, 24};  // what the sound-file writers can write

constexpr const char* kTrueText = "true";

// For BufferSize holding "0" the log line reads: The setting BufferSize "0" of the settings file
// cannot be used; 1024 is used instead.
void ReportUnusableValue(const char* key, const std::string& value, const std::string& fallback) {
  ALog::Err(std::string("The setting ") + key + " \"" + value + "\" of the settings file cannot be used; " +
            fallback + " is used instead.");
}

// The key's text; none when the key is missing or its element holds no text (or only blanks),
// which reads as the key's default.
std::optional<std::string> KeyText(const TiXmlElement& element, const char* key) {
  const TiXmlElement* child = element.FirstChildElement(key);
  const char* text = child != nullptr ? child->GetText() : nullptr;
  // Only spaces, tabs, carriage returns and newlines count as blanks; a key with text is returned
  // untrimmed, so " 12 " keeps its spaces.
  if (text == nullptr || std::string_view(text).find_first_not_of(" \t\r\n") == std::string_view::npos)
    return std::nullopt;
  return std::string(text);
}

int ReadInt(const TiXmlElement& element, const char* key, int fallback) {
  const auto text = KeyText(element, key);
  // No range check here: keys read this way keep whatever number TextToInt makes of the text.
  return text ? LocalFileMng::TextToInt(text->c_str()) : fallback;
}

// A number outside the range becomes the fallback; read wide, so that one beyond int
// (4294967295) is never taken for the largest int.
int ReadIntWithin(const TiXmlElement& element, const char* key, int fallback, Range range) {
  const auto text = KeyText(element, key);
  // strtoll gives 0 for text without digits, and 0 is then checked like any number: "abc" for
  // MidiInputChannel reads as 0 (omni), but for BufferSize 0 is outside 1..8192, so 1024 is used.
  // A missing key yields the fallback, and every fallback passed by ReadXml lies in its range, so
  // a missing key is never reported.
  const long long value = text ? std::strtoll(text->c_str(), nullptr, 10) : fallback;
  if (value >= range.low && value <= range.high) return static_cast<int>(value);
  // The report shows the parsed number, not the file's text: "abc" for BufferSize is logged as 0.
  ReportUnusableValue(key, ToString(value), ToString(fallback));
  return fallback;
}

int ReadBitDepth(const TiXmlElement& element, const char* key, int fallback) {
  // The text is parsed by ReadInt first, so only the resulting number is compared with kBitDepths.
  const int value = ReadInt(element, key, fallback);
  if (std::find(std::begin(kBitDepths), std::end(kBitDepths), value) != std::end(kBitDepths)) return value;
  ReportUnusableValue(key, ToString(value), ToString(fallback));
  return fallback;
}

float ReadFloat(const TiXmlElement& element, const char* key, float fallback) {
  const auto text = KeyText(element, key);
  // No check here; ReadXml checks the sample rate itself, while MasterVolume, InputGain and
  // InputPan keep whatever is read.
  return text ? LocalFileMng::TextToFloat(text->c_str()) : fallback;
}

bool ReadBool(const TiXmlElement& element, const char* key, bool fallback) {
  const auto text = KeyText(element, key);
  // Only the exact text "true" reads as true; "True", "1" or " true" read as false, not as the
  // fallback.
  return text ? *text == kTrueText : fallback;
}

std::string ReadString(const TiXmlElement& element, const char* key, const std::string& fallback) {
  // KeyText never returns an empty text, so an empty or blank element gives the fallback.
  return KeyText(element, key).value_or(fallback);
}

void WriteText(TiXmlElement& element, const char* key, const std::string& text) {
  LocalFileMng::writeXmlString(&element, key, text);
}

void WriteInt(TiXmlElement& element, const char* key, int value) { WriteText(element, key, ToString(value)); }

// What the reader would make of the value: the value within the range, else the fallback.
void WriteIntWithin(TiXmlElement& element, const char* key, int value, int fallback, Range range) {
  // Mirrors ReadIntWithin: a Ppq of 5 is written as 96, so the file reads back as it was written,
  // without a report.
  WriteInt(element, key, range.Holds(value) ? value : fallback);
}

void WriteBitDepth(TiXmlElement& element, const char* key, int value, int fallback) {
  const bool known = std::find(std::begin(kBitDepths), std::end(kBitDepths), value) != std::end(kBitDepths);
  WriteInt(element, key, known ? value : fallback);
}

void WriteFloat(TiXmlElement& element, const char* key, float value) {
  WriteText(element, key, ToString(value));
}

void WriteBool(TiXmlElement& element, const char* key, bool value) {
  LocalFileMng::writeXmlBool(&element, key, value);
}

}  // namespace

bool ASystemSettings::Load() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  // False when there is no storage; the fields keep their values.
  return files != nullptr && LoadFromDocument(*files);
}

bool ASystemSettings::LoadFromDocument(AHardwareFileManager& manager) {
  const std::unique_ptr<TiXmlElement> element = manager.CopySettingsElement(kElementName);
  // Without the element every field goes back to its default, while the skipped versions stay, and
  // the caller learns this from false.
  if (element == nullptr) {
    SetDefaults();
    return false;
  }
  return ReadXml(*element);
}

// Each key is read on its own, so one unusable key never stops the others; number fields are
// stored atomically one by one, and the texts through the lock.
bool ASystemSettings::ReadXml(const TiXmlElement& e) {
  midiInputChannel_ = ReadIntWithin(e, "MidiInputChannel", kDefaultMidiInputChannel, kMidiChannels);
  SetString(midiInputDevice_, ReadString(e, "MidiInputDevice", kNoDevice));
  // A missing key leaves the DIN input enabled; any non-zero number reads as enabled.
  midiDinInEnabled_ = ReadInt(e, "MidiDinInEnabled", 1) != 0;
  midiUsbPortAInEnabled_ = ReadInt(e, "MidiUsbPortAInEnabled", 0) != 0;
  midiUsbPortBInEnabled_ = ReadInt(e, "MidiUsbPortBInEnabled", 0) != 0;
  multiTimbral_ = ReadBool(e, "MultiTimbral", false);
  inputShouldTranspose_ = ReadBool(e, "MidiInputShouldTranspose", false);
  midiRootNote_ = ReadIntWithin(e, "MidiRootNote", 0, kNotes);
  SetString(midiOutputDevice_, ReadString(e, "MidiOutputDevice", kNoDevice));
  midiDinOutMode_ = ReadInt(e, "MidiDinOutMode", kDefaultMidiDinOutMode);
  midiUsbPortAOutMode_ = ReadInt(e, "MidiUsbPortAOutMode", 0);
  midiUsbPortBOutMode_ = ReadInt(e, "MidiUsbPortBOutMode", 0);
  pitchBendRange_ = ReadIntWithin(e, "PitchBendRange", kDefaultPitchBendRange, kPitchBendSemitones);
  pitchBendMode_ = ReadIntWithin(e, "PitchBendMode", 0, kOffOn);

  // The engine does not exist yet: the names are checked against its devices at start-up.
  const std::string audioInput = ReadString(e, "AudioInputDevice", kDefaultDevice);
  const std::string audioOutput = ReadString(e, "AudioOutputDevice", kDefaultDevice);
  {
    const std::lock_guard<std::mutex> lock(lock_);
    // Both the choice and the device in use take the file's name; StartAudioDevices later replaces
    // the device in use with "default" when the engine does not offer that name.
    chosenAudioInputDevice_ = audioInputDevice_ = audioInput;
    chosenAudioOutputDevice_ = audioOutputDevice_ = audioOutput;
  }

  const float sampleRate = ReadFloat(e, "SampleRate", kDefaultSampleRate);
  // NaN, infinity, 0 or a negative rate such as -48000 becomes 44100, with a report.
  if (std::isfinite(sampleRate) && sampleRate > 0.0f) {
    sampleRate_ = sampleRate;
  } else {
    ReportUnusableValue("SampleRate", ToString(sampleRate), ToString(kDefaultSampleRate));
    sampleRate_ = kDefaultSampleRate;
  }
  bufferSize_ = ReadIntWithin(e, "BufferSize", kDefaultBufferSize, kBufferSizes);
  ppq_ = ReadIntWithin(e, "Ppq", kDefaultPpq, kPpqs);
  std::string dataFolder = ReadString(e, "DataFolderPath", GetDefaultUserDataPath());
  if (dataFolder.empty()) {
    dataFolder = GetDefaultUserDataPath();
    ReportUnusableValue("DataFolderPath", "", dataFolder);
  }
  SetString(dataFolderPath_, dataFolder);
  beatIndicator_ = ReadIntWithin(e, "BeatIndicator", kDefaultBeatIndicator, kBeatIndicators);
  masterVolume_ = ReadFloat(e, "MasterVolume", 1.0f);
  exportBitDepth_ = ReadBitDepth(e, "ExportBitDepth", kDefaultBitDepth);
  samplingBitDepth_ = ReadBitDepth(e, "SamplingBitDepth", kDefaultBitDepth);
  inputGain_ = ReadFloat(e, "InputGain", 1.0f);
  inputConfiguration_ = ReadIntWithin(e, "InputConfiguration", 0, kInputConfigurations);
  recordConfiguration_ = ReadIntWithin(e, "RecordConfiguration", 0, kOffOn);
  inputPan_ = ReadFloat(e, "InputPan", kDefaultInputPan);
  inputFreakSend_ = ReadIntWithin(e, "InputFreakSend", kDefaultInputSend, kSendLevels);
  inputDelaySend_ = ReadIntWithin(e, "InputDelaySend", kDefaultInputSend, kSendLevels);
  inputVerbSend_ = ReadIntWithin(e, "InputVerbSend", kDefaultInputSend, kSendLevels);
  // Any non-negative number is kept here; StartDevices folds it to 0 or 1.
  phantomPower_ = ReadIntWithin(e, "PhantomPower", 0, kNotNegative);
  lineOutLevel_ = ReadIntWithin(e, "LineOutLevel", 0, kNotNegative);
  const std::string flarnPack = ReadString(e, "FlarnPack", kDefaultFlarnPack);
  const std::string flarnModeName = ReadString(e, "FlarnModeName", kDefaultFlarnModeName);
  SetFlarnMode(flarnPack, flarnModeName);
  writtenWithSlaveFlag_ = ReadBool(e, "SlaveWrittenBy1.2.4", false);
  // Without the key the clock follower is on exactly when IsPlugIn is true.
  slaveToMidiClock_ = ReadBool(e, "SlaveToHostTempo", IsPlugIn());
  // Read unchecked; only the value 1 makes StartMidiDevices enable the clock master.
  midiClockOut_ = ReadInt(e, "MidiClockOut", 0);
  SetString(versionCheckHost_, ReadString(e, kVersionCheckHostKey, ""));
  // Appends rather than replaces, so reading the same element twice repeats every version in the
  // list.
  ReadSkippedVersions(e);
  return true;
}

void ASystemSettings::ReadSkippedVersions(const TiXmlElement& element) {
  const TiXmlElement* versions = element.FirstChildElement(kIgnoredVersionsKey);
  if (versions == nullptr) return;
  std::vector<std::string> found;
  // The walk starts at the first "Version" child but then takes every following sibling element
  // whatever its name, and it ends at the first element without a child node.
  for (const TiXmlElement* v = versions->FirstChildElement(kVersionKey); v != nullptr;
       v = v->NextSiblingElement()) {
    const TiXmlNode* text = v->FirstChild();
    if (text == nullptr) break;
    found.emplace_back(text->Value());
  }
  // The versions are gathered without the lock and appended in one locked step.
  const std::lock_guard<std::mutex> lock(lock_);
  skippedVersions_.insert(skippedVersions_.end(), found.begin(), found.end());
}

bool ASystemSettings::Save() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  return files != nullptr && SaveToDocument(*files);
}

bool ASystemSettings::SaveToDocument(AHardwareFileManager& manager) {
  // The settings document is opened at the data folder when none is open; the result of that
  // opening is not checked, and the return value comes only from SaveSettingsElement.
  if (manager.AccessSettingsDocument().Document() == nullptr)
    manager.OpenSettingsDocument(GetDataFolderPath());
  TiXmlElement element(kElementName);
  WriteXml(element);
  return manager.SaveSettingsElement(element);
}

bool ASystemSettings::WriteXml(TiXmlElement& e) {
  // The texts are copied under the lock and written after it is released, so the lock is held only
  // for the copies.
  std::string midiInput, midiOutput, audioInput, audioOutput, dataFolder, flarnPack, flarnModeName,
      versionCheckHost;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    midiInput = midiInputDevice_;
    midiOutput = midiOutputDevice_;
    // The chosen names are saved, not the devices in use, so a device missing for one run is not
    // replaced in the file by "default".
    audioInput = chosenAudioInputDevice_;
    audioOutput = chosenAudioOutputDevice_;
    dataFolder = dataFolderPath_;
    flarnPack = flarnPack_;
    flarnModeName = flarnModeName_;
    versionCheckHost = versionCheckHost_;
  }
  WriteIntWithin(e, "MidiInputChannel", midiInputChannel_, kDefaultMidiInputChannel, kMidiChannels);
  WriteText(e, "MidiInputDevice", midiInput);
  WriteBool(e, "MultiTimbral", multiTimbral_);
  WriteBool(e, "MidiInputShouldTranspose", inputShouldTranspose_);
  WriteIntWithin(e, "MidiRootNote", midiRootNote_, 0, kNotes);
  WriteText(e, "MidiOutputDevice", midiOutput);
  WriteIntWithin(e, "PitchBendRange", pitchBendRange_, kDefaultPitchBendRange, kPitchBendSemitones);
  WriteIntWithin(e, "PitchBendMode", pitchBendMode_, 0, kOffOn);
  WriteText(e, "AudioInputDevice", audioInput);
  WriteText(e, "AudioOutputDevice", audioOutput);
  WriteFloat(e, "SampleRate", sampleRate_);
  WriteIntWithin(e, "BufferSize", bufferSize_, kDefaultBufferSize, kBufferSizes);
  WriteIntWithin(e, "Ppq", ppq_, kDefaultPpq, kPpqs);
  WriteText(e, "DataFolderPath", dataFolder);
  WriteIntWithin(e, "BeatIndicator", beatIndicator_, kDefaultBeatIndicator, kBeatIndicators);
  WriteFloat(e, "MasterVolume", masterVolume_);
  WriteFloat(e, "HeadphoneVolume1", headphoneVolume1_);
  WriteFloat(e, "HeadphoneVolume2", headphoneVolume2_);
  WriteFloat(e, "InputGain", inputGain_);
  WriteIntWithin(e, "InputConfiguration", inputConfiguration_, 0, kInputConfigurations);
  WriteIntWithin(e, "RecordConfiguration", recordConfiguration_, 0, kOffOn);
  WriteFloat(e, "InputPan", inputPan_);
  WriteIntWithin(e, "InputFreakSend", inputFreakSend_, kDefaultInputSend, kSendLevels);
  WriteIntWithin(e, "InputDelaySend", inputDelaySend_, kDefaultInputSend, kSendLevels);
  WriteIntWithin(e, "InputVerbSend", inputVerbSend_, kDefaultInputSend, kSendLevels);
  WriteIntWithin(e, "PhantomPower", phantomPower_, 0, kNotNegative);
  WriteIntWithin(e, "LineOutLevel", lineOutLevel_, 0, kNotNegative);
  WriteText(e, "FlarnPack", flarnPack);
  WriteText(e, "FlarnModeName", flarnModeName);
  // The clock setting is written under both "SendClock" and "MidiClockOut"; ReadXml reads only
  // "MidiClockOut".
  WriteInt(e, "SendClock", midiClockOut_);
  WriteBool(e, "SlaveToHostTempo", slaveToMidiClock_);
  // Always "true", so after any save ReadXml sets writtenWithSlaveFlag_.
  WriteText(e, "SlaveWrittenBy1.2.4", kTrueText);
  WriteInt(e, "MidiClockOut", midiClockOut_);
  // The order of keys differs from ReadXml's, which looks every key up by name.
  WriteBitDepth(e, "SamplingBitDepth", samplingBitDepth_, kDefaultBitDepth);
  WriteBitDepth(e, "ExportBitDepth", exportBitDepth_, kDefaultBitDepth);
  // Only a file that names a host has the key: every other file stays as it always was.
  if (!versionCheckHost.empty()) WriteText(e, kVersionCheckHostKey, versionCheckHost);
  WriteSkippedVersions(e);
  return true;
}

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
  // TinyXML's InsertEndChild adds a copy of the node, so the local element may go out of scope
  // afterwards.
  element.InsertEndChild(ignored);
}

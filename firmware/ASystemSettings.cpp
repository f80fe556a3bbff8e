// The system settings: defaults, getters with their rules, and setters that apply at once.
#include "firmware/ASystemSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/AFirmwareEvent.h"
#include "core/AMidiOutput.h"
#include "core/AServiceHolder.h"
#include "core/AValueTexts.h"
#include "firmware/AFirmware.h"
#include "firmware/AMidiInput.h"
#include "storage/AHardwareFileManager.h"

namespace {

// constinit makes the holder constant-initialised, so Instance and SetInstance work even from
// another file's static initialisation.
constinit AServiceHolder<ASystemSettings> g_settings;

// Keeps the low seven bits: note 130 becomes 2, and 128 becomes 0.
constexpr int kRootNoteMask = 127;
// Input pan is held within plus or minus 70; EnginePan shifts it by kPanCentre and divides by
// kInputPanSpan, so -70, 0 and 70 reach the engine as 0, 0.5 and 1.
constexpr float kMaxInputPan = 70.0f;
constexpr int kPanCentre = 70;
constexpr float kInputPanSpan = 140.0f;
// Send levels 0 to 127 reach the engine as 0 to 1: 127 gives 1.0.
constexpr float kSendScale = 127.0f;

AFirmwareLinks& Links() { return AFirmware::Instance().Links(); }

// Truncation toward zero that stays within int (a value read from a file may be anything).
int TruncateToInt(float value) {
  // NaN and out-of-range floats are caught first because converting them to int is undefined.
  // static_cast<float>(INT_MAX) rounds up to 2147483648, so >= catches exactly the values too
  // large.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

// Defaults come first; the stored document is then read over them when a file manager exists.
ASystemSettings::ASystemSettings() {
  SetDefaults();
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) LoadFromDocument(*files);
}

ASystemSettings* ASystemSettings::Instance() { return g_settings.Get(); }

void ASystemSettings::SetInstance(std::unique_ptr<ASystemSettings> settings) {
  g_settings.Store(std::move(settings));
}

// Numeric fields are written without lock_, the string fields under it. The default data path is
// computed before lock_ is taken, so that call runs without holding it. The slave-clock default
// comes from IsPlugIn, which asks the firmware links.
void ASystemSettings::SetDefaults() {
  midiInputChannel_ = kDefaultMidiInputChannel;
  multiTimbral_ = false;
  inputShouldTranspose_ = false;
  midiRootNote_ = 0;
  pitchBendRange_ = kDefaultPitchBendRange;
  pitchBendMode_ = 0;
  sampleRate_ = kDefaultSampleRate;
  bufferSize_ = kDefaultBufferSize;
  ppq_ = kDefaultPpq;
  beatIndicator_ = kDefaultBeatIndicator;
  masterVolume_ = 1.0f;
  headphoneVolume1_ = kDefaultHeadphoneVolume;
  headphoneVolume2_ = kDefaultHeadphoneVolume;
  inputGain_ = 1.0f;
  inputConfiguration_ = 0;
  recordConfiguration_ = 0;
  inputPan_ = kDefaultInputPan;
  inputFreakSend_ = kDefaultInputSend;
  inputDelaySend_ = kDefaultInputSend;
  inputVerbSend_ = kDefaultInputSend;
  exportBitDepth_ = kDefaultBitDepth;
  samplingBitDepth_ = kDefaultBitDepth;
  lineOutLevel_ = 0;
  phantomPower_ = 0;
  midiDinInEnabled_ = true;
  midiUsbPortAInEnabled_ = false;
  midiUsbPortBInEnabled_ = false;
  midiDinOutMode_ = kDefaultMidiDinOutMode;
  midiUsbPortAOutMode_ = 0;
  midiUsbPortBOutMode_ = 0;
  slaveToMidiClock_ = IsPlugIn();
  writtenWithSlaveFlag_ = false;
  midiClockOut_ = 0;
  const std::string dataFolder = GetDefaultUserDataPath();
  const std::lock_guard<std::mutex> lock(lock_);
  midiInputDevice_ = kNoDevice;
  midiOutputDevice_ = kNoDevice;
  chosenAudioInputDevice_ = audioInputDevice_ = kDefaultDevice;
  chosenAudioOutputDevice_ = audioOutputDevice_ = kDefaultDevice;
  dataFolderPath_ = dataFolder;
  flarnPack_ = kDefaultFlarnPack;
  flarnModeName_ = kDefaultFlarnModeName;
  versionCheckHost_.clear();
}

// lock_ guards every string field; GetString returns a copy made under it, so a caller never reads
// a string while another thread assigns it.
void ASystemSettings::SetString(std::string& field, const std::string& value) {
  const std::lock_guard<std::mutex> lock(lock_);
  field = value;
}

std::string ASystemSettings::GetString(const std::string& field) const {
  const std::lock_guard<std::mutex> lock(lock_);
  return field;
}

// --- MIDI ---------------------------------------------------------------------------------------
// The MIDI setters apply at once to the MIDI input and output, the clock follower and the clock
// master that the firmware made (without them, as in a test of the settings alone, they only keep
// the value).

void ASystemSettings::SetMidiInputChannel(int channel) {
  midiInputChannel_ = channel;
  if (AMidiInput* input = AMidiInput::Instance()) input->SetChannel(channel);
}

std::string ASystemSettings::GetMidiInputDevice() const { return GetString(midiInputDevice_); }

// The name is stored before the input, if there is one, closes every device and opens the named
// one.
void ASystemSettings::SetMidiInputDevice(const std::string& name) {
  SetString(midiInputDevice_, name);
  if (AMidiInput* input = AMidiInput::Instance()) {
    input->CloseAll();
    input->OpenDevice(name.c_str());
  }
}

std::string ASystemSettings::GetMidiOutputDevice() const { return GetString(midiOutputDevice_); }

void ASystemSettings::SetMidiOutputDevice(const std::string& name) {
  SetString(midiOutputDevice_, name);
  if (AMidiOutput* output = AMidiOutput::Instance()) {
    output->CloseAll();
    output->OpenDevice(name.c_str());
  }
}

// Any non-zero value sets the flag, and the value comes back unchanged: 5 is stored as true and
// returned as 5.
int ASystemSettings::SetMultiTimbralFlag(int value) {
  multiTimbral_ = value != 0;
  return value;
}

int ASystemSettings::SetMidiInputShouldTransposeFlag(int value) {
  inputShouldTranspose_ = value != 0;
  return value;
}

// Root 0 turns transposing off and any other root turns it on, so 128, masked to 0, also turns it
// off.
void ASystemSettings::SetMidiRootNote(int note) {
  const int root = note & kRootNoteMask;
  midiRootNote_ = root;
  inputShouldTranspose_ = root != 0;
}

// 0 whenever transposing is off, even if a non-zero root is still stored.
int ASystemSettings::GetMidiTranspose() const { return inputShouldTranspose_ ? midiRootNote_.load() : 0; }

void ASystemSettings::SetSlaveToMidiClock(int value) {
  slaveToMidiClock_ = value != 0;
  AFirmware::Instance().SetSlaveToMidiClock(value != 0);
}

void ASystemSettings::SetMidiClockOut(int value) {
  midiClockOut_ = value;
  // Any value but 0 counts as on, but only 1 runs the clock.
  AFirmware::Instance().SetMidiClockOutEnabled(value == 1);
}

// --- Audio devices and engine -----------------------------------------------------------------

std::string ASystemSettings::GetAudioInputDevice() const { return GetString(audioInputDevice_); }
std::string ASystemSettings::GetAudioOutputDevice() const { return GetString(audioOutputDevice_); }
std::string ASystemSettings::GetChosenAudioInputDevice() const { return GetString(chosenAudioInputDevice_); }
std::string ASystemSettings::GetChosenAudioOutputDevice() const {
  return GetString(chosenAudioOutputDevice_);
}

// Returns the name when it is listed, otherwise kDefaultDevice; with an empty list (no link to
// ask) it is always kDefaultDevice.
std::string ASystemSettings::ChooseAvailableDevice(const std::string& name,
                                                   const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), name) != names.end() ? name : kDefaultDevice;
}

// The names are fetched before lock_ is taken, and ApplyAudioDevices runs after it is released,
// since it takes lock_ itself and std::mutex is not recursive. chosenAudioInputDevice_ keeps the
// requested name while audioInputDevice_ holds the one that is applied.
void ASystemSettings::SetAudioInputDevice(const std::string& name) {
  const AFirmwareLinks& links = Links();
  const std::vector<std::string> names =
      links.getInputDeviceNames ? links.getInputDeviceNames() : std::vector<std::string>();
  {
    const std::lock_guard<std::mutex> lock(lock_);
    chosenAudioInputDevice_ = name;
    audioInputDevice_ = ChooseAvailableDevice(name, names);
  }
  ApplyAudioDevices();
}

void ASystemSettings::SetAudioOutputDevice(const std::string& name) {
  const AFirmwareLinks& links = Links();
  const std::vector<std::string> names =
      links.getOutputDeviceNames ? links.getOutputDeviceNames() : std::vector<std::string>();
  {
    const std::lock_guard<std::mutex> lock(lock_);
    chosenAudioOutputDevice_ = name;
    audioOutputDevice_ = ChooseAvailableDevice(name, names);
  }
  ApplyAudioDevices();
}

// Returns 0 without a setAudioDevices link; otherwise it copies both names under lock_, calls the
// link outside the lock and returns its result.
int ASystemSettings::ApplyAudioDevices() {
  const AFirmwareLinks& links = Links();
  if (!links.setAudioDevices) return 0;
  std::string input, output;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    input = audioInputDevice_;
    output = audioOutputDevice_;
  }
  return links.setAudioDevices(input, output);
}

void ASystemSettings::SetBufferSize(int frames) {
  bufferSize_ = frames;
  if (const AFirmwareLinks& links = Links(); links.setBufferSize)
    links.setBufferSize(static_cast<unsigned>(frames));
}

// Not const: a buffer size missing from kLatencyTable is replaced by the fallback entry, which
// also reaches the engine through SetBufferSize, and the fallback index is returned.
int ASystemSettings::GetLatencyIndex() {
  const int frames = bufferSize_;
  for (std::size_t i = 0; i < kLatencyTable.size(); ++i)
    if (kLatencyTable[i] == frames) return static_cast<int>(i);
  SetBufferSize(kLatencyTable[kFallbackLatencyIndex]);
  return kFallbackLatencyIndex;
}

void ASystemSettings::SetLatencyIndex(int index) {
  // The unsigned cast turns a negative index into a large one, so one comparison rejects both -1
  // and anything past the table; a rejected index changes nothing.
  const auto i = static_cast<unsigned>(index);
  if (i >= kLatencyTable.size()) return;
  SetBufferSize(kLatencyTable[i]);
}

int ASystemSettings::GetPpqIndex() const {
  const int ppq = ppq_;
  for (std::size_t i = 0; i < kPpqTable.size(); ++i)
    if (kPpqTable[i] == ppq) return static_cast<int>(i);
  // A PPQ that is not in kPpqTable gives kUnknownPpqIndex.
  return kUnknownPpqIndex;
}

// Returns the stored PPQ on success, but the index itself when it is out of range, which then
// changes nothing.
int ASystemSettings::SetPpqIndex(int index) {
  const auto i = static_cast<unsigned>(index);
  if (i >= kPpqTable.size()) return index;
  ppq_ = kPpqTable[i];
  return ppq_;
}

// False when the isPlugIn link is not set.
bool ASystemSettings::IsPlugIn() const {
  const AFirmwareLinks& links = Links();
  return links.isPlugIn && links.isPlugIn();
}

// --- Storage ----------------------------------------------------------------------------------

std::string ASystemSettings::GetDataFolderPath() const { return GetString(dataFolderPath_); }

// An empty path is ignored. Otherwise the path is stored, handed to the file manager if there is
// one, and kEventDataFolderChanged is posted.
void ASystemSettings::SetDataFolderPath(const std::string& path) {
  if (path.empty()) return;
  SetString(dataFolderPath_, path);
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) files->SetUserPath(path);
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventDataFolderChanged});
}

// --- Levels and audio input -------------------------------------------------------------------

void ASystemSettings::SetMasterVolume(float volume) {
  // The volume is stored at once; this setter reaches the engine through a posted
  // kEventMasterLevel event carrying the volume, not through a link.
  masterVolume_ = volume;
  AFirmware::Instance().PostEvent(
      AFirmwareEvent{kEventMasterLevel, 0, AFirmwareEvent::NewPlainPayload(volume)});
}

void ASystemSettings::SetInputGain(float gain) {
  inputGain_ = gain;
  if (const AFirmwareLinks& links = Links(); links.setInputGain) links.setInputGain(gain);
}

void ASystemSettings::SetInputConfiguration(int configuration) {
  inputConfiguration_ = configuration;
  if (const AFirmwareLinks& links = Links(); links.setInputConfiguration)
    links.setInputConfiguration(configuration);
}

void ASystemSettings::SetInputPan(float pan) {
  // The clamped pan is what is stored, so 90 is kept as 70.
  pan = std::clamp(pan, -kMaxInputPan, kMaxInputPan);
  inputPan_ = pan;
  if (const AFirmwareLinks& links = Links(); links.setInputPan) links.setInputPan(EnginePan(pan));
}

float ASystemSettings::EnginePan(float pan) {
  // Truncates, then adds in 64 bits so INT_MAX plus 70 cannot overflow: 35.9 gives (35 + 70) / 140
  // = 0.75.
  return static_cast<float>(static_cast<long long>(TruncateToInt(pan)) + kPanCentre) / kInputPanSpan;
}

// Truncates toward zero: 44100.7 gives 44100.
unsigned ASystemSettings::EngineSampleRate(float rate) { return static_cast<unsigned>(TruncateToInt(rate)); }

float ASystemSettings::EngineSendLevel(float level) { return level / kSendScale; }

void ASystemSettings::SetInputVerbSend(int level) {
  // The engine gets the level before it is stored; 64 reaches it as 64/127, about 0.504.
  if (const AFirmwareLinks& links = Links(); links.setInputSendLevel)
    links.setInputSendLevel(kInputVerbSendIndex, EngineSendLevel(static_cast<float>(level)));
  inputVerbSend_ = level;
}

void ASystemSettings::SetInputDelaySend(int level) {
  if (const AFirmwareLinks& links = Links(); links.setInputSendLevel)
    links.setInputSendLevel(kInputDelaySendIndex, EngineSendLevel(static_cast<float>(level)));
  inputDelaySend_ = level;
}

void ASystemSettings::SetInputFreakSend(int level) {
  if (const AFirmwareLinks& links = Links(); links.setInputSendLevel)
    links.setInputSendLevel(kInputFreakSendIndex, EngineSendLevel(static_cast<float>(level)));
  inputFreakSend_ = level;
}

// --- Skin and skipped versions -----------------------------------------------------------------

void ASystemSettings::GetFlarnMode(std::string& pack, std::string& modeName) const {
  // Both fields are read under one lock, so the pack and mode name come from the same SetFlarnMode
  // call.
  const std::lock_guard<std::mutex> lock(lock_);
  pack = flarnPack_;
  modeName = flarnModeName_;
}

void ASystemSettings::SetFlarnMode(const std::string& pack, const std::string& modeName) {
  const std::lock_guard<std::mutex> lock(lock_);
  flarnPack_ = pack;
  flarnModeName_ = modeName;
}

void ASystemSettings::SkipVersion(const std::string& version) {
  const std::lock_guard<std::mutex> lock(lock_);
  // Duplicates are kept; IsVersionSkipped scans the list linearly.
  skippedVersions_.push_back(version);
}

bool ASystemSettings::IsVersionSkipped(const std::string& version) const {
  const std::lock_guard<std::mutex> lock(lock_);
  return std::find(skippedVersions_.begin(), skippedVersions_.end(), version) != skippedVersions_.end();
}

// A copy made under lock_, so callers may use it after the lock is released.
std::vector<std::string> ASystemSettings::GetSkippedVersions() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return skippedVersions_;
}

std::string ASystemSettings::GetVersionCheckHost() const { return GetString(versionCheckHost_); }

void ASystemSettings::SetVersionCheckHost(const std::string& host) { SetString(versionCheckHost_, host); }

// --- Start-up errors ---------------------------------------------------------------------------

std::vector<std::string> ASystemSettings::GetInitializationErrors() const {
  // A copy made under lock_, so callers may use it after the lock is released.
  const std::lock_guard<std::mutex> lock(lock_);
  return initializationErrors_;
}

void ASystemSettings::AddInitializationError(const std::string& text) {
  const std::lock_guard<std::mutex> lock(lock_);
  initializationErrors_.push_back(text);
}

// The engine preferences: defaults, the two preference files and the LADSPA folder list.
#include "engine/sound/Preferences.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>

#include "core/AFolders.h"
#include "engine/sound/LocalFileMng.h"
#include "storage/AXmlFileReader.h"

namespace SoundCore {
namespace {

constexpr const char* kLadspaPathVariable = "LADSPA_PATH";
constexpr const char* kPluginFolder = "/plugins";
constexpr const char* kSystemLadspaFolders[] = {"/usr/lib/ladspa", "/usr/local/lib/ladspa"};
constexpr char kLadspaPathSeparator = ':';

constexpr const char* kAudioEngineElement = "audio_engine";
constexpr const char* kAudioDriverElement = "audio_driver";
constexpr const char* kUseMetronomeElement = "use_metronome";
constexpr const char* kMetronomeVolumeElement = "metronome_volume";
constexpr const char* kBufferSizeElement = "buffer_size";
constexpr const char* kSampleRateElement = "samplerate";
constexpr const char* kFakeDriverOutputElement = "fake_driver_output";

// Empty pieces and repeats are dropped, and a folder keeps the position of its first appearance.
// For example, install folder "/opt/x" with LADSPA_PATH "/opt/x/plugins::/a" gives
// "/opt/x/plugins", "/a", then the system folders.
void AppendOnce(std::vector<std::string>& folders, const std::string& folder) {
  if (folder.empty()) return;
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

// A positive count read from the document, else the current value: a size or rate of 0 or
// below would reach the drivers as an absurd unsigned number.
std::uint32_t ReadPositive(const tinyxml2::XMLElement* element, const char* name, std::uint32_t current) {
  // For example, "0" or "-512" in the document keeps the current 512.
  const int value = LocalFileMng::readXmlInt(element, name, static_cast<int>(current));
  return value > 0 ? static_cast<std::uint32_t>(value) : current;
}

}  // namespace

std::string DataPath() { return GetProductDocumentsFolder() + "/data"; }

std::vector<std::string> BuildLadspaPath(const std::string& installDirectory, const char* ladspaPathVariable) {
  std::vector<std::string> folders;
  AppendOnce(folders, installDirectory + kPluginFolder);
  if (ladspaPathVariable != nullptr) {
    const std::string value(ladspaPathVariable);
    std::size_t start = 0;
    // The test uses <= so the piece after the last ':' is also visited. For "/a:/b" the pieces are
    // "/a" (end 2, next start 3) and "/b" (end 5, next start 6, loop ends). An empty value yields
    // one empty piece, which AppendOnce drops.
    while (start <= value.size()) {
      std::size_t end = value.find(kLadspaPathSeparator, start);
      if (end == std::string::npos) end = value.size();
      AppendOnce(folders, value.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* folder : kSystemLadspaFolders) AppendOnce(folders, folder);
  return folders;
}

Preferences& Preferences::Instance() {
  // The object is never deleted, so it stays valid for code that runs during process exit, and its
  // destructor never runs.
  static Preferences* const instance = new Preferences();
  return *instance;
}

Preferences::Preferences()
    : ladspaPath(BuildLadspaPath(GetInstallDirectory(), std::getenv(kLadspaPathVariable))),
      userPreferencesFile(GetProductDocumentsFolder() + kUserFileName) {
  // The order matters. Each field read falls back to the value it already holds, so the user file
  // only overrides the elements it contains and keeps everything else from the default file.
  loadPreferences(true);
  loadPreferences(false);
}

Preferences::~Preferences() { savePreferences(); }

void Preferences::ResetToDefaults() {
  audioDriverName = kDefaultAudioDriver;
  audioDriverChosenByUser = false;
  fakeDriverOutputFile.clear();
  useMetronome = false;
  metronomeVolume = kDefaultMetronomeVolume;
  bufferSize = kDefaultBufferSize;
  sampleRate = kDefaultSampleRate;
}

void Preferences::loadPreferences(bool global) {
  const std::string file = global ? DataPath() + "/" + kDefaultFileName : userPreferencesFile;
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLError result = LoadXmlFile(document, file);
  // Only a missing or unopenable default file resets the fields. A missing user file leaves
  // whatever the default file set.
  if (result == tinyxml2::XML_ERROR_FILE_NOT_FOUND || result == tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED) {
    // The user's file only overrides: without one, the defaults (or the default file) stand.
    if (global) ResetToDefaults();
    return;
  }
  // A document that fails to parse, has a different root or has no audio_engine element returns
  // here with every field untouched.
  if (result != tinyxml2::XML_SUCCESS) return;
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr || std::string(root->Name()) != kRootElement) return;
  const tinyxml2::XMLElement* engine = root->FirstChildElement(kAudioEngineElement);
  if (engine == nullptr) return;

  audioDriverName = LocalFileMng::readXmlString(engine, kAudioDriverElement, audioDriverName);
  // The flag is set when the user's file has the element at all, even if it names the default
  // driver. Only ResetToDefaults clears it.
  if (!global && engine->FirstChildElement(kAudioDriverElement) != nullptr) audioDriverChosenByUser = true;
  fakeDriverOutputFile = LocalFileMng::readXmlString(engine, kFakeDriverOutputElement, fakeDriverOutputFile);
  useMetronome = LocalFileMng::readXmlBool(engine, kUseMetronomeElement, useMetronome.load());
  metronomeVolume = LocalFileMng::readXmlFloat(engine, kMetronomeVolumeElement, metronomeVolume.load());
  bufferSize = ReadPositive(engine, kBufferSizeElement, bufferSize.load());
  sampleRate = ReadPositive(engine, kSampleRateElement, sampleRate.load());
}

}  // namespace SoundCore

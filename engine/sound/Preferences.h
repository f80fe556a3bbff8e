// The sound engine's own settings: the driver to start, the metronome, buffer size and sample
// rate, and the folders in which the effect host looks for LADSPA plug-ins.
//
// Design note. One process-wide object, made on the first Instance() call during engine
// start-up and kept until the process ends. Construction builds the plug-in folder list and
// reads the engine preferences document: first the default file "engine.default.conf" in the
// data folder, then the user's ".engine/engine.conf", whose values override those it holds.
// The document is never written: settings the user changes reach these fields through the
// engine facade, and the system settings file keeps them between runs. Fields are written on
// the firmware thread and read by the engine and the audio thread; the numbers and flags are
// atomic words, the texts are written only while the engine is not running a driver.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sound/Object.h"

namespace SoundCore {

// The program's data folder for the engine: the product documents folder + "/data".
std::string DataPath();

class Preferences : public Object {
 public:
  static constexpr const char* kDefaultAudioDriver = "APluginDriver";
  static constexpr float kDefaultMetronomeVolume = 0.5f;
  static constexpr std::uint32_t kDefaultBufferSize = 512;
  static constexpr std::uint32_t kDefaultSampleRate = 44100;
  static constexpr const char* kDefaultFileName = "engine.default.conf";
  static constexpr const char* kUserFileName = "/.engine/engine.conf";
  static constexpr const char* kRootElement = "engine_preferences";

  // The engine's preferences, made (and read from the files) on first use.
  static Preferences& Instance();

  // Reads the environment and both files; the engine uses Instance().
  Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;
  ~Preferences() override;

  // Reads the default file (global) or the user file into the fields. A default file that
  // cannot be read leaves the defaults; a user file that cannot be read changes nothing; a
  // file that is not an engine preferences document changes nothing.
  void loadPreferences(bool global);
  // The document is never written.
  void savePreferences() {}

  // A copy of the plug-in folders, in search order.
  std::vector<std::string> GetLadspaPath() const { return ladspaPath; }

  std::string audioDriverName = kDefaultAudioDriver;
  // The user's own file named the driver: a stand-alone start keeps that choice instead of "Auto"
  // (how tests and headless runs pick the fake driver).
  bool audioDriverChosenByUser = false;
  // A WAV file that the fake driver writes everything it renders to, in real time like a sound
  // card; empty: the fake driver renders as fast as it can and keeps nothing.
  std::string fakeDriverOutputFile;
  std::atomic<bool> useMetronome{false};
  std::atomic<float> metronomeVolume{kDefaultMetronomeVolume};
  std::atomic<std::uint32_t> bufferSize{kDefaultBufferSize};
  std::atomic<std::uint32_t> sampleRate{kDefaultSampleRate};
  std::vector<std::string> ladspaPath;
  std::string userPreferencesFile;

 private:
  void ResetToDefaults();
};

// The plug-in folders, in search order: our own plug-in folder first (so that it wins a
// label that another library also offers), then the folders of LADSPA_PATH (a ':'-separated
// list; empty pieces are left out, so the working folder is never searched by accident), then
// the system's folders. Each folder appears once.
std::vector<std::string> BuildLadspaPath(const std::string& installDirectory, const char* ladspaPathVariable);

}  // namespace SoundCore

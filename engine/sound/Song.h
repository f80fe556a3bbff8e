// The engine's song: the carrier of the engine-wide musical settings (tempo, resolution, flags).
//
// The firmware's facade creates an empty song when it enters its start mode and hands it to the
// engine, which owns and deletes it. The firmware's own documents queue every note, so this song
// holds no patterns: its pattern list and pattern sequence stay absent, and the engine's parts
// that would play them test for their absence. Written on the firmware thread under the engine
// lock; read by the audio thread.
#pragma once

#include <string>
#include <vector>

#include "engine/sound/Object.h"

namespace SoundCore {

class PatternList;

class Song : public Object {
 public:
  // Ticks per quarter note until a document publishes its own resolution.
  static constexpr int kInitialResolution = 7;

  enum Mode : int { kPatternMode = 0, kSongMode = 1 };

  Song(std::string name, std::string author, float tempo, float volume);
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;
  ~Song() override;

  // While set, the sampler renders every note silently.
  bool is_muted() const { return muted_; }
  void set_muted(bool muted) { muted_ = muted; }

  const std::string& get_name() const { return name_; }
  const std::string& get_author() const { return author_; }

  float get_bpm() const { return tempo_; }
  void set_bpm(float tempo) { tempo_ = tempo; }

  float get_volume() const { return volume_; }
  void set_volume(float volume) { volume_ = volume; }

  int get_resolution() const { return resolution_; }
  void set_resolution(int ticksPerQuarter) { resolution_ = ticksPerQuarter; }

  // Absent in this system (see above): the engine reads them only to find them empty. The
  // song owns them: the pattern list with its patterns, and each list of the sequence (which
  // only refers to the song's patterns).
  PatternList* get_pattern_list() const { return patternList_; }
  std::vector<PatternList*>* get_pattern_group_vector() const { return patternSequence_; }

  const std::string& get_filename() const { return fileName_; }
  void set_filename(const std::string& fileName) { fileName_ = fileName; }

  bool is_loop_enabled() const { return loopEnabled_; }
  void set_loop_enabled(bool enabled) { loopEnabled_ = enabled; }

  int get_mode() const { return mode_; }
  void set_mode(int mode) { mode_ = mode; }

 private:
  bool muted_ = false;
  std::string name_;
  std::string author_;
  float tempo_;
  float volume_;
  int resolution_ = kInitialResolution;
  PatternList* patternList_ = nullptr;
  std::vector<PatternList*>* patternSequence_ = nullptr;
  std::string fileName_;
  bool loopEnabled_ = false;
  int mode_ = kPatternMode;
};

}  // namespace SoundCore

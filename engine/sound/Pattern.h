// The engine's own sequencer model: notes at tick positions in patterns, patterns in ordered lists.
//
// Design note. The engine state keeps two pattern lists (playing now, switching to next) and the
// engine song may hold more; in this system the firmware plays its own documents, so the lists
// stay empty at run time while their operations still run at every song change. A list that is
// destroyed deletes every distinct pattern it holds once; lists that only refer to patterns
// owned elsewhere are emptied with clear first. Changed under the engine lock, read by the note
// queue on the audio thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound/Note.h"
#include "engine/sound/Object.h"

namespace SoundCore {

class Pattern : public Object {
 public:
  // Notes by position in ticks from the pattern's start; several may share a position.
  using NoteMap = std::multimap<std::int32_t, NotePtr>;
  // The length the readers take where a list has no pattern to measure.
  static constexpr std::int32_t kDefaultSize = 192;

  Pattern(std::string name, std::int32_t size) : size(size), name(std::move(name)) {}
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() override = default;

  // The notes at exactly this tick.
  std::pair<NoteMap::const_iterator, NoteMap::const_iterator> notesAt(std::int32_t tick) const {
    return notes.equal_range(tick);
  }

  NoteMap notes;
  std::int32_t size;
  std::string name;
};

class PatternList : public Object {
 public:
  PatternList() = default;
  PatternList(const PatternList&) = delete;
  PatternList& operator=(const PatternList&) = delete;
  // Deletes every distinct pattern still listed, once.
  ~PatternList() override;

  // Appends the pattern; the same pattern may be listed more than once.
  void add(Pattern* pattern) { patterns_.push_back(pattern); }
  // The pattern at the index, or null for an index outside the list.
  Pattern* get(int index) const;
  int get_size() const { return static_cast<int>(patterns_.size()); }
  // Forgets every entry without deleting a pattern.
  void clear() { patterns_.clear(); }
  // Removes the first entry of the pattern and returns it (not deleted); null when not listed.
  Pattern* del(Pattern* pattern);

 private:
  std::vector<Pattern*> patterns_;
};

}  // namespace SoundCore

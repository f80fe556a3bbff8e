// The engine's song.
#include "engine/sound/Song.h"

#include "engine/sound/Pattern.h"

namespace SoundCore {

Song::Song(std::string name, std::string author, float tempo, float volume)
    : name_(std::move(name)), author_(std::move(author)), tempo_(tempo), volume_(volume) {}

// The pattern list is deleted first, then every non-null list of the sequence is cleared before
// its deletion, and null entries are skipped; with no sequence, only the list is deleted.
Song::~Song() {
  delete patternList_;
  if (patternSequence_ != nullptr) {
    for (PatternList* column : *patternSequence_) {
      if (column == nullptr) continue;
      column->clear();
      delete column;
    }
    delete patternSequence_;
  }
}

}  // namespace SoundCore

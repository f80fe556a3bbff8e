// The engine's song.
#include "engine/sound/Song.h"

namespace SoundCore {

Song::Song(std::string name, std::string author, float tempo, float volume)
    : name_(std::move(name)), author_(std::move(author)), tempo_(tempo), volume_(volume) {}

// Nothing sets the pattern list or the sequence, so the song owns no patterns to delete.
Song::~Song() = default;

}  // namespace SoundCore

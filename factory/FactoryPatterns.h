// The factory pack's patterns and demo song, played on the factory kits and written through the
// pattern and song writers.
#pragma once

#include <filesystem>

namespace FactoryPatterns {

// Relative paths on the Factory pack.
inline constexpr const char* kAnalogBeat = "patterns\\Analog Beat.qdpt";
inline constexpr const char* kElectroBeat = "patterns\\Electro Beat.qdpt";
inline constexpr const char* kDemoSong = "songs\\Demo Song.qdsn";

// Writes the patterns below data/patterns and the song below data/songs; false (with a line on
// standard error) when one cannot be written.
bool WritePatternContent(const std::filesystem::path& data);

}  // namespace FactoryPatterns

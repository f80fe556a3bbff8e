// The "New" templates of the factory pack, written by the same code that writes a missing one in the
// program, so that a read-only installation still has every one of them.
#pragma once

#include <filesystem>

namespace FactoryTemplates {

// Writes the song, pattern, kit and instrument templates and the blank preset of every effect bus
// into the data folder, which must be named "data" (the Factory pack of its parent folder); false
// (with a line on standard error) when one is missing afterwards.
bool WriteTemplates(const std::filesystem::path& data);

}  // namespace FactoryTemplates

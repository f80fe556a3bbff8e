// The factory pack's drum content: synthesized samples, two kits of 16 pads with velocity
// layers and one instrument, written through the kit document's writer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/AFilesystem.h"

class TiXmlElement;

namespace FactoryKits {

using WavWriter = std::function<bool(const std::filesystem::path& file, const std::vector<float>& frames)>;

// The kits and the instrument (relative paths on the Factory pack).
inline constexpr const char* kAnalogKit = "drumkits\\Analog Kit.qddk";
inline constexpr const char* kElectroKit = "drumkits\\Electro Kit.qddk";
inline constexpr const char* kBellInstrument = "instruments\\Bell Keys.qddk";
inline constexpr int kPads = 16;
inline constexpr int kInstrumentNotes = 12;

// The Factory pack's identity.
AFilesystem FactoryPack();
// The disk path of a pack path ('\\' between components) below the data folder.
std::filesystem::path DiskPath(const std::filesystem::path& data, const std::string& relative);
// Saves a document with the root atomically at the pack path; false with a line on standard error.
bool WriteDocument(const TiXmlElement& root, const std::string& relative, const std::filesystem::path& data);

// Writes the samples below data/samples and the documents below data/drumkits and
// data/instruments; false (with a line on standard error) when something cannot be written.
bool WriteDrumContent(const std::filesystem::path& data, const WavWriter& writeWav);

}  // namespace FactoryKits

// A storage world for document tests: the Factory pack and a second pack ("Card") in a
// temporary install folder, a running file manager, and sound files written through
// libsndfile.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sound/SoundFixture.h"
#include "storage/AHardwareFile.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"

namespace DocumentTesting {

namespace fs = std::filesystem;

inline constexpr const char* kCardId = "card-id";
inline constexpr const char* kCardName = "Card";

class PackTest : public StorageTesting::StorageTest {
 protected:
  PackTest() {
    MakePack(CardRoot(), kCardId, kCardName);
    StartManager();
  }

  fs::path CardRoot() const { return InstallFolder() / "card"; }
  static AFilesystem Factory() { return AHardwareFileManager::Instance()->GetFactoryFilesystem(); }
  static AFilesystem Card() { return AHardwareFileManager::Instance()->FindFilesystemById(kCardId); }

  static AHardwareFile OnFactory(const std::string& path) { return AHardwareFile(path, Factory()); }
  static AHardwareFile OnCard(const std::string& path) { return AHardwareFile(path, Card()); }

  // The disk path of a pack path ('\' between components).
  static fs::path OnDisk(const fs::path& root, std::string path) {
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return root / path;
  }

  // A mono 16-bit WAV at 44.1 kHz whose frame i holds (i % 100) / 200, so a frame can be
  // recognised by its value.
  static void WriteRampWav(const fs::path& file, int frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
      samples[static_cast<std::size_t>(i)] = static_cast<float>(i % 100) / 200.0f;
    ASSERT_TRUE(SoundTesting::WriteSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, samples)) << file;
  }
  // A WAV holding one constant value on every frame.
  static void WriteConstantWav(const fs::path& file, int frames, float value, int channels = 1) {
    const std::vector<float> samples(static_cast<std::size_t>(frames) * channels, value);
    ASSERT_TRUE(SoundTesting::WriteSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 44100, samples))
        << file;
  }
};

}  // namespace DocumentTesting

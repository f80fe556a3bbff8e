// A storage world for document tests: the Factory pack and a second pack ("Card") in a
// temporary install folder, a running file manager, and sound files written through
// libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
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

// While it exists no file may grow beyond a few bytes (root included): writing a file fails
// once it has been created, as on a full disk.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

// Writes fail while it exists: the folder is read-only for others than root, and no file may grow
// beyond a few bytes (which stops root as well).
class FailingWrites {
 public:
  explicit FailingWrites(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    limit_ = std::make_unique<FileSizeLimit>();
  }
  ~FailingWrites() {
    limit_.reset();
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
  }

 private:
  fs::path folder_;
  std::unique_ptr<FileSizeLimit> limit_;
};

}  // namespace DocumentTesting

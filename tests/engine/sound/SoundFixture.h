// A storage world for sound tests (HOME, install folder and a mounted Factory and User pack in
// a temporary folder) and sound files written through libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"
#include "storage/AHardwareFileManager.h"
#include "support/TestSupport.h"

namespace SoundTesting {

namespace fs = std::filesystem;

// A loop written into the file's instrument chunk.
struct Loop {
  std::uint32_t start;
  std::uint32_t end;  // exclusive, as libsndfile reports it
};

// Writes interleaved frames through libsndfile; true on success.
inline bool WriteSound(const fs::path& path, int format, int channels, int rate, const std::vector<float>& interleaved,
                       const Loop* loop = nullptr) {
  fs::create_directories(path.parent_path());
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  if (loop != nullptr) {
    SF_INSTRUMENT instrument;
    std::memset(&instrument, 0, sizeof instrument);
    instrument.basenote = 60;
    instrument.velocity_hi = 127;
    instrument.key_hi = 127;
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = loop->start;
    instrument.loops[0].end = loop->end;
    sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  }
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  const bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
  return sf_close(file) == 0 && ok;
}

// What libsndfile reads back from a file.
struct SoundContent {
  SF_INFO info{};
  std::vector<float> interleaved;
};

inline SoundContent ReadSound(const fs::path& path) {
  SoundContent content;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &content.info);
  if (file == nullptr) return content;
  content.interleaved.resize(static_cast<std::size_t>(content.info.frames) * content.info.channels);
  sf_readf_float(file, content.interleaved.data(), content.info.frames);
  sf_close(file);
  return content;
}

class SoundFilesTest : public ::testing::Test {
 protected:
  SoundFilesTest()
      : home_("HOME", (temp_ / "home").string()),
        xdgConfig_("XDG_CONFIG_HOME", (temp_ / "home/.config").string()),
        install_("TAMBORO_INSTALL_DIR", (temp_ / "install").string()) {
    fs::create_directories(temp_ / "home");
    fs::create_directories(FactoryRoot());
    EXPECT_TRUE(WriteFilesystemIdentity(AFilesystem(AFilesystem::kFactoryId, "Factory", std::string()),
                                        FactoryRoot().string()));
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    AHardwareFileManager::Instance()->SetUserPath(UserRoot().string());
  }
  ~SoundFilesTest() override { AHardwareFileManager::SetInstance(nullptr); }

  fs::path FactoryRoot() const { return temp_ / "install/data"; }
  fs::path UserRoot() const { return temp_ / "user"; }
  fs::path Temp() const { return temp_.path(); }

  static ASampleFile FactoryFile(const std::string& path) {
    return ASampleFile(AHardwareFile(path, AHardwareFileManager::Instance()->GetFactoryFilesystem()));
  }
  static ASampleFile UserFile(const std::string& path) {
    return ASampleFile(AHardwareFile(path, AHardwareFileManager::Instance()->GetUserFilesystem()));
  }
  // The disk path of a pack path ('\' between components).
  fs::path OnDisk(const fs::path& root, std::string path) const {
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return root / path;
  }

 private:
  TestSupport::TempDir temp_;
  TestSupport::ScopedEnv home_;
  TestSupport::ScopedEnv xdgConfig_;
  TestSupport::ScopedEnv install_;
};

}  // namespace SoundTesting

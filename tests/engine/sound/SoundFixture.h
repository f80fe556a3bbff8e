// A storage world for sound tests (HOME, install folder and a mounted Factory and User pack in
// a temporary folder) and sound files written through libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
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

// The bytes of a 16-bit PCM sound file (WAV, or AIFF when aiff) whose header promises `promised`
// frames of `channels` channels and which holds `held` frames of a ramp. Zero channels make a header
// no reader accepts (its frames are then counted as mono).
inline std::string PcmFileBytes(bool aiff, int channels, std::uint64_t promised, std::uint32_t held) {
  std::string bytes;
  auto put = [&bytes, aiff](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (aiff ? size - 1 - i : i);
      bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    }
  };
  const std::uint64_t frameBytes = 2 * static_cast<std::uint64_t>(channels > 0 ? channels : 1);
  const std::uint64_t dataBytes = promised * frameBytes;
  if (aiff) {
    bytes += "FORM";
    put(4 + 26 + 16 + dataBytes, 4);
    bytes += "AIFFCOMM";
    put(18, 4);
    put(static_cast<std::uint64_t>(channels), 2);
    put(promised, 4);
    put(16, 2);
    bytes += std::string("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);  // 44100 as an 80-bit float
    bytes += "SSND";
    put(8 + dataBytes, 4);
    put(0, 8);  // offset and block size
  } else {
    bytes += "RIFF";
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(static_cast<std::uint64_t>(channels), 2);
    put(44100, 4);
    put(44100 * frameBytes, 4);
    put(frameBytes, 2);
    put(16, 2);
    bytes += "data";
    put(dataBytes, 4);
  }
  for (std::uint64_t i = 0; i < held * frameBytes / 2; ++i) put((i * 7) & 0x7fff, 2);
  return bytes;
}

// The damaged sample files a musician meets, and a whole one: the file's name and bytes, the frames
// that load from it (none: it does not load) and what the user is told about it (empty: nothing).
struct DamagedSampleFile {
  std::string name;
  std::string bytes;
  std::uint32_t loadedFrames;
  std::string told;
};

inline std::vector<DamagedSampleFile> DamagedSampleFiles() {
  const std::string notLoaded = " could not be loaded.\n";
  return {
      {"Zero.wav", "", 0, "The sample Zero" + notLoaded + "Zero.wav is empty."},
      {"Junk.wav", std::string(5000, 'x'), 0,
       "The sample Junk" + notLoaded + "Junk.wav is damaged and cannot be read."},
      {"NoChannels.wav", PcmFileBytes(false, 0, 100, 100), 0,
       "The sample NoChannels" + notLoaded + "NoChannels.wav is damaged and cannot be read."},
      {"HeaderOnly.wav", PcmFileBytes(false, 1, 100, 0), 0,
       "The sample HeaderOnly" + notLoaded +
           "HeaderOnly.wav holds no audio, though its header promises 100 frames."},
      {"Cut.wav", PcmFileBytes(false, 2, 20000, 10000), 10000,
       "The sample Cut was loaded in part.\nCut.wav is damaged: it holds 10000 of the 20000 frames its "
       "header promises. Saving the sample keeps only these."},
      // 2 GiB of audio promised, 4000 bytes there.
      {"Huge.wav", PcmFileBytes(false, 2, std::uint64_t{1} << 29, 1000), 1000,
       "The sample Huge was loaded in part.\nHuge.wav is damaged: it holds 1000 of the 536870912 frames its "
       "header promises. Saving the sample keeps only these."},
      {"CutLoop.aif", PcmFileBytes(true, 1, 8000, 6000), 6000,
       "The sample CutLoop was loaded in part.\nCutLoop.aif is damaged: it holds 6000 of the 8000 frames its "
       "header promises. Saving the sample keeps only these."},
      {"Whole.wav", PcmFileBytes(false, 2, 3000, 3000), 3000, ""},
      {"WholeLoop.aif", PcmFileBytes(true, 1, 3000, 3000), 3000, ""},
  };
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

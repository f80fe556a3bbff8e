// Lays out the factory pack at build time: content folders, identity file, the sounds the
// program needs and the drum kits with their samples, synthesized here (no recording is
// copied from anywhere), and the "New" templates.
//
// Usage: tamboro_factory_tool <data folder>. Every file is written atomically, so an
// interrupted build never leaves a half-written sound behind. Exit code 0 on success.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include "factory/FactoryKits.h"
#include "factory/FactoryPatterns.h"
#include "factory/FactoryTemplates.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFileManager.h"
#include "storage/AtomicFile.h"

namespace {

// All factory sounds: 44.1 kHz, 16-bit PCM, mono WAV.
constexpr int kSampleRate = 44100;
constexpr int kChannels = 1;
constexpr int kFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The metronome click: two decaying partials, short enough to stay crisp at fast tempi.
constexpr double kClickSeconds = 0.03;
constexpr double kClickDecaySeconds = 0.004;
constexpr double kClickPeak = 0.9;
constexpr double kClickHighHz = 2500.0;
constexpr double kClickLowHz = 1200.0;
constexpr double kClickHighShare = 0.6;

// The empty sample and the "New" sample: 100 ms of silence.
constexpr double kSilentSeconds = 0.1;

constexpr const char* kFactoryName = "Factory";

int Frames(double seconds) { return static_cast<int>(std::lround(seconds * kSampleRate)); }

std::vector<float> SynthesizeClick() {
  std::vector<float> frames(static_cast<std::size_t>(Frames(kClickSeconds)));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double tone = kClickHighShare * std::sin(2.0 * std::numbers::pi * kClickHighHz * t) +
                        (1.0 - kClickHighShare) * std::sin(2.0 * std::numbers::pi * kClickLowHz * t);
    frames[i] = static_cast<float>(kClickPeak * std::exp(-t / kClickDecaySeconds) * tone);
  }
  return frames;
}

std::vector<float> Silence() { return std::vector<float>(static_cast<std::size_t>(Frames(kSilentSeconds)), 0.0f); }

bool WriteWav(const std::filesystem::path& file, const std::vector<float>& frames) {
  AAtomicFileWrite write(file);
  if (write.GetTempPath().empty()) {
    std::fprintf(stderr, "%s\n", write.GetError().c_str());
    return false;
  }
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = kChannels;
  info.format = kFormat;
  SNDFILE* sound = sf_open(write.GetTempPath().c_str(), SFM_WRITE, &info);
  if (!sound) {
    std::fprintf(stderr, "Cannot write %s: %s\n", file.c_str(), sf_strerror(nullptr));
    return false;
  }
  const auto count = static_cast<sf_count_t>(frames.size());
  const bool written = sf_writef_float(sound, frames.data(), count) == count;
  const bool closed = sf_close(sound) == 0;
  if (!written || !closed || !write.Commit()) {
    std::fprintf(stderr, "Cannot write %s %s\n", file.c_str(), write.GetError().c_str());
    return false;
  }
  return true;
}

bool MakeFolders(const std::filesystem::path& data) {
  std::vector<std::filesystem::path> folders;
  for (const char* folder : {kDrumkitsFolder, kInstrumentsFolder, kPatternsFolder, kSongsFolder, kSamplesFolder,
                             kTempFolder, kEffectsFolder}) {
    std::string name = folder;
    folders.push_back(data / name.substr(1, name.size() - 2));
  }
  for (const char* bus : kEffectBusNames) folders.push_back(data / "effects" / bus);
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::fprintf(stderr, "Cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
      return false;
    }
  }
  return true;
}

// The hidden identity file, and the visible copy that reading it makes.
bool WriteIdentity(const std::filesystem::path& data) {
  const AFilesystem factory(AFilesystem::kFactoryId, kFactoryName, std::string());
  if (!WriteFilesystemIdentity(factory, data.string())) {
    std::fprintf(stderr, "Cannot write the identity file in %s\n", data.c_str());
    return false;
  }
  if (ReadFilesystemIdentity(data.string()).GetFilesystemId() != AFilesystem::kFactoryId ||
      !std::filesystem::exists(data / kIdentityFileName)) {
    std::fprintf(stderr, "The identity file in %s does not read back\n", data.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const bool ok = MakeFolders(data) && WriteIdentity(data) &&
                  WriteWav(data / "click.wav", SynthesizeClick()) &&
                  WriteWav(data / "emptySample.wav", Silence()) &&
                  WriteWav(data / "samples" / "NewSample.wav", Silence()) &&
                  FactoryKits::WriteDrumContent(data, WriteWav) && FactoryPatterns::WritePatternContent(data) &&
                  FactoryTemplates::WriteTemplates(data);
  return ok ? 0 : 1;
}

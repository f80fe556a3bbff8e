// What the disk-writer and export tests share: WAV files read back and written for reference,
// folder listings, the alert text of an engine error, and a folder the program cannot write to.
#pragma once

#include <sndfile.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/AEnvelope.h"
#include "core/AMessage.h"
#include "engine/audio/AEngineEventBroadcaster.h"
#include "support/TestSupport.h"

namespace ExportTest {

// The names in a folder, sorted (temporary files included: they start with a dot).
using TestSupport::FolderEntries;

// A WAV file as libsndfile reads it back; `samples` are interleaved and full-scale 32-bit
// (a 16-bit sample s reads as s << 16, a 24-bit one as s << 8).
struct Wav {
  bool valid = false;
  int format = 0;
  int channels = 0;
  int rate = 0;
  sf_count_t frames = 0;
  std::vector<int> samples;

  int Bits() const {
    switch (format & SF_FORMAT_SUBMASK) {
      case SF_FORMAT_PCM_16:
        return 16;
      case SF_FORMAT_PCM_24:
        return 24;
      default:
        return 0;
    }
  }
  // A sample at its own bit depth.
  int Sample(std::size_t index) const { return samples[index] >> (32 - Bits()); }
};

inline Wav ReadWav(const std::filesystem::path& file) {
  Wav wav;
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
  if (!handle) return wav;
  wav.valid = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
  wav.format = info.format;
  wav.channels = info.channels;
  wav.rate = info.samplerate;
  wav.frames = info.frames;
  wav.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  if (sf_readf_int(handle, wav.samples.data(), info.frames) != info.frames) wav.valid = false;
  sf_close(handle);
  return wav;
}

// Writes interleaved samples as the disk writer does (libsndfile's own conversion), to compare
// a file the program wrote with what it should hold.
inline void WriteWav(const std::filesystem::path& file, const std::vector<float>& interleaved, int channels,
                     int rate, int bits) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  SNDFILE* handle = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!handle) return;
  sf_writef_float(handle, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(handle);
}

inline std::vector<float> Interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> both;
  for (std::size_t i = 0; i < left.size(); ++i) {
    both.push_back(left[i]);
    both.push_back(right[i]);
  }
  return both;
}

// The value a float sample becomes in a 16-bit file.
inline int Pcm16(float value) { return static_cast<int>(std::lrintf(value * 32767.0f)); }

// The alert an engine error event becomes on the LCD, through the program's broadcaster.
class AlertReader {
 public:
  AlertReader()
      : broadcaster_([this](const std::string& text, const std::string&, const std::string&) {
          alerts_.push_back(text);
          return true;
        }) {}
  // Every alert the engine's queued events make now.
  std::vector<std::string> Alerts() {
    broadcaster_.OnTimer(0.0);
    return alerts_;
  }

 private:
  std::vector<std::string> alerts_;
  AEngineEventBroadcaster broadcaster_;
};

// The alert text of an engine error with this text.
inline std::string AlertText(const std::string& error) { return "An error has occured.\n\n" + error + "\n"; }

// Makes a folder unwritable for this thread for the object's life. Root may write anywhere, so
// under root the thread also takes an unprivileged file-system identity (per thread on Linux).
class UnwritableFolder {
 public:
  static constexpr uid_t kNobody = 65534;

  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::permissions(
        folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                     std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    if (::geteuid() == 0) {
      ::setfsuid(kNobody);
      droppedRoot_ = true;
    }
  }
  ~UnwritableFolder() {
    if (droppedRoot_) ::setfsuid(0);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

 private:
  std::filesystem::path folder_;
  bool droppedRoot_ = false;
};

}  // namespace ExportTest

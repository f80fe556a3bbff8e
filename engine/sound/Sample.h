// A playable sample: a sample file, a play range inside its frames and its shared decoded audio.
//
// Design note. Samples are made by loading a file (Sample::load, which decodes it through
// libsndfile unless the sample data cache already holds its audio) or by copying another
// sample; every sample of one file shares one ASampleData through the cache. Kit layers, the
// sample editor and autochop slices hold samples through shared pointers. Loading and saving
// run on the calling thread (firmware or task threads, never the audio thread); the audio
// thread only reads the range, the loop points and the audio, which the engine lock guards.
// Saving writes the audio to a WAV file beside the original and leaves the sample in memory
// as it was: the editor loads the written file again to see the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ATamboroException.h"
#include "engine/sound/Object.h"
#include "engine/sound/SampleData.h"
#include "storage/AHardwareFile.h"

namespace SoundCore {

class ASampleOperation;

// Shows the user a text about a sample file that is damaged: which sample, which file and what is
// wrong, in the words of the LCD's alerts. The engine never draws on the LCD itself: the firmware
// fills the hook in, and it is called on whichever thread loads (firmware or task thread); until it
// is, the text only goes to standard error.
using ASampleAlertHook = void (*)(const std::string& text);
void SetSampleAlertHook(ASampleAlertHook hook);

// A sample file that is there but holds nothing to play (empty, not a sound file, a damaged header,
// no audio at all). The user has been told through the alert hook; what() is the line for the log.
class ADamagedSampleException : public AFileException {
 public:
  using AFileException::AFileException;
};

class Sample : public Object {
 public:
  using OverviewPair = std::pair<float, float>;  // (minimum, maximum), each mapped to 0..1
  using Overview = std::vector<OverviewPair>;

  // The bit depth setting that selects 24-bit PCM when saving; any other value writes 16-bit.
  static constexpr int kSaveBitDepth24 = 24;

  // Enters the data into the cache for the file; when the cache already holds the file's audio,
  // the sample takes that instead, so samples of one file always share one data object.
  Sample(std::uint32_t totalFrames, const ASampleFile& file, SampleDataPtr data);
  // Shares the audio and the file, keeps the range; starts with an empty overview.
  Sample(const Sample& other);
  Sample& operator=(const Sample&) = delete;
  // Gives the cache entry up when this was the last sample that used it.
  ~Sample() override;

  // Decodes the file into a new sample; none for a name ending in "flac" or "FLAC", for FLAC
  // content under any name (said on standard error), for a file longer than 2^28 frames and
  // when decoding fails for want of memory (both reported as engine error event 9), or for any
  // other reason (reported on standard output). Throws AFileException when the file is not there
  // (or its pack is not mounted), and ADamagedSampleException, once the user has been told, when
  // it is there but holds no audio to play. Memory follows the audio the file really delivers,
  // never the length its header claims: a file that holds fewer frames than its header names
  // loads what it holds, and the user is told so (a later save writes only those frames).
  // Values that are not finite numbers become silence (said once on standard error).
  static std::unique_ptr<Sample> load(const ASampleFile& file);
  static std::unique_ptr<Sample> load_with_sndfile(const ASampleFile& file);

  // Writes the whole audio, passed through the operation when one is given, to the sample's
  // file with the extension "wav" (which the sample's file reference keeps): 24-bit PCM when
  // samplingBitDepth is kSaveBitDepth24, else 16-bit, values beyond ±1 clipped. The file is
  // replaced only once the whole new file is written; false (the old file intact) on failure.
  bool save(ASampleOperation* operation, int samplingBitDepth);

  const SampleDataPtr& get_data() const { return data_; }
  const float* get_data_l() const { return left_; }
  const float* get_data_r() const { return right_; }
  std::uint32_t get_sample_rate() const { return sampleRate_; }
  const ASampleFile& get_file() const { return file_; }
  // Names the file the next save writes; the audio stays cached under the file it came from.
  void set_file(const ASampleFile& file) { file_ = file; }
  std::uint32_t get_total_frames() const { return totalFrames_; }
  std::uint32_t get_start_frame() const { return startFrame_; }
  std::uint32_t get_end_frame() const { return endFrame_; }
  // Frames of the play range.
  std::uint32_t get_frames() const { return endFrame_ - startFrame_; }

  // Range setters ignore values outside the audio or that would leave an empty range.
  void set_range(std::uint32_t start, std::uint32_t end);
  void set_start_frame(std::uint32_t frame);
  bool set_end_frame(std::uint32_t frame);

  bool is_looping() const { return looping_; }
  // The data's loop points while looping, else the play range.
  std::uint32_t get_loop_start() const;
  std::uint32_t get_loop_end() const;

  // The first frame from 0 (below the end frame) and the last frame from the top whose level on
  // either channel reaches the level in dB; the end frame, respectively 0, when none does.
  std::uint32_t find_first_frame_above(float decibels) const;
  std::uint32_t find_last_frame_above(float decibels) const;

  // Rebuilds the left channel's waveform overview of count frames from start in columns;
  // nothing happens while start and count are those of the last build.
  void build_overview(std::uint32_t columns, std::uint32_t start, std::uint32_t count);
  Overview::const_iterator overview_begin() const { return overview_.begin(); }
  Overview::const_iterator overview_end() const { return overview_.end(); }
  std::size_t get_overview_size() const { return overview_.size(); }

 private:
  // Takes over what the audio thread reads of the shared data (which never changes once made), so
  // that a voice reaches the audio without going through the data object in every block.
  void FollowData();

  SampleDataPtr data_;
  const float* left_ = nullptr;
  const float* right_ = nullptr;  // null for a mono sample
  bool looping_ = false;
  std::uint32_t sampleRate_;
  ASampleFile file_;
  // The file the audio was cached under; saving renames the sample's own reference.
  SampleFileKey cacheKey_;
  std::uint32_t totalFrames_;
  std::uint32_t startFrame_ = 0;
  std::uint32_t endFrame_;
  Overview overview_;
  std::uint32_t overviewCount_ = 0;
  std::uint32_t overviewStart_ = 0;
};

using SamplePtr = std::shared_ptr<Sample>;

}  // namespace SoundCore

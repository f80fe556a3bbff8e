// Decoding sample files into samples and writing samples back as WAV files, through libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/AEnvelope.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/ATamboroException.h"
#include "engine/audio/ASndfileLib.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/ASampleOperation.h"
#include "engine/sound/Sample.h"
#include "storage/AtomicFile.h"

namespace SoundCore {
namespace {

constexpr std::size_t kFlacSuffixLength = 4;
constexpr sf_count_t kReadBlockFrames = 4096;
constexpr int kMaxChannelsKept = 2;
// Loops of one frame or less in the file mean "no loop"; the sample then plays whole.
constexpr std::uint32_t kNoLoopStart = 1;
constexpr const char* kUnknownFailureText = "Failed to load sample. Unknown reason.";

// Closes the sound file on every way out of the loader.
class SoundFileHandle {
 public:
  explicit SoundFileHandle(SNDFILE* handle) : handle_(handle) {}
  ~SoundFileHandle() { Close(); }
  SoundFileHandle(const SoundFileHandle&) = delete;
  SoundFileHandle& operator=(const SoundFileHandle&) = delete;
  SNDFILE* get() const { return handle_; }
  int Close() {
    const int result = handle_ != nullptr ? gSndfileLib->sf_close(handle_) : 0;
    handle_ = nullptr;
    return result;
  }

 private:
  SNDFILE* handle_;
};

struct LoopPoints {
  bool enabled = false;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

LoopPoints ReadLoopPoints(SNDFILE* handle, std::uint32_t frames) {
  LoopPoints loop;
  SF_INSTRUMENT instrument;
  std::memset(&instrument, 0, sizeof instrument);
  if (gSndfileLib->sf_command(handle, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
      instrument.loop_count >= 1) {
    loop.enabled = true;
    loop.start = instrument.loops[0].start;
    loop.end = instrument.loops[0].end;
    if (loop.start == loop.end || std::uint64_t{loop.end} == std::uint64_t{loop.start} + 1) {
      loop.enabled = false;
      loop.start = kNoLoopStart;
      loop.end = frames;
    }
  }
  return loop;
}

// Reads every frame into the two channels (the first two of a file with more); frames the file
// does not deliver stay silent.
void ReadChannels(SNDFILE* handle, int channels, std::uint32_t frames, float* left, float* right) {
  std::vector<float> block(static_cast<std::size_t>(kReadBlockFrames) * channels);
  std::uint32_t offset = 0;
  while (offset < frames) {
    const sf_count_t wanted = std::min<sf_count_t>(kReadBlockFrames, frames - offset);
    const sf_count_t got = gSndfileLib->sf_readf_float(handle, block.data(), wanted);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      left[offset + i] = block[i * channels];
      if (right != nullptr) right[offset + i] = block[i * channels + 1];
    }
    offset += static_cast<std::uint32_t>(got);
  }
}

void ReportOutOfMemory(const std::bad_alloc& error, const ASampleFile& file) {
  const std::string text = std::string(error.what()) + " to load sample " + file.GetDisplayName() + ".";
  ALog::Out(text);
  // The front panel shows engine errors to the user.
  EventQueue::Instance()->PushEvent(EVENT_ERROR, AEnvelope(new AErrorMessage(text)));
}

}  // namespace

std::unique_ptr<Sample> Sample::load(const ASampleFile& file) {
  const std::string name = file.GetFileName();
  if (name.size() >= kFlacSuffixLength) {
    const std::string suffix = name.substr(name.size() - kFlacSuffixLength);
    if (suffix == "flac" || suffix == "FLAC") return nullptr;
  }
  return load_with_sndfile(file);
}

std::unique_ptr<Sample> Sample::load_with_sndfile(const ASampleFile& file) {
  if (SampleDataPtr cached = SampleDataCache::Instance().Find(file)) {
    const std::uint32_t frames = cached->get_frames();
    return std::make_unique<Sample>(frames, file, std::move(cached));
  }

  try {
    const std::string path = file.GetReadablePath();
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SoundFileHandle handle(gSndfileLib->sf_open(path.c_str(), SFM_READ, &info));
    if (handle.get() == nullptr) throw AFileException("Error opening file " + path);

    // A frame count beyond what a sample can address cannot be held in memory either.
    if (info.frames > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    const auto frames = static_cast<std::uint32_t>(std::max<sf_count_t>(info.frames, 0));
    const LoopPoints loop = ReadLoopPoints(handle.get(), frames);

    const bool stereo = info.channels >= kMaxChannelsKept;
    std::unique_ptr<float[]> left(new float[frames]());
    std::unique_ptr<float[]> right(stereo ? new float[frames]() : nullptr);
    ReadChannels(handle.get(), info.channels, frames, left.get(), right.get());
    handle.Close();

    auto data = std::make_shared<ASampleData>(frames, static_cast<std::uint32_t>(info.samplerate), std::move(left),
                                              std::move(right), loop.enabled, loop.start, loop.end);
    return std::make_unique<Sample>(data->get_frames(), file, data);
  } catch (const AFileException&) {
    throw;
  } catch (const std::bad_alloc& error) {
    ReportOutOfMemory(error, file);
    return nullptr;
  } catch (...) {
    ALog::Out(kUnknownFailureText);
    return nullptr;
  }
}

bool Sample::save(ASampleOperation* operation, int samplingBitDepth) {
  file_.SetExtension("wav");
  const float* left = get_data_l();
  if (left == nullptr) return false;
  const float* right = get_data_r();

  std::string path;
  try {
    path = file_.GetFullPath();
  } catch (const ATamboroException& error) {
    ALog::Out(error.what());
    return false;
  }

  const int channels = right != nullptr ? 2 : 1;
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = static_cast<int>(sampleRate_);
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (samplingBitDepth == kSaveBitDepth24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);

  // The old file stays in place until the new one is complete.
  AAtomicFileWrite target(path);
  if (target.GetTempPath().empty()) {
    ALog::Out("Could not save sample " + path + ": " + target.GetError());
    return false;
  }
  SoundFileHandle handle(gSndfileLib->sf_open(target.GetTempPath().c_str(), SFM_WRITE, &info));
  if (handle.get() == nullptr) return false;
  // Edits may push values beyond full scale; they must clip, never wrap round.
  gSndfileLib->sf_command(handle.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  std::unique_ptr<float[]> buffer;
  sf_count_t count = totalFrames_;
  try {
    buffer.reset(new float[static_cast<std::size_t>(totalFrames_) * channels]);
    for (std::uint32_t i = 0; i < totalFrames_; ++i) {
      buffer[static_cast<std::size_t>(i) * channels] = left[i];
      if (right != nullptr) buffer[static_cast<std::size_t>(i) * channels + 1] = right[i];
    }
    if (operation != nullptr) {
      buffer = operation->Process(std::move(buffer), channels, totalFrames_);
      const std::int64_t newCount = operation->GetNewFrameCount();
      if (newCount != ASampleOperation::kUnchangedFrameCount) count = newCount;
    }
  } catch (const std::bad_alloc&) {
    ALog::Out("Could not save sample " + path + ": out of memory.");
    return false;
  } catch (const std::exception& error) {
    // A failed edit writes nothing: the file keeps its old sound.
    ALog::Out("Could not save sample " + path + ": " + error.what());
    return false;
  }
  if (buffer == nullptr || count < 0) return false;

  const sf_count_t written = gSndfileLib->sf_writef_float(handle.get(), buffer.get(), count);
  if (handle.Close() != 0 || written != count) return false;
  if (!target.Commit()) {
    ALog::Out("Could not save sample " + path + ": " + target.GetError());
    return false;
  }
  return true;
}

}  // namespace SoundCore

// Decoding sample files into samples and writing samples back as WAV files, through libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <system_error>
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
// The longest sample: 2^28 frames, about 101 minutes at 44.1 kHz, 1 GiB of floats a channel.
constexpr sf_count_t kMaxSampleFrames = sf_count_t{1} << 28;
constexpr int kMaxSampleMinutesAt44k = 101;
// Compressed files only claim their length: room for this much first, more as audio arrives.
constexpr std::uint32_t kFirstCompressedFrames = 1u << 16;
constexpr sf_count_t kReadBlockFrames = 4096;
constexpr int kMaxChannelsKept = 2;
// Loops of one frame or less in the file mean "no loop"; the sample then plays whole.
constexpr std::uint32_t kNoLoopStart = 1;
constexpr const char* kUnknownFailureText = "Failed to load sample. Unknown reason.";
// Chunks looked through for the one that names the audio's length; real files have a handful.
constexpr int kMostHeaderChunks = 64;

std::atomic<ASampleAlertHook> gSampleAlertHook{nullptr};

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

// The decoded audio: channels of `capacity` frames, of which the first `frames` hold audio.
struct DecodedChannels {
  std::unique_ptr<float[]> left;
  std::unique_ptr<float[]> right;
  std::uint32_t frames = 0;
  std::uint32_t capacity = 0;
  std::uint64_t nonFinite = 0;
};

void Reserve(std::unique_ptr<float[]>& channel, std::uint32_t used, std::uint32_t capacity) {
  std::unique_ptr<float[]> larger(new float[capacity]);
  if (channel != nullptr) std::copy(channel.get(), channel.get() + used, larger.get());
  channel = std::move(larger);
}

// Bytes one sample takes in a file whose audio is stored uncompressed; 0 for compressed audio,
// whose frame count the file only claims.
int StoredBytesPerSample(int format) {
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) return 0;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

std::uint32_t BigEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
         std::uint32_t{bytes[3]};
}

// The frames the header of a WAV (data chunk of uncompressed audio) or AIFF file (COMM chunk)
// promises; 0 for other files and headers this does not know. libsndfile only counts the frames a
// cut file still holds, so a short file is found by comparing the two.
std::uint64_t PromisedFrames(const std::string& path, const SF_INFO& info) {
  const int type = info.format & SF_FORMAT_TYPEMASK;
  const bool wav = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
  if (!wav && type != SF_FORMAT_AIFF) return 0;
  std::ifstream in(path, std::ios::binary);
  unsigned char header[12];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  if (std::memcmp(header, wav ? "RIFF" : "FORM", 4) != 0) return 0;
  for (int chunk = 0; chunk < kMostHeaderChunks; ++chunk) {
    unsigned char id[8];
    if (!in.read(reinterpret_cast<char*>(id), sizeof id)) return 0;
    const std::uint32_t size = wav ? LittleEndian32(id + 4) : BigEndian32(id + 4);
    if (wav && std::memcmp(id, "data", 4) == 0) {
      const int bytesPerSample = StoredBytesPerSample(info.format);
      if (bytesPerSample == 0 || info.channels <= 0) return 0;
      return size / (static_cast<std::uint64_t>(bytesPerSample) * static_cast<std::uint64_t>(info.channels));
    }
    if (!wav && std::memcmp(id, "COMM", 4) == 0) {
      unsigned char comm[6];  // channels (2 bytes), then the frame count
      if (!in.read(reinterpret_cast<char*>(comm), sizeof comm)) return 0;
      return BigEndian32(comm + 2);
    }
    // Chunks are padded to an even length.
    in.seekg(static_cast<std::streamoff>(size) + (size & 1u), std::ios::cur);
    if (!in) return 0;
  }
  return 0;
}

// Room for the first frames: never more than the file can hold, whatever its header claims.
std::uint32_t FirstCapacity(const SF_INFO& info, std::uint32_t claimed, const std::string& path) {
  const int bytesPerSample = StoredBytesPerSample(info.format);
  std::error_code ec;
  const std::uintmax_t fileBytes = std::filesystem::file_size(path, ec);
  if (bytesPerSample == 0 || ec || info.channels <= 0)
    return std::min<std::uint32_t>(claimed, kFirstCompressedFrames);
  const std::uintmax_t fits = fileBytes / (static_cast<std::uintmax_t>(bytesPerSample) * info.channels);
  return static_cast<std::uint32_t>(std::min<std::uintmax_t>(claimed, fits));
}

// Reads up to the claimed frames into the two channels (the first two of a file with more),
// growing them only as the file really delivers audio. Values that are not finite numbers
// become silence: one would turn the mix and every effect after it into NaN.
DecodedChannels ReadChannels(SNDFILE* handle, int channels, bool stereo, std::uint32_t claimed,
                             std::uint32_t firstCapacity) {
  DecodedChannels out;
  out.capacity = firstCapacity;
  Reserve(out.left, 0, out.capacity);
  if (stereo) Reserve(out.right, 0, out.capacity);
  std::vector<float> block(static_cast<std::size_t>(kReadBlockFrames) * channels);
  auto finite = [&out](float v) {
    if (std::isfinite(v)) return v;
    ++out.nonFinite;
    return 0.0f;
  };
  while (out.frames < claimed) {
    if (out.frames == out.capacity) {
      const auto doubled = std::max<std::uint64_t>(std::uint64_t{out.capacity} * 2, kReadBlockFrames);
      const auto capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(claimed, doubled));
      Reserve(out.left, out.frames, capacity);
      if (stereo) Reserve(out.right, out.frames, capacity);
      out.capacity = capacity;
    }
    const sf_count_t wanted = std::min<sf_count_t>(kReadBlockFrames, out.capacity - out.frames);
    const sf_count_t got = gSndfileLib->sf_readf_float(handle, block.data(), wanted);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      out.left[out.frames + i] = finite(block[i * channels]);
      if (stereo) out.right[out.frames + i] = finite(block[i * channels + 1]);
    }
    out.frames += static_cast<std::uint32_t>(got);
  }
  return out;
}

// A failure the user should see: on standard output and as engine error event 9, which the
// front panel shows.
void ReportLoadFailure(const std::string& text) {
  ALog::Out(text);
  EventQueue::Instance()->PushEvent(EVENT_ERROR, AEnvelope(new AErrorMessage(text)));
}

void ReportOutOfMemory(const std::bad_alloc& error, const ASampleFile& file) {
  ReportLoadFailure(std::string(error.what()) + " to load sample " + file.GetDisplayName() + ".");
}

// The user hears of a damaged file on the LCD (once the firmware installed the hook) and the log
// keeps it on one line.
void TellUser(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  ALog::Err(line);
  const ASampleAlertHook hook = gSampleAlertHook.load();
  if (hook == nullptr) return;
  try {
    hook(text);
  } catch (...) {
    ALog::Err("The alert about the damaged sample could not be shown.");
  }
}

// A file that is there but cannot be played: the user is told what is wrong with it, in the words
// the other documents' alerts use, and the callers hear of it as a file error.
[[noreturn]] void RefuseDamagedFile(const ASampleFile& file, const std::string& whatIsWrong,
                                    const std::string& logDetail) {
  TellUser("The sample " + file.GetBaseName() + " could not be loaded.\n" + file.GetFileName() + whatIsWrong);
  throw ADamagedSampleException(logDetail);
}

// The open failed: a missing file is the caller's to tell; one that is there is damaged.
[[noreturn]] void RefuseUnopenedFile(const ASampleFile& file, const std::string& path) {
  const std::string detail = "Error opening file " + path + ": " + gSndfileLib->sf_strerror(nullptr);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw AFileException(detail);
  const bool empty = std::filesystem::file_size(path, ec) == 0 && !ec;
  RefuseDamagedFile(file, empty ? " is empty." : " is damaged and cannot be read.", detail);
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
    if (handle.get() == nullptr) RefuseUnopenedFile(file, path);

    // libsndfile tells the format by the content, whatever the name says.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
      ALog::Err("The sample " + file.GetDisplayName() + " is a FLAC file; FLAC files cannot be used as samples.");
      return nullptr;
    }
    if (info.frames > kMaxSampleFrames) {
      ReportLoadFailure("The sample " + file.GetDisplayName() + " is too long to load: " + std::to_string(info.frames) +
                        " frames, more than the " + std::to_string(kMaxSampleFrames) + " frames (" +
                        std::to_string(kMaxSampleMinutesAt44k) + " minutes at 44.1 kHz) a sample may have.");
      return nullptr;
    }
    const auto claimed = static_cast<std::uint32_t>(std::max<sf_count_t>(info.frames, 0));
    const LoopPoints loop = ReadLoopPoints(handle.get(), claimed);

    const bool stereo = info.channels >= kMaxChannelsKept;
    DecodedChannels audio =
        ReadChannels(handle.get(), info.channels, stereo, claimed, FirstCapacity(info, claimed, path));
    handle.Close();
    const std::uint64_t promised = std::max<std::uint64_t>(PromisedFrames(path, info), claimed);
    if (audio.frames == 0 && promised > 0)
      RefuseDamagedFile(
          file, " holds no audio, though its header promises " + std::to_string(promised) + " frames.",
          "No audio in " + path);
    if (audio.frames < promised)
      TellUser("The sample " + file.GetBaseName() + " was loaded in part.\n" + file.GetFileName() +
               " is damaged: it holds " + std::to_string(audio.frames) + " of the " +
               std::to_string(promised) + " frames its header promises. Saving the sample keeps only these.");
    if (audio.nonFinite > 0)
      ALog::Err("The sample " + file.GetDisplayName() + " holds " + std::to_string(audio.nonFinite) +
                " values that are not numbers (NaN or infinite); they play as silence.");
    const std::uint32_t frames = audio.frames;
    std::unique_ptr<float[]> left = std::move(audio.left);
    std::unique_ptr<float[]> right = std::move(audio.right);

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

void SetSampleAlertHook(ASampleAlertHook hook) { gSampleAlertHook.store(hook); }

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

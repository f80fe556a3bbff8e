// SysEx collection and the MMC commands the device obeys.
#include "core/ASysExAssembler.h"

#include <array>

#include "core/ATamboroException.h"

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;
constexpr std::uint8_t kUniversalRealTime = 0x7F;
constexpr std::uint8_t kMmcCommand = 0x06;
constexpr std::uint8_t kLastCommand = 0x44;
constexpr std::uint8_t kLocate = 0x44;
constexpr std::uint8_t kLocateByteCount = 0x06;
constexpr std::uint8_t kLocateTarget = 0x01;
// The bytes DecodeMmc looks at: up to the locate target's sub-frames.
constexpr std::size_t kDecodedBytes = 12;

std::uint8_t ByteOf(std::uint32_t word, int index) { return static_cast<std::uint8_t>(word >> (8 * index)); }

}  // namespace

ASysExAssembler::ASysExAssembler() {
  decoded_.type = kEventNone;
  words_.reserve(kMaxWords);
  times_.reserve(kMaxWords);
  Reset();
}

void ASysExAssembler::Reset() {
  words_.clear();
  times_.clear();
  inProgress_ = false;
  complete_ = false;
  recognised_ = false;
  tooLong_ = false;
}

bool ASysExAssembler::Begin(const PmEvent& event) {
  if (ByteOf(event.message, 0) != kSysExStart) return false;
  if (inProgress_) throw ASysExException(kStartedTooEarlyText);
  Reset();
  inProgress_ = true;
  startTime_ = event.timestamp;
  return true;
}

bool ASysExAssembler::Append(const PmEvent& event) {
  if (words_.size() < kMaxWords) {
    words_.push_back(event.message);
    times_.push_back(event.timestamp);
  } else {
    tooLong_ = true;
  }
  for (int i = 0; i < 4; ++i) {
    if (ByteOf(event.message, i) != kSysExEnd) continue;
    inProgress_ = false;
    complete_ = true;
    endTime_ = event.timestamp;
    recognised_ = !tooLong_ && DecodeCollected();
    break;
  }
  return true;
}

bool ASysExAssembler::DecodeCollected() {
  std::array<std::uint8_t, kDecodedBytes> bytes{};
  std::size_t count = 0;
  for (std::size_t w = 0; w < words_.size() && count < bytes.size(); ++w)
    for (int i = 0; i < 4 && count < bytes.size(); ++i) bytes[count++] = ByteOf(words_[w], i);
  return DecodeMmc(bytes.data(), count, decoded_);
}

bool ASysExAssembler::DecodeMmc(const std::uint8_t* bytes, std::size_t count, AFirmwareEvent& out) {
  const auto byteIs = [&](std::size_t index, std::uint8_t value) {
    return index < count && bytes[index] == value;
  };
  // The device id (byte 2) is not looked at: every device, "all devices" included, is obeyed.
  if (!byteIs(1, kUniversalRealTime) || !byteIs(3, kMmcCommand) || count < 5) return false;
  const std::uint8_t command = bytes[4];
  if (command == 0 || command > kLastCommand) return false;
  std::uint32_t type;
  switch (command) {
    case 0x01:  // Stop
    case 0x09:  // Pause
      type = kEventStop;
      break;
    case 0x02:  // Play
    case 0x03:  // Deferred Play
      type = kEventPlay;
      break;
    case 0x04:  // Fast Forward
      type = kEventForwardOneBeat;
      break;
    case 0x05:  // Rewind
      type = kEventBackOneBeat;
      break;
    case 0x06:  // Record Strobe
      type = kEventMmcRecordStrobe;
      break;
    case 0x07:  // Record Exit
      type = kEventMmcRecordExit;
      break;
    case kLocate:
      // Only a locate to the start of an hour (whatever the hour and its frame-rate bits).
      if (!byteIs(5, kLocateByteCount) || !byteIs(6, kLocateTarget) || count < 8 || !byteIs(8, 0) ||
          !byteIs(9, 0) || !byteIs(10, 0) || !byteIs(11, 0))
        return false;
      type = kEventBackToStart;
      break;
    default:
      return false;
  }
  out = AFirmwareEvent{type, 0, 0, 0, 0};
  return true;
}

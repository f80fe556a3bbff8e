// Collects one MIDI input stream's System Exclusive message from its 0xF0 to its 0xF7 and decodes
// the MIDI Machine Control commands the device obeys into transport events.
//
// Design note
// - PortMidi delivers a SysEx message as events of four message bytes each, the first byte in the
//   lowest bits. The assembler keeps those words and their time stamps. A message ends with the
//   word that holds 0xF7 in any of its four bytes.
// - A message is at most kMaxBytes long: the storage is reserved when the assembler is made, so
//   collecting never allocates (the MIDI input feeds it on the 1 ms timer thread). Words beyond
//   the limit are dropped; the message then still runs to its 0xF7 but is never decoded, and
//   IsTooLong tells the MIDI input to say so.
// - Used on one thread only (the timer thread, through the MIDI input); no locking.
#pragma once

#include <portmidi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/AFirmwareEvent.h"

class ASysExAssembler {
 public:
  static constexpr std::size_t kMaxBytes = 64 * 1024;
  static constexpr std::size_t kMaxWords = kMaxBytes / 4;
  static constexpr const char* kStartedTooEarlyText =
      "New System Exclusive message started before current message completed.";

  ASysExAssembler();

  // Empties the message; the times and the last decoded event stay.
  void Reset();
  // For a 0xF0 event: a message starts (its word is added by the Append that follows); true.
  // For any other event: false, nothing changes. ASysExException when a message is in progress.
  bool Begin(const PmEvent& event);
  // Adds the word (unless the message is already too long); a word holding 0xF7 completes the
  // message and decodes it. True.
  bool Append(const PmEvent& event);

  bool IsInProgress() const { return inProgress_; }
  bool IsComplete() const { return complete_; }
  bool IsRecognised() const { return recognised_; }
  // The message outgrew kMaxBytes; its words beyond the limit were dropped.
  bool IsTooLong() const { return tooLong_; }
  const AFirmwareEvent& GetDecodedEvent() const { return decoded_; }
  PmTimestamp GetStartTime() const { return startTime_; }
  PmTimestamp GetEndTime() const { return endTime_; }
  std::size_t GetWordCount() const { return words_.size(); }

  // An MMC command to a transport event {type, 0, 0, 0, 0}; false when the bytes are none the
  // device obeys (out is then unchanged).
  static bool DecodeMmc(const std::uint8_t* bytes, std::size_t count, AFirmwareEvent& out);

 private:
  bool DecodeCollected();

  bool inProgress_ = false;
  bool complete_ = false;
  bool recognised_ = false;
  bool tooLong_ = false;
  PmTimestamp startTime_ = 0;
  PmTimestamp endTime_ = 0;
  AFirmwareEvent decoded_;
  std::vector<std::uint32_t> words_;
  std::vector<PmTimestamp> times_;
};

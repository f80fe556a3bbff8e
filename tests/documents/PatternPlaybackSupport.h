// What the pattern playback tests share: a kit of constant pads, one-bar patterns, the notes a
// pattern queued for the engine, and a MIDI output that records what external tracks send.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "KitTestSupport.h"
#include "documents/APattern.h"
#include "documents/APatternMidi.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/CycleTestSupport.h"

namespace PlaybackTesting {

// A kit whose pads of the numbers each play a constant sound.
inline KitTesting::KitHolder PadKit(std::initializer_list<int> notes) {
  KitTesting::KitHolder kit = KitTesting::EmptyKit();
  for (int note : notes) EXPECT_TRUE(kit->SetInstrumentForNote(CycleTest::ConstantInstrument(), note));
  return kit;
}

// The loop of a pattern MakeOneBar made: one bar of 4/4 at 96 ticks per quarter.
inline constexpr int kLoop = 384;

// A pattern of one bar of 4/4 at 96 ticks per quarter, every track unquantized (step 6).
inline void MakeOneBar(APattern& pattern) {
  for (int i = 0; i < APattern::kTrackCount; ++i) {
    pattern.SetTrackQuantization(i, 0, false);
    pattern.SetTrackBarLength(i, 1, false);
  }
}

// The pattern's ticks [from, to) played step by step, as the transport plays them, with the
// schedule starting at `from`.
inline void PlayTicks(APattern& pattern, int from, int to) {
  for (int position = from; position < to;) {
    int range = to - position;
    pattern.Tick(position, range, position, false);
    ASSERT_GT(range, 0);
    position += range;
  }
}

// Takes every note the engine was given, as (track, position) in position order.
inline std::vector<std::pair<int, int>> TakeQueuedNotes(SoundCore::AudioEngineState* state) {
  std::vector<std::pair<int, int>> notes;
  while (!state->noteQueue.empty()) {
    notes.emplace_back(state->noteQueue.top()->get_track(),
                       static_cast<int>(state->noteQueue.top()->get_position()));
    state->noteQueue.pop();
  }
  return notes;
}

// What the patterns send to the MIDI output.
class RecordingMidi : public PatternMidi::AOutput {
 public:
  using Message = std::tuple<char, int, int, int, int>;  // kind, a, b, c, time
  int Now() override { return 1000; }
  void ScheduleNoteOn(int note, int velocity, int channel, int time) override {
    messages.emplace_back('n', note, velocity, channel, time);
  }
  void ScheduleNoteOff(int note, int velocity, int channel, int time) override {
    messages.emplace_back('o', note, velocity, channel, time);
  }
  void FlushScheduled(int lookAhead) override { flushes.push_back(lookAhead); }
  void SendToAll(int status, int data1, int data2, int time) override {
    messages.emplace_back('s', status, data1, data2, time);
  }
  void AllNotesOff() override { ++allNotesOff; }
  std::vector<Message> messages;
  std::vector<int> flushes;
  int allNotesOff = 0;
};

// A RecordingMidi that is the patterns' MIDI output for its lifetime, at 120 BPM (5 ms per tick
// at 96 ticks per beat).
class ScopedRecordingMidi : public RecordingMidi {
 public:
  ScopedRecordingMidi() {
    Core::SetBpm(120.0f);
    PatternMidi::SetOutput(this);
  }
  ~ScopedRecordingMidi() override { PatternMidi::SetOutput(nullptr); }
  ScopedRecordingMidi(const ScopedRecordingMidi&) = delete;
  ScopedRecordingMidi& operator=(const ScopedRecordingMidi&) = delete;
};

}  // namespace PlaybackTesting

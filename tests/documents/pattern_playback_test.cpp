// Patterns and songs played through the transport and the engine: notes queued at their ticks,
// external tracks' MIDI, the step that waits for a quarter note, a song played once through,
// and recording while the pattern plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "KitTestSupport.h"
#include "PatternPlaybackSupport.h"
#include "TransportTestSupport.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/ADrumkit.h"
#include "documents/APattern.h"
#include "documents/APatternMidi.h"
#include "documents/ASong.h"
#include "engine/audio/CycleTestSupport.h"
#include "engine/sound/EngineSampleRate.h"
#include "storage/AHardwareFileManager.h"

namespace {

using KitTesting::KitHolder;
using PlaybackTesting::MakeOneBar;
using PlaybackTesting::PadKit;
using PlaybackTesting::RecordingMidi;
using PlaybackTesting::TakeQueuedNotes;
using TransportTesting::PostedCount;
using TransportTesting::TransportRig;

// Five pad-36 notes go on track 2 at ticks 0, 5, 24, 100 and 383, plus one note of pad 38 at tick
// 50. The test plays one bar and expects the queue to hold exactly the five pad-36 notes, in tick
// order, each shifted by the schedule tick read after Play.
TEST(PatternPlayback, AKitTracksNotesAreQueuedAtTheirTicks) {
  TransportRig rig;
  APattern pattern;
  MakeOneBar(pattern);
  KitHolder kit = PadKit({36, 38});
  pattern.SetTrackKit(2, kit.get());
  const std::vector<int> ticks = {0, 5, 24, 100, 383};
  for (int tick : ticks) pattern.AddTrackNote(2, ANoteEvent(36, 1.0f, tick, -1, 0, 10));
  pattern.AddTrackNote(2, ANoteEvent(38, 1.0f, 50, -1, 0, 10));
  // Muting pad 38 must keep its note at tick 50 out of the queue, while the same track's pad-36
  // notes still play.
  pattern.TogglePadMute(2, 38);
  ASSERT_EQ(pattern.GetStepTicks(), 6);
  // 384 ticks is four quarters of 96 ticks, the bar the loops below drive through.
  ASSERT_EQ(pattern.GetLengthTicks(true), 384);

  rig.transport->SetMedia(&pattern);
  rig.transport->Play(false);
  ASSERT_TRUE(rig.transport->IsPlaying());
  // Drains whatever Play queued, so that only the notes of the bar that follows are compared.
  TakeQueuedNotes(rig.state);
  // The bar starts at this schedule tick, so a note at tick t is expected at start + t; a note at
  // 100, for example, is expected at start + 100.
  const int start = rig.transport->GetScheduleTick();
  for (int beat = 0; beat < 4; ++beat) {
    // Each beat first moves the clock to beat × 96 (0, 96, 192, 288), then feeds that beat's 96
    // engine ticks, numbered 0 to 95.
    rig.clock->SetTickPosition(beat * 96);
    for (int tick = 0; tick < 96; ++tick) rig.transport->OnEngineTick(tick);
  }
  std::vector<std::pair<int, int>> expected;
  for (int tick : ticks) expected.emplace_back(2, start + tick);
  EXPECT_EQ(TakeQueuedNotes(rig.state), expected) << "each note once, at its tick; the muted pad not at all";
  // After the whole bar the schedule has moved on by exactly its length of 384 ticks.
  EXPECT_EQ(rig.transport->GetScheduleTick(), start + 384);
  // The transport holds a pointer to the local pattern, so playback stops and the media is cleared
  // before the pattern goes out of scope.
  rig.transport->Stop(false);
  rig.transport->SetMedia(nullptr);
}

// Loads the factory Analog Beat pattern and checks track 0's stored note ticks against the
// expected groove. It then checks that one played bar queues those notes at the same offsets, and
// that each tick converts to its frame within one frame.
TEST(PatternPlayback, AFactoryPatternPlaysItsNotesOnTheirFrames) {
  TransportRig rig;
  APattern pattern(AHardwareFile("patterns\\Analog Beat.qdpt", AHardwareFileManager::Instance()->GetFactoryFilesystem()));
  ASSERT_TRUE(pattern.EnsureLoaded());
  EXPECT_FALSE(pattern.IsWritable()) << "factory patterns are saved as copies";
  // Loads the pattern's kits, so that track 0 can hand back its kit.
  pattern.PreloadKits();
  KitHolder kit(pattern.GetTrackKit(0));
  ASSERT_TRUE(kit) << "the Analog Kit";
  EXPECT_EQ(pattern.GetTrackKitName(0), "Analog Kit");
  std::vector<int> ticks;
  for (auto n = pattern.GetTrack(0).NotesBegin(); n != pattern.GetTrack(0).NotesEnd(); ++n)
    ticks.push_back(n->GetStart());
  std::vector<int> groove = {0, 240, 96, 288, 336};  // kicks, snares, open hat
  for (int hat = 0; hat < 384; hat += 48) groove.push_back(hat);
  // Eight hats land every 48 ticks from 0 to 336, and each of the other five ticks is also a
  // multiple of 48. The sorted list therefore holds 13 ticks, with two entries at each of 0, 96,
  // 240, 288 and 336, in the order the notes are stored.
  std::sort(groove.begin(), groove.end());
  EXPECT_EQ(ticks, groove);

  rig.transport->SetMedia(&pattern);
  rig.transport->Play(false);
  TakeQueuedNotes(rig.state);
  const int start = rig.transport->GetScheduleTick();
  for (int beat = 0; beat < 4; ++beat) {
    rig.clock->SetTickPosition(beat * 96);
    for (int tick = 0; tick < 96; ++tick) rig.transport->OnEngineTick(tick);
  }
  std::vector<int> queued;
  // Each queued position is made relative to the start of the bar, so it compares directly with
  // the stored note ticks.
  for (const auto& [track, position] : TakeQueuedNotes(rig.state)) queued.push_back(position - start);
  EXPECT_EQ(queued, ticks);
  // 96 BPM at 96 ticks per quarter note: a tick lasts rate x 60 / 9216 frames.
  const double framesPerTick = static_cast<double>(SoundCore::GetEngineSampleRate()) * 60.0 / (96.0 * 96.0);
  // Worked example: at a rate of 48000, a tick is 48000 × 60 / 9216 = 312.5 frames, so tick 96
  // must land within one frame of 30000.
  for (int tick : ticks) EXPECT_NEAR(pattern.TicksToFrames(static_cast<float>(tick)), tick * framesPerTick, 1.0) << tick;
  rig.transport->Stop(false);
  rig.transport->SetMedia(nullptr);
}

// A note that outlasts its pad's sample plays the sample again until the note ends (the sampler
// repeats a note's layers for its length): a factory groove would put a second, off-grid hit after
// each short hat.
TEST(PatternPlayback, NoFactoryHitOutlastsItsPadsSound) {
  TransportRig rig;
  const AFilesystem factory = AHardwareFileManager::Instance()->GetFactoryFilesystem();
  // Both factory grooves are checked against their own track-0 kits.
  for (const char* path : {"patterns\\Analog Beat.qdpt", "patterns\\Electro Beat.qdpt"}) {
    APattern pattern{AHardwareFile(path, factory)};
    ASSERT_TRUE(pattern.EnsureLoaded()) << path;
    pattern.PreloadKits();
    KitHolder kit(pattern.GetTrackKit(0));
    ASSERT_TRUE(kit) << path;
    // Seconds per tick at the pattern's own tempo: at 120 BPM and 96 ticks per quarter, 60 / 11520
    // ≈ 5.2 ms.
    const double secondsPerTick = 60.0 / (pattern.GetTempo() * pattern.GetTicksPerQuarter());
    for (auto n = pattern.GetTrack(0).NotesBegin(); n != pattern.GetTrack(0).NotesEnd(); ++n) {
      const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(n->number, false);
      ASSERT_TRUE(instrument) << path << " pad " << n->number;
      // Picks the first layer that answers the note's volume; when no layer answers, the walk
      // stops on the last layer.
      int layer = 0;
      while (instrument->has_layer(layer + 1) && !instrument->get_layer(layer)->answers_velocity(n->volume)) ++layer;
      const SoundCore::SamplePtr& sample = instrument->get_layer(layer)->get_sample();
      ASSERT_TRUE(sample) << path << " pad " << n->number;
      const double soundSeconds = static_cast<double>(sample->get_frames()) / sample->get_sample_rate();
      // The note's length in seconds must not exceed its sample's length in seconds, otherwise the
      // sampler would repeat the sample.
      EXPECT_LE(n->duration * secondsPerTick, soundSeconds)
          << path << ": the note of pad " << n->number << " at tick " << n->GetStart();
    }
  }
}

TEST(PatternPlayback, ExternalTracksScheduleMidiOnTheirChannel) {
  TransportRig rig;
  Core::SetBpm(120.0f);  // 5 ms per tick at 96 ticks per beat
  RecordingMidi midi;
  // MIDI from the pattern goes to the recorder until the output is reset to null at the end of the
  // test.
  PatternMidi::SetOutput(&midi);
  APattern pattern;
  MakeOneBar(pattern);
  // Track 8's level of 100 scales its note's volume: 0.5 × 100 gives the velocity of 50 expected
  // below.
  pattern.SetTrackLevel(8, 100, false);
  pattern.AddTrackNote(8, ANoteEvent(60, 0.5f, 12, -1, 0, 30));
  // At level 127, track 9's note at full volume goes out with velocity 127.
  pattern.SetTrackLevel(9, 127, false);
  pattern.AddTrackNote(9, ANoteEvent(62, 1.0f, 0, -1, 0, 6));
  // The pitch bend at tick 0 is full up (1.0, sent as 0x7F 0x7F); the one at tick 60 is 0.5, sent
  // as the centre value 0x00 0x40.
  pattern.AddTrackControlEvent(8, APatternControlEvent(APatternControlEvent::kPitchBend, 1.0f, 0));
  pattern.AddTrackControlEvent(8, APatternControlEvent(APatternControlEvent::kPitchBend, 0.5f, 60));
  // A modulation of 0.5 goes out on controller 1 as 63, that is 0.5 × 127 truncated.
  pattern.AddTrackControlEvent(9, APatternControlEvent(APatternControlEvent::kModulation, 0.5f, 2));

  // Tick shrinks range to the step it played, so the loop walks the beat step by step. The
  // assertion stops the loop from spinning forever if a call returns a range of 0.
  for (int position = 0; position < 96;) {
    int range = 96;
    pattern.Tick(position, range, 0, false);
    ASSERT_GT(range, 0);
    position += range;
  }
  // Each note-off lies its duration × 5 ms after its note-on: 6 ticks give 1000 + 30 = 1030, and
  // 30 ticks give 1000 + 150 = 1150.
  const std::vector<RecordingMidi::Message> expected = {
      {'n', 62, 127, 9, 1000},       {'o', 62, 64, 9, 1030},         // track 9's note at 0
      {'s', 0xE8, 0x7F, 0x7F, 1000},                                 // full bend up on channel 9 (index 8)
      {'s', 0xB9, 1, 63, 1010},                                      // modulation: controller 1
      {'n', 60, 50, 8, 1000},        {'o', 60, 64, 8, 1150},         // volume 0.5 x level 100
      {'s', 0xE8, 0x00, 0x40, 1000},                                 // centre
  };
  EXPECT_EQ(midi.messages, expected);
  // 96 ticks in steps of 6 make 16 Tick calls, each flushing once.
  EXPECT_EQ(midi.flushes.size(), 16u);
  // The first flush lies 6 ticks × 5 ms = 30 ahead.
  EXPECT_EQ(midi.flushes.front(), 30) << "a step of 6 ticks ahead";
  pattern.AllNotesOff();
  EXPECT_EQ(midi.allNotesOff, 1);
  PatternMidi::SetOutput(nullptr);
}

// A grid change made while the transport plays only takes effect on a quarter-note boundary; once
// stopped, a change applies at once.
TEST(PatternPlayback, AStepChangeWhilePlayingWaitsForAQuarterNote) {
  TransportRig rig;
  APattern pattern;
  MakeOneBar(pattern);
  rig.transport->SetMedia(&pattern);
  rig.transport->Play(false);
  ASSERT_EQ(pattern.GetStepTicks(), 6);
  // Code 2 gives a step of 48 ticks, but while playing the change is only marked pending and the
  // step stays 6.
  pattern.SetTrackQuantization(0, 2, false);
  EXPECT_EQ(pattern.GetStepTicks(), 6);
  EXPECT_TRUE(pattern.IsStepChangePending());
  int range = 96;
  // Tick 42 is not a multiple of 96, so the old step of 6 still holds and cuts the range to 6.
  pattern.Tick(42, range, 0, false);
  EXPECT_EQ(pattern.GetStepTicks(), 6) << "not a quarter-note boundary";
  EXPECT_EQ(range, 6);
  // Tick 96 is a quarter-note boundary: the pending step of 48 applies and the range follows it.
  pattern.Tick(96, range, 0, false);
  EXPECT_EQ(pattern.GetStepTicks(), 48);
  EXPECT_EQ(range, 48);
  rig.transport->Stop(false);
  rig.transport->SetMedia(nullptr);
  // With playback stopped, code 4 sets the step to 24 immediately, with nothing left pending.
  pattern.SetTrackQuantization(0, 4, false);
  EXPECT_EQ(pattern.GetStepTicks(), 24) << "stopped: at once";
}

// Message ids in the order they were heard.
class MessageLog : public AListener {
 public:
  // Listens for each given id until destruction, when the log removes itself from every id.
  explicit MessageLog(std::initializer_list<int> ids) : ids_(ids) {
    for (int id : ids_) ANotificationCenter::AddListener(id, this);
  }
  ~MessageLog() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  // The mutex guards heard because notifications may arrive on a thread other than the test's, the
  // same thread that later calls Heard.
  void HandleMessage(const ANotification& notification) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    heard.push_back(notification.messageId);
  }
  // Returns a copy taken under the lock, so the caller reads a snapshot the handler can no longer
  // change.
  std::vector<int> Heard() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return heard;
  }

 private:
  std::vector<int> ids_;
  std::mutex mutex_;
  std::vector<int> heard;
};

// Builds a one-bar base pattern whose track 0 is the given number of bars long, with the given
// tempo and a file named after name under patterns\.
APattern BarsPattern(int bars, float tempo, const char* name) {
  APattern pattern;
  MakeOneBar(pattern);
  pattern.SetTrackBarLength(0, bars, false);
  pattern.SetTempo(tempo, false);
  pattern.SetFile(AHardwareFile(std::string("patterns\\") + name, AFilesystem("id", "Card", "")), false);
  return pattern;
}

// The entries A (repeated) and B before the trailing entry.
void AddEntries(ASong& song, const APattern& first, int repeats, const APattern& second) {
  ASong::APatternEntry a;
  a.SetPattern(first);
  a.RepeatCount = repeats;
  ASong::APatternEntry b;
  b.SetPattern(second);
  // Inserts are made relative to the current entry. The song test below expects A at index 0 and B
  // at index 1, with the trailing empty entry third.
  song.EnsureTrailingEmptyEntry();
  song.GoToLastEntry();
  song.InsertEntry(0, a);
  song.StepCurrentEntry(1);
  song.InsertEntry(0, b);
}

TEST(SongPlayback, ASongPlaysItsEntriesOnceAndPostsOneStop) {
  TransportRig rig;
  ASong song;
  AddEntries(song, BarsPattern(1, 120.0f, "A"), 2, BarsPattern(1, 150.0f, "B"));
  song.GoToFirstEntry();
  ASSERT_EQ(song.GetEntries().size(), 3u);
  // A plays twice and B once, each one bar long: 3 × 384 ticks.
  ASSERT_EQ(song.GetLengthTicks(true), 3 * 384);
  rig.transport->SetMedia(&song);
  rig.transport->Play(false);  // on this thread, the first entry's timing is published
  // The log is created after Play, so the timing that Play published is not counted.
  MessageLog log({kMessageTempo, kMessageBeatsPerBar, kMessageBeatUnit});
  // Holds each (entry index, pass counter) pair seen, starting from A's first pass.
  std::vector<std::pair<int, int>> passes = {{0, 1}};
  float tempoOfB = 0.0f;
  ASSERT_TRUE(rig.BlocksUntil(
      [&] {
        // Every change of entry or pass is appended, so the sequence of passes can be compared at
        // the end.
        const std::pair<int, int> now{song.GetCurrentEntryIndex(), song.GetCurrentEntry()->passCounter};
        if (now != passes.back()) passes.push_back(now);
        // The engine's BPM is sampled while B is current, to show that B's tempo reached the
        // engine.
        if (now.first == 1) tempoOfB = rig.engine->getBPM();
        return PostedCount(kEventStop) > 0;
      },
      4000));
  // After B the song comes back to the first entry on its first pass, and playback stops there.
  EXPECT_EQ(passes, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {0, 1}})) << "A, A, B, back to A";
  EXPECT_FLOAT_EQ(tempoOfB, 150.0f) << "B's tempo reached the engine while it played";
  EXPECT_TRUE(song.IsAtEnd());
  // Fifty more blocks must not post a second stop.
  for (int i = 0; i < 50; ++i) rig.Block();
  EXPECT_EQ(PostedCount(kEventStop), 1);
  // Tempo and signature changes made while entries switched are held back for the song's publish
  // step instead of being broadcast.
  EXPECT_TRUE(log.Heard().empty()) << "nothing was broadcast on the audio thread";
  ASSERT_TRUE(song.IsEntryPublishPending());
  song.PublishPendingEntry();
  // Publishing on this thread sends tempo, beats per bar and beat unit, in that order.
  EXPECT_EQ(log.Heard(), (std::vector<int>{kMessageTempo, kMessageBeatsPerBar, kMessageBeatUnit}));
  rig.transport->Stop(false);
  rig.transport->SetMedia(nullptr);
}

TEST(SongPlayback, ThePositionCountsTheEntriesAndPassesBefore) {
  TransportRig rig;
  ASong song;
  AddEntries(song, BarsPattern(2, 120.0f, "A"), 2, BarsPattern(1, 120.0f, "B"));
  song.SetCurrentEntryIndex(1);
  ASSERT_EQ(song.GetCurrentEntryIndex(), 1);
  rig.clock->SetTickPosition(96);
  // B is current; before it come two passes of A at 2 bars each, that is 2 × 768 ticks. Adding the
  // clock's 96 gives 1632.
  EXPECT_EQ(song.GetPositionTicks(), 2 * 768 + 96);
  EXPECT_EQ(song.GetSegmentLengthTicks(true), 384);
  // Offsets are counted from the current entry, B: +1 is the trailing entry, which stays, and −1
  // is A, which goes.
  EXPECT_FALSE(song.RemoveEntry(1)) << "never the trailing entry";
  EXPECT_TRUE(song.RemoveEntry(-1));
  EXPECT_EQ(song.GetEntries().size(), 2u);
}

TEST(PatternPlayback, RecordingWhileThePatternPlaysLosesAndDoublesNothing) {
  TransportRig rig;
  APattern pattern;
  MakeOneBar(pattern);
  KitHolder kit = PadKit({36, 38, 40});
  pattern.SetTrackKit(0, kit.get());
  pattern.SetTrackKit(1, kit.get());
  constexpr int kSteady = 8;
  // Track 1 holds eight steady notes of pad 38, at ticks 3, 43, … up to 283, that no edit touches.
  for (int i = 0; i < kSteady; ++i) pattern.AddTrackNote(1, ANoteEvent(38, 1.0f, 40 * i + 3, -1, 0, 10));
  constexpr int kLoops = 300;
  std::atomic<bool> playing{true};
  int steadyQueued = 0;
  // The audio thread plays 300 loops of 384 ticks in Tick-sized ranges and counts the track-1
  // notes queued in each loop, while this thread keeps editing track 0.
  std::thread audio([&] {
    int schedule = 0;
    for (int loop = 0; loop < kLoops; ++loop) {
      for (int position = 0; position < 384;) {
        int range = 96;
        pattern.Tick(position, range, schedule, true);
        position += range;
        schedule += range;
      }
      // The queue is drained after every loop, so each loop's notes are counted once.
      for (const auto& [track, position] : TakeQueuedNotes(rig.state)) {
        if (track == 1) ++steadyQueued;
      }
    }
    // The atomic flag tells the editing loop that the audio thread has finished.
    playing = false;
  });
  int edits = 0;
  while (playing.load()) {
    // Because 37 and 384 share no factor, successive edits visit every tick of the bar.
    const int tick = (edits * 37) % 384;
    // A recorded note-on followed by its note-off 20 ticks later, both sent through the record
    // path.
    pattern.ApplyRecordNoteCommand(0, std::make_shared<ANoteEvent>(36, 1.0f, tick, tick, 0, -1));
    pattern.ApplyRecordNoteCommand(0, std::make_shared<ANoteEvent>(36, 0.0f, tick + 20, tick + 20, 0, -1));
    pattern.AddTrackNote(0, ANoteEvent(40, 0.8f, tick, -1, 0, 5));
    // Every seventh edit changes track 0's grid to a code from 0 to 8, so step changes race with
    // playback.
    if (edits % 7 == 0) pattern.SetTrackQuantization(0, edits % 9, false);
    if (edits % 11 == 0) pattern.RecordTrackNote(0, 40, tick, tick + 50);
    // Every fiftieth edit clears track 0.
    if (edits % 50 == 0) pattern.ClearTrackNotes(0);
    ++edits;
  }
  audio.join();
  // Every one of the 300 loops must queue all 8 steady notes: 300 × 8 = 2400.
  EXPECT_EQ(steadyQueued, kLoops * kSteady) << "after " << edits << " edits";
  EXPECT_GT(edits, 0);
}

}  // namespace

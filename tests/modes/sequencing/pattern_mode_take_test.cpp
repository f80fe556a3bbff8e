// A take recorded in Pattern mode end to end: the firmware on the factory content, driven only by
// firmware events, while the test runs the engine's blocks itself on the fake driver so that every
// pad lands at a known tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/AKeyCodes.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "documents/ADrumkit.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/FakeDriver.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Preferences.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/APatternScreen.h"
#include "lcd/screens/ASaveLocationMixin.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASequencingModes.h"
#include "support/TestSupport.h"
#include "FactoryFirmwareTest.h"

namespace {

using SequencingTesting::kDeleteHeldFlag;
using SequencingTesting::kMuteHeldFlag;
using TestSupport::WaitFor;

constexpr unsigned kBlock = 32;  // shorter than a tick at 96 ppq and 240 BPM: every tick is reachable
constexpr double kRate = 44100.0;
constexpr int kQuantizeEighth = 2;

// A note as the track stores it: number, volume, start tick.
using TrackNote = std::tuple<int, float, int>;

std::vector<TrackNote> TimedTrackNotes(const APattern& pattern, int track) {
  std::vector<AStoredNote> stored;
  pattern.CollectTrackNotes(track, std::back_inserter(stored));
  std::vector<TrackNote> notes;
  for (const AStoredNote& note : stored) notes.emplace_back(note.number, note.volume, note.GetStart());
  std::sort(notes.begin(), notes.end());
  return notes;
}

std::vector<std::tuple<int, float, int>> TrackControls(const APattern& pattern, int track) {
  std::vector<APatternControlEvent> stored;
  pattern.CollectTrackControlEvents(track, std::back_inserter(stored));
  std::vector<std::tuple<int, float, int>> events;
  for (const APatternControlEvent& e : stored) events.emplace_back(e.controller, e.value, e.when);
  return events;
}

struct TrackContent {
  std::vector<TrackNote> notes;
  std::vector<std::tuple<int, float, int>> controls;
  bool operator==(const TrackContent& other) const {
    return notes == other.notes && controls == other.controls;
  }
};

TrackContent Content(const APattern& pattern, int track) {
  return TrackContent{TimedTrackNotes(pattern, track), TrackControls(pattern, track)};
}

// The engine's clock while the test renders the blocks itself: it stands still, so that no block is
// ever late. The sampler drops notes from a block that has spent its time budget (past the
// transport's first second); on a busy machine the test's thread may be held up in the middle of a
// block, and a note the test listens for went unheard.
double StandingClock() { return 1e15; }

// A program start on a private HOME with the build's factory content; the fake driver renders
// only when the test asks, on a clock that stands still.
class PatternTake : public SequencingTesting::FactoryFirmwareTest {
 protected:
  PatternTake() {
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    previousBlock_ = preferences.bufferSize.load();
    preferences.bufferSize = kBlock;
  }
  ~PatternTake() override {
    StopFirmware();
    SoundCore::audioEngine_setClockForTesting(nullptr);
    SoundCore::Preferences::Instance().bufferSize = previousBlock_;
  }

  void StartFirmware() {
    ASSERT_NO_FATAL_FAILURE(OpenStartMode());
    // Settled first: until the start event has run, the firmware thread may still replace the
    // pattern that a lookup from here would read.
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(WaitFor([this] { return Pattern() != nullptr && Pattern()->IsLoaded(); }));
  }
  void AfterInit() override {
    fake_ = dynamic_cast<SoundCore::FakeDriver*>(
        SoundCore::Engine::Instance()->getAudioEngineState()->audioDriver.load());
    ASSERT_NE(fake_, nullptr);
    fake_->setManualRendering(true);
    SoundCore::audioEngine_setClockForTesting(&StandingClock);
  }

  APattern* Pattern() { return Controller() != nullptr ? Controller()->GetCurrentPattern() : nullptr; }
  ATransport& Transport() { return Controller()->GetTransport(); }

  // A slow wheel step (a second since the last one: no acceleration).
  void Wheel(float delta) {
    firmware_->PostEvent(AFirmwareEvent{kEventDataWheelStep, 1000,
                                        AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, delta}), 0, 0});
  }
  // A pad as the front panel sends it: offered at once (it sounds and records on this thread),
  // then queued for the firmware thread.
  void Pad(int pad, int velocity, std::uint32_t type, std::uint32_t flags = 0) {
    const PadInfo info{static_cast<std::uint16_t>(pad), static_cast<std::uint16_t>(velocity)};
    AFirmwareEvent offer{type, 0, AFirmwareEvent::NewPlainPayload(info), 0, flags};
    if (!firmware_->SendRealtimeEvent(offer)) AFirmwareEvent::FreePayload(offer);
    firmware_->PostEvent(AFirmwareEvent{type, 0, AFirmwareEvent::NewPlainPayload(info), 0, flags});
  }
  void PadPress(int pad, int velocity, std::uint32_t flags) {
    Pad(pad, velocity, kEventPadDown, flags);
    Pad(pad, 0, kEventPadUp, flags);
  }
  void TypeKey(int key, std::uint32_t flags = 0) { Post(kEventKeyPress, key, flags); }

  // One block of the engine; its left output kept while capturing.
  void Block() {
    ASSERT_EQ(fake_->RenderBlock(), 0);
    if (capturing_) out_.insert(out_.end(), fake_->getOutL(), fake_->getOutL() + kBlock);
  }
  // Runs blocks until the engine's record tick is the given one (never past it).
  void BlocksUntilTick(int tick) {
    for (int block = 0; block < 100000 && Transport().GetRecordTick() < tick; ++block) Block();
    ASSERT_EQ(Transport().GetRecordTick(), tick);
  }

  // The start state every take below begins from: no count-in, the selected track (track 1) emptied
  // with Delete held, every other track muted, so that only the take sounds.
  void PrepareEmptyFirstTrack(int recordMode) {
    APattern* pattern = Pattern();
    pattern->SetPreRollBars(0, 0, false);
    pattern->SetRecordMode(0, recordMode, false);
    for (int pad = 0; pad < 13; ++pad) PadPress(pad, 100, kDeleteHeldFlag);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(TimedTrackNotes(*pattern, 0).empty())
        << "the factory track 1 holds notes beyond the first bank";
    for (int track = 1; track < APatternModeController::kTrackCount; ++track) {
      if (!pattern->TrackHasNotes(track) || pattern->IsTrackMuted(track)) continue;
      const bool upper = track >= 8;
      if (upper) Press(kEventParameterButton, 9);
      Press(kEventParameterButton, track % 8 + 1, kMuteHeldFlag);
      if (upper) Press(kEventParameterButton, 9);
      ASSERT_TRUE(pattern->IsTrackMuted(track)) << track;
    }
    ASSERT_EQ(Controller()->GetSelectedTrack(), 0);
  }

  // "Quantize" on the edit page, turned with the wheel to 1/8.
  void QuantizeToEighths() {
    Press(kEventEdit);
    ASSERT_TRUE(Controller()->IsEditScreenShown());
    ASSERT_EQ(Controller()->GetCurrentScreen()->GetSoftKeyLabel(1), "Quantize");
    Press(kEventSoftKey, 1);
    APattern* pattern = Pattern();
    for (int step = 0; step < 20 && pattern->GetTrackQuantization(0) != kQuantizeEighth; ++step) {
      Wheel(pattern->GetTrackQuantization(0) < kQuantizeEighth ? 1.0f : -1.0f);
      ASSERT_TRUE(Settled());
    }
    ASSERT_EQ(pattern->GetTrackQuantization(0), kQuantizeEighth);
  }

  // The transport stopped and back at the pattern's start.
  // Stop waits for the engine to see it: the blocks go on until the firmware thread is done.
  void Stop() {
    Post(kEventStop);
    for (int block = 0; block < 20000; ++block) {
      if (WaitFor(
              [this] {
                return firmware_->GetQueuedEventCount() == 0 && !Transport().IsPlaying() &&
                       SoundCore::Engine::Instance()->getState() != SoundCore::EngineState::Playing;
              },
              std::chrono::milliseconds(1)))
        break;
      Block();
    }
    ASSERT_TRUE(Settled());
  }
  void StopAtStart() {
    Stop();
    Press(kEventBackToStart);
    ASSERT_FALSE(Transport().IsPlaying());
    ASSERT_EQ(Transport().GetTickPosition(), 0);
  }

  // One take from the pattern's start: the pad held for two ticks from the given one, then Stop.
  void Take(int pad, int tick) {
    Press(kEventPlay);
    ASSERT_TRUE(Transport().IsPlaying());
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(tick));
    Pad(pad, 100, kEventPadDown);
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(tick + 2));
    Pad(pad, 0, kEventPadUp);
    ASSERT_TRUE(Settled());
    ASSERT_NO_FATAL_FAILURE(StopAtStart());
  }

  void SetRecordArmed(bool armed) {
    if (Transport().IsRecordArmed() != armed) Press(kEventRecord);
    ASSERT_EQ(Transport().IsRecordArmed(), armed);
  }

  SoundCore::FakeDriver* fake_ = nullptr;
  bool capturing_ = false;
  std::vector<float> out_;

 private:
  std::uint32_t previousBlock_ = 0;
};

// A tap whose press and release reach the program together (a short tap, or a GUI thread that fell
// behind and hands on both at once) comes before the block that would start its note. A drum still
// sounds for it, at rest and in a take, and the take holds the note: the trigger modes whose
// note-off leaves the sound alone (retrigger, the factory kits' mode, and one shot).
TEST_F(PatternTake, APadLetGoBeforeTheBlockThatStartsItSoundsAndIsRecorded) {
  StartFirmware();
  APattern* pattern = Pattern();
  ASSERT_NO_FATAL_FAILURE(PrepareEmptyFirstTrack(APattern::kRecordOverdub));
  constexpr int kPad = 3;
  ADrumkit* kit = pattern->GetTrackKit(0);
  ASSERT_NE(kit, nullptr);
  const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(kPad, false);
  SoundCore::ARefCountedObject::Release(kit);
  ASSERT_TRUE(instrument) << "the factory kit has no sound on pad " << kPad;
  Press(kEventEdit);  // where Record arms
  ASSERT_TRUE(Controller()->IsEditScreenShown());
  // What a tap makes heard in the blocks after it.
  const auto heard = [&] {
    out_.clear();
    capturing_ = true;
    for (int block = 0; block < 64; ++block) Block();
    capturing_ = false;
    float peak = 0.0f;
    for (float sample : out_) peak = std::max(peak, std::fabs(sample));
    return peak;
  };
  for (const SoundCore::TriggerMode mode : {SoundCore::kTriggerRetrigger, SoundCore::kTriggerOneShot}) {
    SCOPED_TRACE("trigger mode " + std::to_string(mode));
    instrument->set_trigger_mode(mode);  // between events: nothing else reads it now
    ASSERT_LT(heard(), 1e-4f) << "the pattern sounds without a pad";
    PadPress(kPad, 100, 0);
    ASSERT_TRUE(Settled());
    EXPECT_GT(heard(), 0.01f) << "a tap at rest is silent";

    const std::vector<TrackNote> before = TimedTrackNotes(*pattern, 0);
    SetRecordArmed(true);
    Press(kEventPlay);
    ASSERT_TRUE(Transport().IsPlaying());
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(24));
    PadPress(kPad, 100, 0);
    ASSERT_TRUE(Settled());
    EXPECT_GT(heard(), 0.01f) << "a tap in a take is silent";
    ASSERT_NO_FATAL_FAILURE(StopAtStart());
    SetRecordArmed(false);
    std::vector<TrackNote> added;
    for (const TrackNote& note : TimedTrackNotes(*pattern, 0))
      if (std::find(before.begin(), before.end(), note) == before.end()) added.push_back(note);
    ASSERT_EQ(added.size(), 1u) << "the take does not hold the tap";
    EXPECT_EQ(std::get<0>(added[0]), kPad);
    EXPECT_EQ(std::get<2>(added[0]), 24);
    // The next case starts from an empty track again.
    PadPress(kPad, 100, kDeleteHeldFlag);
    ASSERT_TRUE(Settled());
  }
}

struct PadHit {
  int pad;
  int velocity;
  int pressTick;
  int storedTick;
};

struct TakeCase {
  int ticksPerQuarter;
  std::vector<PadHit> hits;  // in the order played
};

class PatternTakeAtResolution : public PatternTake, public ::testing::WithParamInterface<TakeCase> {};

// Off the 1/8 grid (a step of half a quarter), to the nearer line. The press tick is the engine's
// tick when the pad comes; none lies within a tick of half a step, where the line taken would hang
// on the tick the note is timed at (the transport's tick position, one behind while playing).
const TakeCase kTakes[] = {
    {96, {{1, 100, 5, 0}, {2, 64, 20, 0}, {4, 127, 30, 48}, {6, 90, 100, 96}, {7, 40, 170, 192}}},
    {48, {{1, 100, 3, 0}, {2, 64, 14, 24}, {4, 127, 33, 24}, {6, 90, 50, 48}, {7, 40, 88, 96}}},
};

TEST_P(PatternTakeAtResolution, PadsOffTheGridLandQuantizedSoundAtTheirFramesAndUndoAsOneTake) {
  const TakeCase& take = GetParam();
  StartFirmware();
  APattern* pattern = Pattern();
  // The factory patterns are all at 96 ppq; 48 is a resolution older files were saved at.
  if (take.ticksPerQuarter != pattern->GetTicksPerQuarter())
    pattern->SetTicksPerQuarter(take.ticksPerQuarter);
  if (pattern->GetSwing(0) != 0) pattern->SetSwingValue(0, false);  // no swing: the grid lines stay put
  ASSERT_NO_FATAL_FAILURE(PrepareEmptyFirstTrack(APattern::kRecordOverdub));
  ASSERT_NO_FATAL_FAILURE(QuantizeToEighths());
  std::vector<TrackContent> before;
  for (int track = 0; track < APatternModeController::kTrackCount; ++track)
    before.push_back(Content(*pattern, track));

  SetRecordArmed(true);
  Press(kEventPlay);
  ASSERT_TRUE(Transport().IsPlaying());
  std::vector<TrackNote> expected;
  for (const PadHit& hit : take.hits) {
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(hit.pressTick));
    Pad(hit.pad, hit.velocity, kEventPadDown);
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(hit.pressTick + 2));
    Pad(hit.pad, 0, kEventPadUp);
    expected.emplace_back(hit.pad, static_cast<float>(hit.velocity) / 127.0f, hit.storedTick);
  }
  ASSERT_TRUE(Settled());
  ASSERT_NO_FATAL_FAILURE(StopAtStart());
  std::sort(expected.begin(), expected.end());

  const TrackContent after = Content(*pattern, 0);
  ASSERT_EQ(after.notes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::get<0>(after.notes[i]), std::get<0>(expected[i]));
    EXPECT_NEAR(std::get<1>(after.notes[i]), std::get<1>(expected[i]), 1e-6) << std::get<0>(expected[i]);
    EXPECT_EQ(std::get<2>(after.notes[i]), std::get<2>(expected[i])) << "pad " << std::get<0>(expected[i]);
  }
  EXPECT_EQ(after.controls, before[0].controls);
  for (int track = 1; track < APatternModeController::kTrackCount; ++track)
    EXPECT_TRUE(Content(*pattern, track) == before[static_cast<std::size_t>(track)]) << "track " << track;

  // The take leaves with one Undo, notes and control events, and comes back with the next.
  Press(kEventUndo);
  EXPECT_TRUE(Content(*pattern, 0) == before[0]);
  Press(kEventUndo);
  EXPECT_TRUE(Content(*pattern, 0) == after);

  // Played back, each note starts sounding on the frame of its tick: the others muted, one run each.
  SetRecordArmed(false);
  const double framesPerTick =
      kRate * 60.0 / (static_cast<double>(pattern->GetTempo()) * take.ticksPerQuarter);
  for (const PadHit& hit : take.hits) {
    for (const PadHit& other : take.hits)
      if (other.pad != hit.pad && !pattern->IsPadMuted(0, other.pad)) PadPress(other.pad, 100, kMuteHeldFlag);
    if (pattern->IsPadMuted(0, hit.pad)) PadPress(hit.pad, 100, kMuteHeldFlag);
    ASSERT_TRUE(Settled());
    out_.clear();
    capturing_ = true;
    Press(kEventPlay);
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(hit.storedTick + 4));
    capturing_ = false;
    ASSERT_NO_FATAL_FAILURE(StopAtStart());
    const auto onset =
        std::find_if(out_.begin(), out_.end(), [](float sample) { return std::abs(sample) > 1e-6f; });
    ASSERT_NE(onset, out_.end()) << "pad " << hit.pad << " made no sound";
    const double frame = hit.storedTick * framesPerTick;
    EXPECT_NEAR(static_cast<double>(onset - out_.begin()), frame, 1.0) << "pad " << hit.pad;
  }
}

INSTANTIATE_TEST_SUITE_P(Quantize, PatternTakeAtResolution, ::testing::ValuesIn(kTakes),
                         [](const ::testing::TestParamInfo<TakeCase>& info) {
                           return std::to_string(info.param.ticksPerQuarter) + "ppq";
                         });

TEST_F(PatternTake, InOverdubStopCommitsTheTakeAndTheNextTakeUndoesOnItsOwn) {
  StartFirmware();
  APattern* pattern = Pattern();
  ASSERT_NO_FATAL_FAILURE(PrepareEmptyFirstTrack(APattern::kRecordOverdub));
  Press(kEventEdit);  // recording is armed on the edit screen
  SetRecordArmed(true);

  ASSERT_NO_FATAL_FAILURE(Take(3, 10));
  ASSERT_TRUE(Transport().IsRecordArmed());
  const auto firstTake = TimedTrackNotes(*pattern, 0);
  ASSERT_EQ(firstTake.size(), 1u) << "Stop commits the take";
  EXPECT_EQ(std::get<0>(firstTake[0]), 3);

  ASSERT_NO_FATAL_FAILURE(Take(5, 60));
  const auto bothTakes = TimedTrackNotes(*pattern, 0);
  ASSERT_EQ(bothTakes.size(), 2u);

  Press(kEventUndo);
  EXPECT_EQ(TimedTrackNotes(*pattern, 0), firstTake) << "the second take leaves alone";
  Press(kEventUndo);
  EXPECT_EQ(TimedTrackNotes(*pattern, 0), bothTakes);
}

TEST_F(PatternTake, SavingTheTakeOnTheReadOnlyFactoryPatternAsksForANameAndWritesItOnUser) {
  StartFirmware();
  APattern* pattern = Pattern();
  ASSERT_FALSE(pattern->IsWritable());
  ASSERT_NO_FATAL_FAILURE(PrepareEmptyFirstTrack(APattern::kRecordOverdub));
  Press(kEventEdit);  // recording is armed on the edit screen
  SetRecordArmed(true);
  ASSERT_NO_FATAL_FAILURE(Take(4, 20));
  ASSERT_TRUE(pattern->NeedsSave());

  Post(kEventSave);
  ACategorizedSaveScreen* page = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    page = dynamic_cast<ACategorizedSaveScreen*>(firmware_->GetTopScreen());
    return page != nullptr;
  }));
  // The name as typed on the computer keyboard: the offered one deleted from its start, then the new.
  TypeKey(AKeyCode::kHome);
  for (int i = 0; i < 40; ++i) TypeKey(AKeyCode::kDelete);
  const std::string name = "MyTake2";
  for (char c : name) TypeKey(static_cast<unsigned char>(c));
  ASSERT_TRUE(Drained());
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return page->GetNameField().GetText() == name; }))
      << page->GetNameField().GetText();
  int userKey = -1;
  for (int key = 0; key < ASaveLocationMixin::kLocationKeyCount; ++key)
    if (ASaveLocationMixin::GetLocationLabel(page->GetShownLocation(key)) == "User") userKey = key;
  ASSERT_NE(userKey, -1) << "no User location on the save page";
  Post(kEventSoftKey, userKey);
  const APattern* factory = pattern;
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return firmware_->GetTopScreen() != page; }));
  ASSERT_TRUE(Settled());
  // The saved copy is the current pattern now; the factory one it came from is gone, and with it
  // the take's undo, which pointed into it.
  pattern = Pattern();
  ASSERT_NE(pattern, factory);
  EXPECT_EQ(pattern->GetFile().GetBaseName(), name);
  EXPECT_TRUE(pattern->IsWritable());
  EXPECT_FALSE(pattern->NeedsSave());
  ASSERT_EQ(TimedTrackNotes(*pattern, 0).size(), 1u);
  Press(kEventUndo);
  EXPECT_EQ(TimedTrackNotes(*pattern, 0).size(), 1u);

  APattern fresh;
  std::string reason;
  ASSERT_TRUE(fresh.LoadFromFile(pattern->GetFile(), &reason)) << reason;
  // The file keeps a volume to six digits.
  for (int track = 0; track < APatternModeController::kTrackCount; ++track) {
    const auto read = TimedTrackNotes(fresh, track);
    const auto saved = TimedTrackNotes(*pattern, track);
    ASSERT_EQ(read.size(), saved.size()) << "track " << track;
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(std::get<0>(read[i]), std::get<0>(saved[i])) << "track " << track;
      EXPECT_NEAR(std::get<1>(read[i]), std::get<1>(saved[i]), 1e-5) << "track " << track;
      EXPECT_EQ(std::get<2>(read[i]), std::get<2>(saved[i])) << "track " << track;
    }
  }
  ASSERT_EQ(TimedTrackNotes(fresh, 0).size(), 1u);
  EXPECT_EQ(std::get<0>(TimedTrackNotes(fresh, 0)[0]), 4);
}

// Every kind of take on the factory pattern as it ships (track 1 full of notes) is one undoable
// step: the first Undo after Stop gives every track back exactly as it was before Play, the next
// brings the take back.
enum class TakeKind { kPad, kModulation, kEraseThenPad, kModulationThenErase };

struct UndoCase {
  const char* name;
  int recordMode;
  TakeKind kind;
};

const UndoCase kUndoCases[] = {
    {"OverdubPad", APattern::kRecordOverdub, TakeKind::kPad},
    {"ReplacePad", APattern::kRecordReplace, TakeKind::kPad},
    {"ReplaceModulation", APattern::kRecordReplace, TakeKind::kModulation},
    {"OverdubEraseThenPad", APattern::kRecordOverdub, TakeKind::kEraseThenPad},
    {"ReplaceEraseThenPad", APattern::kRecordReplace, TakeKind::kEraseThenPad},
    {"OverdubModulationThenErase", APattern::kRecordOverdub, TakeKind::kModulationThenErase},
};

class PatternTakeUndo : public PatternTake, public ::testing::WithParamInterface<UndoCase> {
 protected:
  std::vector<TrackContent> AllTracks() {
    std::vector<TrackContent> tracks;
    for (int track = 0; track < APatternModeController::kTrackCount; ++track)
      tracks.push_back(Content(*Pattern(), track));
    return tracks;
  }
  void Modulation(float value) {
    firmware_->PostEvent(
        AFirmwareEvent{kEventModulationWheel, 0, AFirmwareEvent::NewPlainPayload(value), 0, 0});
    ASSERT_TRUE(Drained());
  }
  // Delete held while the pad is held from the tick on until just past the given note.
  void Erase(const TrackNote& note, int fromTick) {
    Post(kEventShiftState, 0, kDeleteHeldFlag);
    ASSERT_TRUE(Drained());
    Pad(std::get<0>(note), 100, kEventPadDown, kDeleteHeldFlag);
    ASSERT_TRUE(Drained());
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(std::max(fromTick, std::get<2>(note)) + 2));
    Pad(std::get<0>(note), 0, kEventPadUp, kDeleteHeldFlag);
    Post(kEventShiftState, 0, 0);
    ASSERT_TRUE(Drained());
  }
  void PlayPad(int pad, int tick) {
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(tick));
    Pad(pad, 100, kEventPadDown);
    ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(tick + 2));
    Pad(pad, 0, kEventPadUp);
    ASSERT_TRUE(Drained());
  }
};

TEST_P(PatternTakeUndo, OneUndoGivesEveryTrackBackAsBeforePlayAndTheNextTheTake) {
  const UndoCase& c = GetParam();
  StartFirmware();
  APattern* pattern = Pattern();
  pattern->SetPreRollBars(0, 0, false);
  pattern->SetRecordMode(0, c.recordMode, false);
  Press(kEventEdit);  // recording is armed on the edit screen
  SetRecordArmed(true);
  const std::vector<TrackContent> before = AllTracks();
  ASSERT_FALSE(before[0].notes.empty()) << "the factory pattern's track 1 holds notes";
  // A note of track 1 a little into the pattern, for the erase.
  const auto erased = std::find_if(before[0].notes.begin(), before[0].notes.end(),
                                   [](const TrackNote& note) { return std::get<2>(note) >= 8; });
  ASSERT_NE(erased, before[0].notes.end());

  Press(kEventPlay);
  ASSERT_TRUE(Transport().IsPlaying());
  ASSERT_NO_FATAL_FAILURE(BlocksUntilTick(4));
  switch (c.kind) {
    case TakeKind::kPad:
      ASSERT_NO_FATAL_FAILURE(PlayPad(3, 10));
      break;
    case TakeKind::kModulation:
      ASSERT_NO_FATAL_FAILURE(Modulation(0.7f));
      break;
    case TakeKind::kEraseThenPad:
      ASSERT_NO_FATAL_FAILURE(Erase(*erased, 4));
      ASSERT_NO_FATAL_FAILURE(PlayPad(3, Transport().GetRecordTick() + 4));
      break;
    case TakeKind::kModulationThenErase:
      ASSERT_NO_FATAL_FAILURE(Modulation(0.7f));
      ASSERT_NO_FATAL_FAILURE(Erase(*erased, 4));
      break;
  }
  ASSERT_TRUE(Settled());
  ASSERT_NO_FATAL_FAILURE(StopAtStart());
  const std::vector<TrackContent> after = AllTracks();
  ASSERT_FALSE(after[0] == before[0]) << "the take changed nothing";

  Press(kEventUndo);
  for (int track = 0; track < APatternModeController::kTrackCount; ++track)
    EXPECT_TRUE(Content(*pattern, track) == before[static_cast<std::size_t>(track)])
        << "track " << track + 1 << " after Undo: " << Content(*pattern, track).notes.size() << " notes, "
        << before[static_cast<std::size_t>(track)].notes.size() << " before the take";
  Press(kEventUndo);
  for (int track = 0; track < APatternModeController::kTrackCount; ++track)
    EXPECT_TRUE(Content(*pattern, track) == after[static_cast<std::size_t>(track)]) << "track " << track + 1;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PatternTakeUndo, ::testing::ValuesIn(kUndoCases),
                         [](const ::testing::TestParamInfo<UndoCase>& info) { return info.param.name; });

}  // namespace

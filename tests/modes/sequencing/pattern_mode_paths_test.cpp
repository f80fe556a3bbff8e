// Pattern mode's paths that need the engine's blocks in the test's hands or a MIDI device: the
// Delete-held erase while playing, an External track's MIDI bytes, the MIDI transport bytes, the
// seek past the end and tap tempo. The firmware runs on a temp HOME with the factory content.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "core/ALedManager.h"
#include "core/AMidiOutput.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "firmware/FirmwareTestDoubles.h"
#include "firmware/MidiTestSupport.h"
#include "documents/ANoteEvent.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/FakeDriver.h"
#include "engine/sound/Preferences.h"
#include "lcd/AChoiceScreen.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/ASaveLocationMixin.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASequencingModes.h"
#include "support/MidiTestBackend.h"
#include "support/TestSupport.h"
#include "FactoryFirmwareTest.h"

namespace {

using SequencingTesting::kDeleteHeldFlag;
using SequencingTesting::kMuteHeldFlag;
using TestSupport::WaitFor;
using Rows = std::vector<std::string>;

std::string Row(unsigned status, unsigned data1, unsigned data2) {
  char text[32];
  std::snprintf(text, sizeof text, "%02x %u %u", status, data1, data2);
  return text;
}

// The program's start on a private HOME with the factory content, the fake driver and a MIDI
// output device "Synth" on the MIDI test backend.
class PatternPaths : public SequencingTesting::FactoryFirmwareTest {
 protected:
  PatternPaths() {
    midi_->AddDevice("Synth", false, true);
    // Well under a tick (about 230 frames at 120 BPM and 96 ppq).
    SoundCore::Preferences::Instance().bufferSize = 64;
  }
  ~PatternPaths() override {
    // Before the MIDI test backend goes.
    StopFirmware();
  }

  void StartFirmware() {
    ASSERT_NO_FATAL_FAILURE(OpenStartMode());
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(WaitFor([this] { return Controller()->GetCurrentPattern()->IsLoaded(); }));
    ASSERT_EQ(AMidiOutput::Instance()->OpenDevice("Synth"), 0);
    midi_->TakeWritten();
  }

  // The engine's blocks run only when the test runs them, so a pad lands at a known tick.
  void RenderByHand() {
    driver_ = static_cast<SoundCore::FakeDriver*>(
        SoundCore::Engine::Instance()->getAudioEngineState()->audioDriver.load());
    ASSERT_EQ(driver_->GetClassName(), SoundCore::FakeDriver::kClassName);
    driver_->setManualRendering(true);
  }
  bool RenderUntil(const std::function<bool()>& reached) {
    for (int block = 0; block < 100000; ++block) {
      if (reached()) return true;
      if (driver_->RenderBlock() != 0) return false;
    }
    return false;
  }
  bool RenderUntilTick(int tick) {
    return RenderUntil([&] { return Controller()->GetTransport().GetRecordTick() >= tick; });
  }
  // Stop waits until the engine has seen the standing transport: blocks run meanwhile.
  void StopRenderingByHand() {
    Post(kEventStop);
    for (int block = 0; block < 100000 && Controller()->GetTransport().IsPlaying(); ++block)
      driver_->RenderBlock();
    ASSERT_FALSE(Controller()->GetTransport().IsPlaying());
    ASSERT_TRUE(Settled());
  }

  // Quits as the program does, with the engine rendering on its own again. An alert still up is
  // answered "No" where it has one, else with its only answer.
  void StopFirmware() {
    if (driver_ != nullptr) driver_->setManualRendering(false);
    FactoryFirmwareTest::StopFirmware();
  }
  unsigned AnswerKey(const AConfirmationScreen& alert) override {
    return alert.GetNoLabel().empty() ? AConfirmationScreen::kYesKey : AConfirmationScreen::kNoKey;
  }

  // Posts a key that asks a question and waits until the question is up.
  bool Ask(std::uint32_t type) {
    Post(type);
    return WaitFor([this] {
      AScreen* top = firmware_->GetTopScreen();
      return dynamic_cast<AChoiceScreen*>(top) != nullptr ||
             dynamic_cast<AConfirmationScreen*>(top) != nullptr;
    });
  }
  // The edit screen with the cursor on the track row.
  void EditTrackRow() {
    Press(kEventEdit);
    Press(kEventCursorStep, 1);
    ASSERT_EQ(Controller()->GetSelectedIndex(), -4);
  }
  // A pad as the panel sends it: offered at once, then queued.
  void Pad(std::uint16_t pad, std::uint16_t velocity, std::uint32_t type, std::uint32_t flags) {
    AFirmwareEvent offer{type, 0, AFirmwareEvent::NewPlainPayload(PadInfo{pad, velocity}), 0, flags};
    if (!firmware_->SendRealtimeEvent(offer)) AFirmwareEvent::FreePayload(offer);
    firmware_->PostEvent(
        AFirmwareEvent{type, 0, AFirmwareEvent::NewPlainPayload(PadInfo{pad, velocity}), 0, flags});
  }
  // A MIDI event as the MIDI input offers it (at once, from its own thread).
  void SendMidi(std::uint32_t type, std::uint32_t status, std::uint32_t data1, std::uint32_t data2) {
    AMidiPayload payload;
    payload.status = status;
    payload.data1 = data1;
    payload.data2 = data2;
    AFirmwareEvent event{type, 0, AFirmwareEvent::NewPlainPayload(payload), 0, 0};
    if (!firmware_->SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
  }

  // What went out to "Synth" since the last call, without the clock's ticks.
  Rows Written() {
    Rows lines;
    for (const auto& m : midi_->TakeWritten()) {
      if (m.Status() == 0xF8) continue;
      lines.push_back(Row(m.Status(), m.Data1(), m.Data2()));
    }
    return lines;
  }
  // Waits until the bytes so far hold every wanted row (later writes may come from another
  // thread), then gives all of them.
  Rows WrittenContaining(const Rows& wanted) {
    Rows all;
    WaitFor([&] {
      for (std::string& line : Written()) all.push_back(std::move(line));
      return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
        return std::find(all.begin(), all.end(), w) != all.end();
      });
    });
    return all;
  }

  TestSupport::ScopedMidiTestBackend midi_;
  SoundCore::FakeDriver* driver_ = nullptr;
};

// The stored notes of a track with their starts, in order.
std::vector<std::pair<int, int>> StoredNotes(const APattern& pattern, int track) {
  std::vector<AStoredNote> notes;
  pattern.CollectTrackNotes(track, std::back_inserter(notes));
  std::vector<std::pair<int, int>> starts;
  for (const AStoredNote& note : notes) starts.emplace_back(note.number, note.GetStart());
  std::sort(starts.begin(), starts.end());
  return starts;
}

// Delete held while the pattern plays: the pad held from tick 96 to tick 192 loses its notes in
// [96, 192) and nothing else; the pad sounds not while held, a pad muted before keeps its mute;
// one Undo gives the track back as it was.
TEST_F(PatternPaths, DeleteHeldWhilePlayingErasesTheHeldSpanAndUndoGivesTheTrackBack) {
  StartFirmware();
  RenderByHand();
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  ASSERT_EQ(pattern->GetTicksPerQuarter(), 96);
  pattern->SetPreRollBars(0, 0, false);
  // Pad 2's notes before, in and after the span (on the 1/16 grid), and pad 3's inside it.
  for (const auto& [number, tick] :
       std::vector<std::pair<int, int>>{{2, 72}, {2, 96}, {2, 168}, {2, 192}, {3, 120}})
    pattern->AddTrackNote(0, ANoteEvent(number, 0.8f, tick, tick, 0, 12));
  // Pad 3 is muted before Delete: it stays muted after its erase.
  Pad(3, 100, kEventPadDown, kMuteHeldFlag);
  Pad(3, 0, kEventPadUp, kMuteHeldFlag);
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(pattern->IsPadMuted(0, 3));
  const auto before = StoredNotes(*pattern, 0);
  const auto otherTrack = StoredNotes(*pattern, 1);

  Press(kEventPlay);
  ASSERT_TRUE(controller->GetTransport().IsPlaying());
  ASSERT_TRUE(RenderUntilTick(96));
  ASSERT_EQ(controller->GetTransport().GetRecordTick(), 96);
  Press(kEventShiftState, 0, kDeleteHeldFlag);
  for (std::uint16_t pad : {2, 3}) Pad(pad, 100, kEventPadDown, kDeleteHeldFlag);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(pattern->IsPadMuted(0, 2)) << "the erased pad is silent while held";
  ASSERT_TRUE(RenderUntilTick(192));
  ASSERT_EQ(controller->GetTransport().GetRecordTick(), 192);
  for (std::uint16_t pad : {2, 3}) Pad(pad, 0, kEventPadUp, kDeleteHeldFlag);
  ASSERT_TRUE(Settled());
  Press(kEventShiftState, 0, 0);
  StopRenderingByHand();

  auto expected = before;
  std::erase_if(expected, [](const auto& n) {
    return (n.first == 2 || n.first == 3) && n.second >= 96 && n.second < 192;
  });
  ASSERT_GE(before.size() - expected.size(), 3u) << "pad 2 at 96 and 168, pad 3 at 120 at least";
  EXPECT_EQ(StoredNotes(*pattern, 0), expected);
  EXPECT_EQ(StoredNotes(*pattern, 1), otherTrack);
  EXPECT_FALSE(pattern->IsPadMuted(0, 2));
  EXPECT_TRUE(pattern->IsPadMuted(0, 3));

  Press(kEventUndo);
  EXPECT_EQ(StoredNotes(*pattern, 0), before);
  Press(kEventUndo);
  EXPECT_EQ(StoredNotes(*pattern, 0), expected);
}

// An External track plays on the MIDI output, on the channel of its track: pads, MIDI notes,
// bends and the modulation wheel arriving on channel 1 go out on track 4's channel.
TEST_F(PatternPaths, AnExternalTrackSendsItsNotesBendsAndModulationToTheMidiOutput) {
  StartFirmware();
  Press(kEventEdit);
  Press(kEventParameterButton, 4);
  APatternModeController* controller = Controller();
  ASSERT_EQ(controller->GetSelectedTrack(), 3);
  controller->ToggleSelectedTrackExternal();  // between events: the firmware thread is idle
  ASSERT_TRUE(controller->IsSelectedTrackExternal());
  ASSERT_TRUE(Settled());
  Written();
  struct Case {
    const char* what;
    std::function<void()> send;
    Rows bytes;
  };
  const std::vector<Case> cases = {
      {"pad down", [&] { Pad(2, 100, kEventPadDown, 0); }, {"93 2 100"}},
      {"pad up", [&] { Pad(2, 0, kEventPadUp, 0); }, {"83 2 0"}},
      {"note on", [&] { SendMidi(kEventNoteOn, 0x90, 36, 90); }, {"93 36 90"}},
      {"note off", [&] { SendMidi(kEventNoteOff, 0x80, 36, 0); }, {"83 36 0"}},
      {"bend down", [&] { SendMidi(kEventPitchBend, 0xE0, 0, 0); }, {"e3 0 0"}},
      {"bend centre", [&] { SendMidi(kEventPitchBend, 0xE0, 0, 64); }, {"e3 0 64"}},
      {"bend up", [&] { SendMidi(kEventPitchBend, 0xE0, 127, 127); }, {"e3 127 127"}},
      {"modulation", [&] { SendMidi(kEventControlChange, 0xB0, 1, 64); }, {"b3 1 64"}},
  };
  for (const Case& c : cases) {
    c.send();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(WrittenContaining(c.bytes), c.bytes) << c.what;
  }
}

// The transport bytes for a device that follows the MIDI clock: Start on the first Play; Stop,
// All Notes Off on every channel and the External track's sounding note released; then the Song Position of
// the place it stopped and Continue.
TEST_F(PatternPaths, PlayAndStopSendStartStopSongPositionAndContinue) {
  StartFirmware();
  Press(kEventEdit);
  APatternModeController* controller = Controller();
  controller->ToggleSelectedTrackExternal();
  controller->GetCurrentPattern()->ClearTrackNotes(0);  // only the pad plays on the track
  ASSERT_TRUE(Settled());
  ASystemSettings::Instance()->SetMidiClockOut(1);
  Written();
  Press(kEventPlay);
  EXPECT_EQ(WrittenContaining({"fa 0 0"}), Rows{"fa 0 0"});
  Pad(2, 100, kEventPadDown, 0);  // held through Stop
  ASSERT_TRUE(Settled());
  EXPECT_EQ(WrittenContaining({"90 2 100"}), Rows{"90 2 100"});
  Press(kEventStop);
  Rows stop{"fc 0 0"};
  for (int channel = 0; channel < 16; ++channel)
    stop.push_back(Row(0xB0u | static_cast<unsigned>(channel), 123, 0));
  stop.push_back("80 2 0");
  EXPECT_EQ(WrittenContaining(stop), stop);
  Pad(2, 0, kEventPadUp, 0);
  ASSERT_TRUE(Settled());
  Written();

  const int tick = controller->GetTransport().GetTickPosition();
  const int sixteenths = tick / controller->GetCurrentPattern()->GetTicksPerQuarter() * 4;
  const std::string position =
      Row(0xF2, static_cast<unsigned>(sixteenths & 0x7f), static_cast<unsigned>(sixteenths >> 7));
  Press(kEventPlay);
  EXPECT_EQ(WrittenContaining({position, "fb 0 0"}), (Rows{position, "fb 0 0"}));
  Press(kEventStop);
}

// A bar forward while playing plays on from the next bar; past the end the pattern stays
// stopped at its start.
TEST_F(PatternPaths, ASeekPastTheEndStaysStoppedAtTheStart) {
  StartFirmware();
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  const int bars = pattern->GetLengthTicks(true) / (4 * pattern->GetTicksPerQuarter());
  ASSERT_GE(bars, 1);
  Press(kEventPlay);
  ASSERT_TRUE(controller->GetTransport().IsPlaying());
  int seeks = 0;
  while (controller->GetTransport().IsPlaying() && seeks <= bars + 1) {
    Press(kEventForwardOneBeat);
    ++seeks;
  }
  EXPECT_FALSE(controller->GetTransport().IsPlaying());
  EXPECT_LE(seeks, bars + 1);
  EXPECT_EQ(controller->GetTransport().GetTickPosition(), 0);
}

// Two taps 400 ms apart after a tempo of 120 (500 ms): the period moves 40 % of the way, to
// 460 ms; the cursor goes to the tempo row.
TEST_F(PatternPaths, TapTempoTakesTheSmoothedTempoOfTwoTapsOnTheTempoRow) {
  StartFirmware();
  Press(kEventEdit);
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  controller->SetPatternTempo(121.0f, false);
  controller->SetPatternTempo(120.0f, false);
  ASSERT_FLOAT_EQ(pattern->GetTempo(), 120.0f);
  // As the panel's Tempo button sends it: offered at once, not queued.
  const auto tap = [&] {
    EXPECT_TRUE(firmware_->SendRealtimeEvent(AFirmwareEvent{kEventTapTempo})) << "the tap is not taken";
    ASSERT_TRUE(Settled());
  };
  midi_->SetTime(10000);
  tap();
  EXPECT_EQ(controller->GetSelectedIndex(), -3);
  EXPECT_FLOAT_EQ(pattern->GetTempo(), 120.0f) << "one tap is no tempo";
  midi_->SetTime(10400);
  tap();
  EXPECT_NEAR(pattern->GetTempo(), 60000.0f / 460.0f, 0.01f);
}

// A MIDI note on a muted track (or for a muted pad) stays silent unless soloed; a pad sounds
// whatever the mutes. Heard on an External track, whose notes are MIDI bytes.
TEST_F(PatternPaths, AMidiNoteOnAMutedTrackIsSilentUnlessSoloedWhileAPadSounds) {
  StartFirmware();
  Press(kEventEdit);
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  controller->ToggleSelectedTrackExternal();
  ASSERT_TRUE(Settled());
  struct Case {
    bool trackMuted, trackSoloed, padMuted, padSoloed, fromPad, sounds;
  };
  const std::vector<Case> cases = {
      {false, false, false, false, false, true}, {true, false, false, false, false, false},
      {true, true, false, false, false, true},   {false, false, true, false, false, false},
      {false, false, true, true, false, true},   {true, false, false, false, true, true},
      {false, false, true, false, true, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Between events: the firmware thread is idle.
    pattern->SetTrackMute(0, c.trackMuted);
    pattern->SetTrackSolo(0, c.trackSoloed);
    if (pattern->IsPadMuted(0, 2) != c.padMuted) pattern->TogglePadMute(0, 2);
    pattern->SetPadSolo(0, 2, c.padSoloed);
    Written();
    if (c.fromPad) {
      Pad(2, 100, kEventPadDown, 0);
    } else {
      SendMidi(kEventNoteOn, 0x90, 2, 100);
    }
    ASSERT_TRUE(Settled());
    const Rows heard = c.sounds ? WrittenContaining({"90 2 100"}) : Written();
    EXPECT_EQ(heard, c.sounds ? Rows{"90 2 100"} : Rows{}) << "case " << i;
    if (c.fromPad) {
      Pad(2, 0, kEventPadUp, 0);
    } else {
      SendMidi(kEventNoteOff, 0x80, 2, 0);
    }
    ASSERT_TRUE(Settled());
  }
}

// The open question's text and its soft-key labels (empty when no question is up).
Rows Question(AFirmware& firmware) {
  AScreen* top = firmware.GetTopScreen();
  Rows shown;
  if (auto* choice = dynamic_cast<AChoiceScreen*>(top)) {
    shown.push_back(choice->GetMessage());
  } else if (auto* alert = dynamic_cast<AConfirmationScreen*>(top)) {
    shown.push_back(alert->GetMessage());
  } else {
    return shown;
  }
  for (int key = 0; key < 4; ++key) shown.push_back(top->GetSoftKeyLabel(key));
  return shown;
}

// On the track row: Duplicate asks what to copy, then on another track whether to overwrite it;
// Undo takes the paste back. Delete asks which data to delete.
TEST_F(PatternPaths, TrackCopyPasteAndDeleteAskWithTheirChoices) {
  StartFirmware();
  EditTrackRow();
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  const auto first = StoredNotes(*pattern, 0);
  const auto second = StoredNotes(*pattern, 1);
  ASSERT_NE(first, second);

  ASSERT_TRUE(Ask(kEventDuplicate));
  EXPECT_EQ(Question(*firmware_),
            (Rows{APatternModeController::kCopyChoiceText, "All", "Notes & Control", "Kit", "Cancel"}));
  Press(kEventSoftKey, 0);  // "All"
  EXPECT_TRUE(Question(*firmware_).empty());
  Press(kEventParameterButton, 2);
  ASSERT_EQ(controller->GetSelectedTrack(), 1);
  ASSERT_TRUE(Ask(kEventDuplicate));
  const Rows overwrite = Question(*firmware_);
  ASSERT_FALSE(overwrite.empty());
  EXPECT_EQ(overwrite[0], APatternModeController::kOverwriteTrackText);
  EXPECT_EQ(overwrite[3], "No");
  EXPECT_EQ(overwrite[4], "Yes");
  Press(kEventSoftKey, static_cast<std::int32_t>(AConfirmationScreen::kYesKey));
  EXPECT_EQ(StoredNotes(*pattern, 1), first);
  Press(kEventUndo);
  EXPECT_EQ(StoredNotes(*pattern, 1), second);

  ASSERT_TRUE(Ask(kEventDelete));
  EXPECT_EQ(Question(*firmware_),
            (Rows{APatternModeController::kDeleteTrackDataText, "All", "Control", "Notes", "Cancel"}));
  Press(kEventSoftKey, 2);  // "Notes"
  EXPECT_TRUE(StoredNotes(*pattern, 1).empty());
  EXPECT_EQ(StoredNotes(*pattern, 0), first);
}

// A song made from the pattern: refused while playing, and a changed read-only pattern must be
// saved first.
TEST_F(PatternPaths, QuickSongCreationAlerts) {
  StartFirmware();
  APatternModeController* controller = Controller();
  Press(kEventPlay);
  ASSERT_TRUE(controller->GetTransport().IsPlaying());
  controller->AttachSongChild(nullptr);  // between events: the firmware thread is idle
  const Rows playing = Question(*firmware_);
  ASSERT_FALSE(playing.empty());
  EXPECT_EQ(playing[0], APatternModeController::kQuickSongPlayingText);
  EXPECT_EQ(playing[4], "OK");
  Post(kEventSoftKey, static_cast<std::int32_t>(AConfirmationScreen::kYesKey));
  ASSERT_TRUE(Settled());
  Press(kEventStop);

  controller->GetCurrentPattern()->SetDirty(true);
  controller->AttachSongChild(nullptr);
  const Rows save = Question(*firmware_);
  ASSERT_FALSE(save.empty());
  EXPECT_EQ(save[0], APatternModeController::kQuickSongSaveText);
  EXPECT_EQ(save[4], "OK");
  // "OK" asks for the copy's name; cancelled, the pattern mode is back on top.
  Post(kEventSoftKey, static_cast<std::int32_t>(AConfirmationScreen::kYesKey));
  ASSERT_TRUE(
      WaitFor([&] { return dynamic_cast<ACategorizedSaveScreen*>(firmware_->GetTopScreen()) != nullptr; }));
  Post(kEventSoftKey, ASaveLocationMixin::kCancelKey);
  EXPECT_TRUE(Settled()) << (firmware_->GetTopScreen() != nullptr ? typeid(*firmware_->GetTopScreen()).name()
                                                                  : "none");
}

// Bends of 0, 8192 and 16383 recorded a beat apart: -12, 0 and +12 semitones, on the selected
// track in bend mode 0 and on all 16 tracks in mode 1.
TEST_F(PatternPaths, RecordedPitchBendsAreSemitonesOnOneTrackOrOnAllSixteen) {
  StartFirmware();
  RenderByHand();
  Press(kEventEdit);
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  pattern->SetRecordMode(0, 1, false);   // overdub
  pattern->SetPreRollBars(0, 0, false);  // no count-in
  ASystemSettings::Instance()->SetPitchBendRange(12);
  const int beat = pattern->GetTicksPerQuarter();
  using Moves = std::vector<std::pair<int, float>>;
  const Moves bends{{0, -12.0f}, {beat, 0.0f}, {2 * beat, 12.0f}};
  struct Case {
    int mode;
    int tracks;  // the tracks, from the first, that hold the bends
  };
  for (const Case& c : {Case{0, 1}, Case{1, 16}}) {
    ASystemSettings::Instance()->SetPitchBendMode(c.mode);
    for (int track = 0; track < 16; ++track) pattern->ClearTrackControlEvents(track);
    Press(kEventBackToStart);
    Press(kEventRecord);
    Press(kEventPlay);
    ASSERT_TRUE(controller->GetTransport().IsPlaying());
    for (const auto& [data1, data2, tick] :
         {std::tuple{0u, 0u, 0}, {0u, 64u, beat}, {127u, 127u, 2 * beat}}) {
      // Controller moves are recorded at the transport's tick position.
      ASSERT_TRUE(RenderUntil([&] { return controller->GetTransport().GetTickPosition() >= tick; }));
      SendMidi(kEventPitchBend, 0xE0, data1, data2);
    }
    StopRenderingByHand();
    Press(kEventRecord);
    for (int track = 0; track < 16; ++track) {
      std::vector<APatternControlEvent> events;
      pattern->CollectTrackControlEvents(track, std::back_inserter(events));
      Moves moves;
      for (const APatternControlEvent& e : events) {
        if (e.controller == APatternControlEvent::kPitchBend) moves.emplace_back(e.when, e.value);
      }
      EXPECT_EQ(moves, track < c.tracks ? bends : Moves{}) << "mode " << c.mode << ", track " << track;
    }
  }
}

// A roll while playing at 120 BPM with the track on 1/16: the note sounds at once, the first
// repeat waits for the next grid line (tick 10 to 24: 14 ticks of 500/96 ms, 72 ms), then one
// comes every 125 ms. The repeats are counted as the take records them, on the injected timer.
TEST_F(PatternPaths, ARollWhilePlayingRepeatsOnTheGridEveryHundredAndTwentyFiveMilliseconds) {
  StartFirmware();
  RenderByHand();
  Press(kEventEdit);
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  controller->SetPatternTempo(121.0f, false);  // between events: the firmware thread is idle
  controller->SetPatternTempo(120.0f, false);
  pattern->SetTrackQuantization(0, 4, false);  // 1/16
  pattern->SetSwingValue(0, false);
  pattern->SetRecordMode(0, 1, false);
  pattern->SetPreRollBars(0, 0, false);
  Press(kEventRecord);
  Press(kEventPlay);
  ASSERT_TRUE(RenderUntil([&] { return controller->GetTransport().GetTickPosition() >= 10; }));
  ASSERT_EQ(controller->GetTransport().GetTickPosition(), 10);
  MidiTesting::ScopedManualTimer timer;
  Post(kEventKey8Down);  // roll held
  ASSERT_TRUE(WaitFor([&] { return controller->IsRollEnabled(); }));
  ASSERT_TRUE(WaitFor([&] { return firmware_->GetQueuedEventCount() == 0; }));

  const std::size_t played = controller->GetRecordedNoteCount();
  SendMidi(kEventNoteOn, 0x90, 2, 100);
  ASSERT_GT(controller->GetRecordedNoteCount(), played) << "the note itself sounds at once";
  std::vector<int> repeats;
  std::size_t count = controller->GetRecordedNoteCount();
  for (int ms = 1; ms <= 72 + 2 * 125 + 10; ++ms) {
    timer.Tick();
    if (controller->GetRecordedNoteCount() != count) {
      count = controller->GetRecordedNoteCount();
      repeats.push_back(ms);
    }
  }
  SendMidi(kEventNoteOff, 0x80, 2, 0);
  Post(kEventKey8Up);
  ASSERT_TRUE(WaitFor([&] { return !controller->IsRollEnabled(); }));
  EXPECT_EQ(repeats, (std::vector<int>{72, 72 + 125, 72 + 250}));
  StopRenderingByHand();
}

// "All" deletes the track's notes and moves and keeps its kit; a track without a kit file shows
// "<no kit>".
TEST_F(PatternPaths, DeletingAllOfATrackKeepsItsKitAndATrackWithoutOneShowsNoKit) {
  StartFirmware();
  EditTrackRow();
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  const std::string kit = controller->GetSelectedKitName();
  ASSERT_NE(kit, APatternModeController::kNoKitName);
  pattern->AddTrackControlEventRecord(0, APatternControlEvent::kModulation, 0.5f, 48);
  ASSERT_TRUE(Ask(kEventDelete));
  Press(kEventSoftKey, 0);  // "All"
  EXPECT_TRUE(StoredNotes(*pattern, 0).empty());
  std::vector<APatternControlEvent> moves;
  pattern->CollectTrackControlEvents(0, std::back_inserter(moves));
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(controller->GetSelectedKitName(), kit);

  pattern->SetTrackKitFile(1, AHardwareFile());  // between events: the firmware thread is idle
  Press(kEventParameterButton, 2);
  ASSERT_EQ(controller->GetSelectedTrack(), 1);
  EXPECT_EQ(controller->GetSelectedKitName(), APatternModeController::kNoKitName);
  EXPECT_FALSE(controller->IsSelectedTrackExternal());
}

}  // namespace

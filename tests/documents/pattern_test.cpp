// The quantize setting, pattern tracks and the pattern document: grids, stored notes, recording,
// lengths, steps, mute and solo, and the property lists.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "documents/APattern.h"
#include "documents/APatternPropertyHandler.h"
#include "documents/AQuantizeSetting.h"

namespace {

// --- the quantize setting -----------------------------------------------------------------------

TEST(QuantizeSetting, StepLengthsFollowTheFourDigitBeatFractions) {
  const struct {
    int ppq;
    std::vector<int> steps;  // resolutions 1..8
  } cases[] = {{24, {24, 12, 7, 6, 3, 3, 1, 1}},
               {48, {48, 24, 15, 12, 7, 6, 3, 3}},
               {96, {96, 48, 31, 24, 15, 12, 7, 6}},
               {480, {480, 240, 159, 120, 79, 60, 39, 30}}};
  // A step is ppq times the four-digit beat fraction, truncated, so the thirds come out one short.
  // At 96, resolution 3 gives 96 × 0.3333 = 31.997, truncated to 31; at 480, resolution 7 gives
  // 480 × 0.0833 = 39.98, truncated to 39.
  for (const auto& c : cases) {
    for (std::uint32_t r = 1; r <= 8; ++r) {
      const AQuantizeSetting setting(r, 1.0f, 0.0f);
      EXPECT_EQ(setting.GetStepTicks(c.ppq), c.steps[r - 1]) << "ppq " << c.ppq << " resolution " << r;
    }
  }
  EXPECT_FLOAT_EQ(AQuantizeSetting::GetBeatFraction(3), 0.3333f);
  // A resolution outside 1..8 has no fraction and reads 0.
  EXPECT_EQ(AQuantizeSetting::GetBeatFraction(9), 0.0f);
}

TEST(QuantizeSetting, QuantizeMovesByStrengthAndSwingsOddLines) {
  const struct {
    std::uint32_t resolution;
    float strength;
    float swing;
    std::uint32_t tick;
    bool forward;
    std::uint32_t expected;
  } cases[] = {
      {0, 1.0f, 1.0f, 25, false, 25},   // off: unchanged whatever strength and swing
      {4, 1.0f, 0.0f, 25, false, 24},   // nearer line behind
      {4, 1.0f, 0.0f, 36, false, 24},   // halfway moves back
      {4, 1.0f, 0.0f, 37, false, 48},   // nearer line ahead
      {4, 0.5f, 0.0f, 30, false, 27},   // half the way back
      {4, 1.0f, 0.0f, 24, false, 24},   // on a line stays
      {4, 1.0f, 0.0f, 24, true, 48},    // forward from a line: a whole step
      {4, 1.0f, 0.0f, 25, true, 48},    // forward: always the next line
      {4, 1.0f, 0.5f, 25, false, 30},   // odd line 24: + 12 x 0.5
      {4, 1.0f, 0.5f, 50, false, 48},   // even line 48: no swing
      {3, 1.0f, 0.0f, 40, false, 31},   // 1/12 at 96: step 31, not 32
  };
  for (const auto& c : cases) {
    AQuantizeSetting setting;
    setting.Set(c.resolution, c.strength, c.swing);
    EXPECT_EQ(setting.Quantize(c.tick, c.forward, 96), c.expected)
        << "resolution " << c.resolution << " tick " << c.tick << " forward " << c.forward;
  }
}

// --- tracks ---------------------------------------------------------------------------------------

ANoteEvent On(int number, int when, int duration = -1, float volume = 1.0f) {
  // The duration is −1 unless one is given, which is how a note-on with an unknown length is made.
  return ANoteEvent(number, volume, when, -1, 0, duration);
}
// A volume of 0 makes the event a note-off.
ANoteEvent Off(int number, int when) { return ANoteEvent(number, 0.0f, when, -1, 0, -1); }

// A stored note as the tests compare it: its number, its placed start and its end tick. The
// defaulted == and the printer below let gtest compare spans and show them on failure.
struct Span {
  int number;
  int start;
  int end;
  bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << "{" << s.number << " " << s.start << ".." << s.end << "}";
}

// Spans are listed in the order the track iterates its stored notes.
std::vector<Span> Spans(const APatternTrack& track) {
  std::vector<Span> spans;
  for (auto n = track.NotesBegin(); n != track.NotesEnd(); ++n) spans.push_back({n->number, n->GetStart(), n->end});
  return spans;
}

// A pattern at 96 ticks per quarter: track 0 is one bar of 4/4 (384 ticks), unquantized.
class TrackTest : public ::testing::Test {
 protected:
  TrackTest() {
    pattern.SetTrackBarLength(0, 1, false);
    pattern.SetTrackQuantization(0, 0, false);
  }
  APatternTrack& Track() { return pattern.GetTrack(0); }
  // The duration end − start is known, so the note is stored at once instead of waiting for a
  // note-off; Store(n, 100, 100) stores a note of length 0.
  void Store(int number, int start, int end) {
    ANoteEvent on = On(number, start, end - start);
    Track().AddNote(on, false);
  }
  APattern pattern;
};

TEST_F(TrackTest, NoteOnsWaitForTheirNoteOffsUnlessTheirDurationIsKnown) {
  ANoteEvent known = On(36, 96, 48);
  ANoteEvent knownOff = Off(36, 200);
  Track().AddNote(known, false);
  Track().AddNote(knownOff, false);
  ANoteEvent waiting = On(38, 100);
  Track().AddNote(waiting, false);
  EXPECT_EQ(Track().GetNoteCount(), 1) << "an unknown duration waits";
  ANoteEvent off = Off(38, 150);
  Track().AddNote(off, false);
  // The known note keeps 96 + 48 = 144 and ignores the later off at 200; the waiting note ends at
  // its note-off, 150.
  EXPECT_EQ(Spans(Track()), (std::vector<Span>{{36, 96, 144}, {38, 100, 150}}));
  ANoteEvent stray = Off(40, 10);
  Track().AddNote(stray, false);
  ANoteEvent outside = On(300, 10, 5);
  Track().AddNote(outside, false);
  // Neither the stray note-off nor the number 300 adds a note, so the count stays 2.
  EXPECT_EQ(Track().GetNoteCount(), 2) << "a lone note-off and a number above 127 store nothing";
}

TEST_F(TrackTest, ARecordedNoteUnderSixteenthsEndsOnTheLineAfterItsStart) {
  pattern.SetTrackQuantization(0, 4, false);  // step 24 at 96
  // With swing the start moves later on its odd line; the end is still the next line (an even
  // one, not swung), where placing the note again puts it.
  const struct {
    int swing;
    Span stored;
  } cases[] = {{0, {36, 24, 48}}, {50, {36, 30, 48}}, {100, {36, 36, 48}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swing);
    Track().ClearNotes();
    pattern.SetSwingValue(c.swing, false);
    ANoteEvent on = On(36, 25);
    ANoteEvent off = Off(36, 30);
    Track().AddNoteWithNoteOff(on, off, true);
    EXPECT_EQ(Spans(Track()), (std::vector<Span>{c.stored}));
    // Requantize works from the recorded ticks and must reproduce the same span.
    Track().Requantize();
    EXPECT_EQ(Spans(Track()), (std::vector<Span>{c.stored})) << "placed again";
  }
  EXPECT_EQ(Track().NotesBegin()->when, 25) << "the recorded tick is kept for the file";
  // A change of grid places the notes again from their recorded ticks.
  pattern.SetSwingValue(0, false);
  // At step 48 the recorded 25 lies 23 from 48 and 25 from 0, so the note starts at 48.
  pattern.SetTrackQuantization(0, 2, false);  // step 48
  EXPECT_EQ(Track().NotesBegin()->GetStart(), 48);
}

TEST_F(TrackTest, ANoteShorterThanAStepNeverEndsOnItsStartWhenPlacedOnAGrid) {
  Store(36, 25, 35);
  Store(38, 100, 100);
  Store(40, 200, 260);
  pattern.SetTrackQuantization(0, 4, false);  // step 24 at 96
  // At step 24, 35 would fall on 24, the start line, so it becomes 48; 100 → 96 with its end also
  // 96, so it becomes 120; 200 → 192, and 260 → 264, the nearer line.
  EXPECT_EQ(Spans(Track()), (std::vector<Span>{{36, 24, 48}, {38, 96, 120}, {40, 192, 264}}));
  pattern.SetTrackQuantization(0, 0, false);
  EXPECT_EQ(Spans(Track()), (std::vector<Span>{{36, 25, 35}, {38, 100, 100}, {40, 200, 260}}))
      << "the stored ends are kept";
}

TEST_F(TrackTest, EraseNoteRangeWrapsAndCutsTheNoteThatBeganBefore) {
  Store(36, 10, 20);
  Store(36, 60, 90);
  Store(36, 200, 220);
  Store(38, 20, 30);
  // A start after the end wraps, so both 36 notes inside the erased spans go; the one at 60..90
  // stays, and so does pad 38's note.
  EXPECT_FALSE(Track().EraseNoteRange(36, 100, 50)) << "erases [0, 50) and [100, 383)";
  EXPECT_EQ(Spans(Track()), (std::vector<Span>{{38, 20, 30}, {36, 60, 90}}));

  Track().ClearNotes();
  Store(36, 48, 120);
  Store(36, 100, 150);
  testing::internal::CaptureStdout();
  // The note at 100 is erased and the one from 48 is cut at 95, leaving 95 − 48 = 47 ticks. This
  // call, which cuts a note, returns true; the other two calls, which cut nothing, return false.
  EXPECT_TRUE(Track().EraseNoteRange(36, 96, 192));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Truncated duration = 47\n");
  ASSERT_EQ(Track().GetNoteCount(), 1);
  EXPECT_EQ(Track().NotesBegin()->end, 95);
  EXPECT_EQ(Track().NotesBegin()->duration, 47);

  Store(36, 10, 20);
  // The range 0..1000 covers the whole loop, so every pad-36 note goes, the one added just before
  // included.
  EXPECT_FALSE(Track().EraseNoteRange(36, 0, 1000)) << "longer than the loop: every note of the number";
  EXPECT_FALSE(Track().HasNotesForPad(36));
}

TEST_F(TrackTest, AControllerMoveReplacesTheSameControllersMovesWithinHalfAQuarter) {
  for (int when : {9, 10, 30, 57, 58}) {
    APatternControlEvent event(APatternControlEvent::kPitchBend, 0.1f, when);
    Track().AddControlEvent(event, false);
  }
  APatternControlEvent modulation(APatternControlEvent::kModulation, 0.2f, 20);
  Track().AddControlEvent(modulation, false);
  APatternControlEvent event(APatternControlEvent::kPitchBend, 0.9f, 10);
  // The new bend at 10 replaces the bend already at 10 and removes those at 30 and 57, less than
  // 48 ticks later. The one at 9, before it, and the one at 58, 48 later, stay, and the modulation
  // at 20 is another controller.
  Track().AddControlEvent(event, false);
  std::vector<std::pair<int, int>> stored;
  for (auto e = Track().ControlEventsBegin(); e != Track().ControlEventsEnd(); ++e)
    stored.emplace_back(e->controller, e->when);
  EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{1, 9}, {1, 10}, {2, 20}, {1, 58}}));

  EXPECT_FLOAT_EQ(Track().GetControllerValueAt(9), 0.1f);
  EXPECT_FLOAT_EQ(Track().GetControllerValueAt(10), 0.9f);
  // The value at a tick is that of the latest move at or before it, so tick 100 reads 0.1 from the
  // move at 58.
  EXPECT_FLOAT_EQ(Track().GetControllerValueAt(100), 0.1f);
  APatternControlEvent atZero(APatternControlEvent::kPitchBend, 0.7f, 0);
  Track().AddControlEvent(atZero, false);
  EXPECT_FLOAT_EQ(Track().GetControllerValueAt(5), 0.0f) << "a move at tick 0 does not count";
}

TEST_F(TrackTest, PadSolosMuteEveryOtherPadAndPadMutesStay) {
  Store(36, 0, 10);
  Store(38, 20, 30);
  Store(40, 40, 50);
  const auto muted = [&] {
    std::vector<int> numbers;
    for (auto n = Track().NotesBegin(); n != Track().NotesEnd(); ++n)
      if (n->muted) numbers.push_back(n->number);
    return numbers;
  };
  pattern.TogglePadMute(0, 36);
  EXPECT_EQ(muted(), (std::vector<int>{36}));
  // Soloing pad 38 mutes every other pad: 40, and 36, which was already muted.
  pattern.SetPadSolo(0, 38, true);
  EXPECT_EQ(muted(), (std::vector<int>{36, 40}));
  pattern.SetPadSolo(0, 38, true);
  EXPECT_TRUE(pattern.IsPadSoloed(0, 38)) << "setting what is set changes nothing";
  // Clearing the solos leaves the pad mute set before, on 36.
  pattern.ClearPadSolos();
  EXPECT_EQ(muted(), (std::vector<int>{36}));
  pattern.ClearPadMutes();
  EXPECT_TRUE(muted().empty());
}

// --- the pattern ----------------------------------------------------------------------------------

TEST(Pattern, ANewPatternHasTheDefaults) {
  APattern pattern;
  EXPECT_EQ(pattern.GetTempo(), 120.0f);
  EXPECT_EQ(pattern.GetTicksPerQuarter(), 96);
  // Signature code 3 is shown as 4/4 in the property texts below.
  EXPECT_EQ(pattern.GetSignature(0), 3);
  EXPECT_EQ(pattern.GetClickVolumeValue(0), 60);
  EXPECT_EQ(pattern.GetPreRollBars(), 1);
  EXPECT_EQ(pattern.GetRecordMode(0), APattern::kRecordOverdub);
  EXPECT_EQ(pattern.GetStepDivision(0), 1);
  EXPECT_EQ(pattern.GetSwing(), 0);
  EXPECT_TRUE(pattern.IsWritable());
  EXPECT_FALSE(pattern.IsDirty());
  EXPECT_FALSE(pattern.IsLoaded());
  // The step reads 96 here, although every track's code is 4, which gives 24 once UpdateStepTicks
  // runs.
  EXPECT_EQ(pattern.GetStepTicks(), 96);
  for (int i = 0; i < APattern::kTrackCount; ++i) {
    // Tracks 8 to 15 are external; 0 to 7 are not.
    EXPECT_EQ(pattern.IsTrackExternal(i), i >= 8) << i;
    EXPECT_EQ(pattern.GetTrack(i).GetIndex(), i);
    EXPECT_EQ(pattern.GetTrackBarLength(i), 4);
    EXPECT_EQ(pattern.GetTrackQuantization(i), 4);
  }
  // The click volume value 60 is scaled by 0.007874016 (about 1/127), giving about 0.472.
  EXPECT_DOUBLE_EQ(pattern.GetClickVolume(), 60 * 0.007874016);
}

TEST(Pattern, TrackIndicesOutsideTheSixteenThrow) {
  // −1 and 16 lie just outside 0..15 and must throw with the pattern's message; 0 and 15 must
  // pass.
  for (int track : {-1, 16}) {
    try {
      APattern::CheckTrackIndex(track);
      ADD_FAILURE() << track;
    } catch (const AImplementationException& e) {
      EXPECT_NE(std::string(e.what()).find("APattern. Invalid track index."), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(APattern::CheckTrackIndex(0));
  EXPECT_NO_THROW(APattern::CheckTrackIndex(15));
}

TEST(Pattern, TempoIsHeldAtMostTwoHundredForty) {
  APattern pattern;
  // 300 is held at 240, and the change marks the pattern dirty.
  pattern.SetTempo(300.0f, false);
  EXPECT_EQ(pattern.GetTempo(), 240.0f);
  EXPECT_TRUE(pattern.IsDirty());
  // Neither NaN nor a negative tempo replaces the 240 already set.
  pattern.SetTempo(std::nanf(""), false);
  pattern.SetTempo(-3.0f, false);
  EXPECT_EQ(pattern.GetTempo(), 240.0f) << "no tempo from a number that is none";
}

TEST(Pattern, TheStepFollowsTheSmallestQuantizationCode) {
  const struct {
    int ppq;
    std::vector<std::pair<int, int>> codes;  // (track, code); the others off
    int step;
  } cases[] = {{96, {}, 6},           {96, {{0, 4}, {5, 2}}, 48}, {96, {{0, 1}}, 96},
               {96, {{0, 3}}, 48},    {96, {{0, 5}}, 24},         {96, {{0, 7}}, 12},
               {96, {{0, 8}}, 6},     {120, {}, 15},              {24, {{3, 8}}, 3}};
  // The step follows the lowest nonzero code, not the shortest grid: codes 4 and 2 give 48, code
  // 2's step. Code 3 gives 48, not the 31 of its own grid. With every track off, the step is 6 at
  // 96 and 15 at 120.
  for (const auto& c : cases) {
    APattern pattern;
    pattern.SetTicksPerQuarter(c.ppq);
    for (int i = 0; i < APattern::kTrackCount; ++i) pattern.SetTrackQuantization(i, 0, false);
    for (const auto& [track, code] : c.codes) pattern.SetTrackQuantization(track, code, false);
    EXPECT_EQ(pattern.GetStepTicks(), c.step) << "ppq " << c.ppq;
  }
}

TEST(Pattern, TicksPlayOnStepsThatNeverCrossAQuarterNote) {
  APattern pattern;  // every track at 1/16: step 24
  pattern.UpdateStepTicks();
  ASSERT_EQ(pattern.GetStepTicks(), 24);
  const struct {
    int position;
    bool noQuantize;
    int range;
  } cases[] = {{48, false, 24}, {50, false, 0}, {90, true, 6}, {0, false, 24}};
  // The range is cut to end on the next step and never passes the next multiple of 96. From 90
  // with noQuantize only 6 ticks remain to 96, and from 50, which lies off the grid, the range
  // comes back 0.
  for (const auto& c : cases) {
    int range = 96;
    pattern.Tick(c.position, range, 0, c.noQuantize);
    EXPECT_EQ(range, c.range) << c.position;
  }
}

TEST(Pattern, LengthCountsTrackZeroAndTracksWithNotesOrKits) {
  APattern pattern;
  pattern.SetTrackBarLength(0, 2, false);
  pattern.SetTrackBarLength(1, 8, false);
  EXPECT_EQ(pattern.GetLengthBars(false), 2);
  EXPECT_EQ(pattern.GetLengthTicks(false), 2 * 384);
  pattern.AddTrackNote(1, On(36, 10, 5));
  // Track 1's 8 bars count only once it holds a note; track 0's 2 bars always count.
  EXPECT_EQ(pattern.GetLengthBars(false), 8);
  EXPECT_EQ(pattern.GetLengthTicks(true), 8 * 384) << "the cache followed the note";
  pattern.SetSignature(0, 1, false);  // 2/4
  // Signature code 1 is 2/4, a bar of 192 ticks, so the 8 bars make 1536 ticks.
  EXPECT_EQ(pattern.GetLengthTicks(true), 8 * 192);
}

TEST(Pattern, RecordedNotesInTheCountInStartThePatternOrAreDropped) {
  const struct {
    int onWhen;
    int offWhen;
    std::vector<Span> stored;
  } cases[] = {{-20, 30, {{36, 0, 30}}}, {-20, -5, {}}};
  for (const auto& c : cases) {
    APattern pattern;
    pattern.SetTrackQuantization(0, 0, false);
    pattern.ApplyRecordNoteCommand(0, std::make_shared<ANoteEvent>(36, 1.0f, c.onWhen, c.onWhen, 0, -1));
    // The note-on is held until its note-off arrives, which empties the held notes again.
    EXPECT_EQ(pattern.GetHeldRecordNoteCount(), 1u);
    pattern.ApplyRecordNoteCommand(0, std::make_shared<ANoteEvent>(36, 0.0f, c.offWhen, c.offWhen, 0, -1));
    EXPECT_EQ(pattern.GetHeldRecordNoteCount(), 0u);
    EXPECT_EQ(Spans(pattern.GetTrack(0)), c.stored) << c.onWhen << ".." << c.offWhen;
    EXPECT_TRUE(pattern.IsDirty());
  }
}

TEST(Pattern, ARecordedNoteWhoseNoteOffWrapsEndsOnTheLoopsLastTick) {
  APattern pattern;
  pattern.SetTrackBarLength(0, 1, false);
  pattern.SetTrackQuantization(0, 0, false);
  pattern.ApplyRecordNoteCommand(0, std::make_shared<ANoteEvent>(36, 1.0f, 300, 300, 0, 0));
  // The note-off comes at tick 20 of the next pass, counted on as 384 + 20 = 404. The note is
  // therefore held to the loop's last tick, 383, which makes it 83 ticks long.
  pattern.ApplyRecordNoteCommand(0, std::make_shared<ANoteEvent>(36, 0.0f, 20, 404, 0, -1));
  ASSERT_EQ(pattern.GetTrack(0).GetNoteCount(), 1);
  const AStoredNote& note = *pattern.GetTrack(0).NotesBegin();
  EXPECT_EQ(note.GetStart(), 300);
  EXPECT_EQ(note.end, 383);
  EXPECT_EQ(note.duration, 83);
}

TEST(Pattern, SoloSilencesTheOtherTracksAndACopyStartsWithoutMuteOrSolo) {
  APattern pattern;
  pattern.SetTrackMute(5, true);
  EXPECT_TRUE(pattern.GetTrack(5).IsSilenced());
  pattern.SetTrackSolo(3, true);
  // With track 3 soloed, every other track is silenced, including the muted track 5.
  for (int i = 0; i < APattern::kTrackCount; ++i) EXPECT_EQ(pattern.GetTrack(i).IsSilenced(), i != 3) << i;
  pattern.SetTrackSolo(3, false);
  // Once the solo ends, only the mute still silences a track: track 5.
  for (int i = 0; i < APattern::kTrackCount; ++i) EXPECT_EQ(pattern.GetTrack(i).IsSilenced(), i == 5) << i;

  pattern.SetTrackSolo(2, true);
  pattern.SetTrackQuantization(6, 2, false);
  pattern.SetWritable(false);
  pattern.SetDirty(false);
  // The source is soloed, read-only and clean. The copy drops every mute and solo, owns its own
  // tracks, and is writable and dirty, yet it keeps track 6's grid.
  const APattern copy(pattern);
  for (int i = 0; i < APattern::kTrackCount; ++i) {
    EXPECT_FALSE(copy.IsTrackMuted(i) || copy.IsTrackSoloed(i) || copy.GetTrack(i).IsSilenced()) << i;
    EXPECT_EQ(copy.GetTrack(i).GetIndex(), i);
    EXPECT_EQ(copy.GetTrack(i).GetOwner(), &copy);
  }
  EXPECT_TRUE(copy.IsWritable());
  EXPECT_TRUE(copy.IsDirty());
  EXPECT_EQ(copy.GetTrack(6).GetQuantizeSetting().GetResolution(), 2u) << "the grid follows the copied track";
}

TEST(Pattern, MixStateComesBackAfterAnExport) {
  APattern pattern;
  pattern.SetTrackMute(1, true);
  pattern.SetTrackSolo(4, true);
  pattern.TogglePadMute(2, 36);
  pattern.SaveMixStateForExport();
  pattern.SetAllTracksSoloed(false);
  pattern.SetAllTracksMuted(false);
  pattern.ClearPadMutes();
  pattern.RestoreMixStateAfterExport();
  EXPECT_TRUE(pattern.IsTrackMuted(1));
  EXPECT_TRUE(pattern.IsTrackSoloed(4));
  EXPECT_TRUE(pattern.IsPadMuted(2, 36));
  // Track 0 is silenced again because the restored solo on track 4 silences every other track.
  EXPECT_TRUE(pattern.GetTrack(0).IsSilenced());
}

// --- properties -----------------------------------------------------------------------------------

std::vector<std::string> Names(APattern::PropertyIterator begin, APattern::PropertyIterator end) {
  std::vector<std::string> names;
  for (auto p = begin; p != end; ++p) names.push_back((*p)->GetName());
  return names;
}

TEST(PatternProperties, TheListsHoldTheirPropertiesInOrderWithTheirTexts) {
  EXPECT_EQ(Names(APattern::PatternPropertiesBegin(), APattern::PatternPropertiesEnd()),
            (std::vector<std::string>{"Bar Length", "Quantize", "Rec Mode", "Swing", "Signature", "Pre-roll",
                                      "Click Vol", "Click", "Step Div"}));
  APattern pattern;
  pattern.SetTrackPan(2, -35, false);
  const struct {
    const char* name;
    bool mixer;
    int track;
    std::string text;
  } cases[] = {{"Quantize", false, 0, "1/16"}, {"Rec Mode", false, 0, "overdub"}, {"Signature", false, 0, "4/4"},
               {"Click", false, 0, "rec only"}, {"Step Div", false, 0, "1/4"},    {"Pan", true, 2, "L35"},
               {"Pan", true, 0, "0"},         {"Filter", true, 0, "off"},        {"Level", true, 0, "100"}};
  for (const auto& c : cases) {
    // A name is looked up in the mixer list or the pattern list, and that list's end means not
    // found.
    const auto found = c.mixer ? APattern::FindMixerProperty(c.name) : APattern::FindPatternProperty(c.name);
    ASSERT_NE(found, c.mixer ? APattern::MixerPropertiesEnd() : APattern::PatternPropertiesEnd()) << c.name;
    EXPECT_EQ((*found)->GetValueText(&pattern, c.track), c.text) << c.name;
  }
  APatternPropertyHandler* swing = *APattern::FindPatternProperty("Swing");
  // Asking for 500 is held at the top of the swing range, 100.
  swing->AdjustBy(&pattern, -1, 500, false);
  EXPECT_EQ(pattern.GetSwing(), 100) << "held within the range";
  APatternPropertyHandler* bars = *APattern::FindPatternProperty("Bar Length");
  // Track −1 fails the track index check; a null pattern throws the property handler's own
  // exception.
  EXPECT_THROW(bars->GetValue(&pattern, -1), AImplementationException);
  EXPECT_THROW(bars->GetValue(nullptr, 0), APropertyHandlerException);
}

TEST(PatternProperties, TheSecondFilterParameterIsShownUnderItsLabel) {
  APattern pattern;
  // The second filter parameter is the eighth mixer property.
  const auto param2 = APattern::MixerPropertiesBegin() + 7;
  // SetTrackFilterMode returns the parameter's new label, and the property is then found under
  // that label only, never under Param2.
  EXPECT_EQ(pattern.SetTrackFilterMode(0, 6, false), "Gain");
  EXPECT_EQ(APattern::FindMixerProperty("Gain"), param2);
  EXPECT_EQ(APattern::FindMixerProperty("Param2"), APattern::MixerPropertiesEnd());
  EXPECT_EQ(pattern.SetTrackFilterMode(0, 2, false), "Q");
  EXPECT_EQ(pattern.SetTrackFilterMode(0, 0, false), "Q") << "mode 0 keeps the label the parameter has";
  // 99 is brought down to mode 7, which labels the parameter Gain.
  EXPECT_EQ(pattern.SetTrackFilterMode(0, 99, false), "Gain") << "brought into 0..7";
  EXPECT_EQ(pattern.GetTrackFilterMode(0), 7);
  // The label is read through a static function, so it is the one the last mode change set.
  EXPECT_EQ(APattern::FilterParamLabel(), "Gain");
}

}  // namespace

namespace {

// A recorded note whose note-off the grid puts on or before its start ends on the grid line after
// the line it started on, swung as that line is and never past the loop's end; placed again from
// its recorded ticks it ends there too. Tracks quantize at full strength only, where a placed tick
// lies on its line or at most half a step after it (swung): that is what lets the line be found
// from the placed tick alone.
TEST_F(TrackTest, ANoteEndingOnItsStartsStepEndsOnTheNextLineSwungAsThatLineIs) {
  const struct {
    const char* what;
    int quantization;
    int swing;
    int on;
    int off;
    Span stored;
  } cases[] = {
      {"an even line's note: the next line is odd, swung", 4, 50, 47, 50, {36, 48, 78}},
      {"at full swing", 2, 100, 100, 120, {36, 96, 168}},
      {"an odd line's note, swung: the next line is even", 2, 50, 50, 60, {36, 60, 96}},
      {"the last line of a triplet grid: held at the loop's end", 3, 0, 370, 371, {36, 372, 384}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Track().ClearNotes();
    pattern.SetTrackQuantization(0, c.quantization, false);
    pattern.SetSwingValue(c.swing, false);
    EXPECT_EQ(Track().GetQuantizeSetting().GetStrength(), 1.0f) << "a track quantizes at full strength";
    ANoteEvent on = On(36, c.on);
    ANoteEvent off = Off(36, c.off);
    Track().AddNoteWithNoteOff(on, off, true);
    EXPECT_EQ(Spans(Track()), (std::vector<Span>{c.stored}));
    Track().Requantize();
    EXPECT_EQ(Spans(Track()), (std::vector<Span>{c.stored})) << "placed again";
  }
}

}  // namespace

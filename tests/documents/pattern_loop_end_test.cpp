// Notes at a pattern loop's end: a recorded note that quantizing pushes onto the end plays at the
// loop's start, and an external track's note that ends past the end is ended its length after it
// began.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "PatternPlaybackSupport.h"
#include "TransportTestSupport.h"
#include "documents/APattern.h"

namespace {

using KitTesting::KitHolder;
using PlaybackTesting::kLoop;
using PlaybackTesting::MakeOneBar;
using PlaybackTesting::PadKit;
using PlaybackTesting::PlayTicks;
using PlaybackTesting::ScopedRecordingMidi;
using PlaybackTesting::TakeQueuedNotes;
using TransportTesting::TransportRig;

TEST(PatternLoopEnd, ARecordedNoteQuantizedOntoTheLoopsEndPlaysAtItsStart) {
  struct Case {
    int quantization;  // 4: sixteenths (24 ticks), 2: eighths (48 ticks)
    int played;        // the tick the pad was hit on
    int plays;         // the tick it plays on, every loop
  };
  for (const Case& c : {Case{4, 380, 0}, Case{4, 373, 0}, Case{2, 370, 0}, Case{4, 371, 360}}) {
    SCOPED_TRACE(testing::Message() << "quantization " << c.quantization << ", hit at " << c.played);
    TransportRig rig;
    APattern pattern;
    MakeOneBar(pattern);
    KitHolder kit = PadKit({36});
    pattern.SetTrackKit(0, kit.get());
    pattern.SetTrackQuantization(0, c.quantization, false);
    pattern.ApplyRecordNoteCommand(0, std::make_shared<ANoteEvent>(36, 1.0f, c.played, c.played, 0, 0));
    pattern.ApplyRecordNoteCommand(0,
                                   std::make_shared<ANoteEvent>(36, 0.0f, c.played + 2, c.played + 2, 0, -1));
    ASSERT_EQ(pattern.GetTrack(0).GetNoteCount(), 1);
    TakeQueuedNotes(rig.state);
    for (int loop = 0; loop < 2; ++loop) PlayTicks(pattern, loop * kLoop, (loop + 1) * kLoop);
    EXPECT_EQ(TakeQueuedNotes(rig.state),
              (std::vector<std::pair<int, int>>{{0, c.plays}, {0, kLoop + c.plays}}))
        << "once a loop";
  }
}

TEST(PatternLoopEnd, AnExternalNoteEndingPastTheLoopsEndIsEndedItsLengthAfterItBegins) {
  struct Case {
    const char* how;
    int start;   // where it plays
    int length;  // ticks until its note-off
  };
  const Case cases[] = {
      {"its note-off came after the loop began again", 370, 34},
      {"its end went round the loop when the grid changed", 360, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TransportRig rig;
    ScopedRecordingMidi midi;
    APattern pattern;
    MakeOneBar(pattern);
    constexpr int kTrack = APattern::kFirstExternalTrack;
    ASSERT_TRUE(pattern.IsTrackExternal(kTrack));
    if (c.start == 370) {
      pattern.AddTrackNote(kTrack, ANoteEvent(60, 1.0f, 370, -1, 0, -1));
      pattern.AddTrackNote(kTrack, ANoteEvent(60, 0.0f, 20, -1, 0, -1));
    } else {
      // 370..400 on sixteenths: 360..408, and 408 is tick 24 of the next loop.
      pattern.AddTrackNote(kTrack, ANoteEvent(60, 1.0f, 370, -1, 0, 30));
      pattern.SetTrackQuantization(kTrack, 4, false);
    }
    ASSERT_EQ(pattern.GetTrack(kTrack).GetNoteCount(), 1);
    const AStoredNote& stored = *pattern.GetTrack(kTrack).NotesBegin();
    ASSERT_EQ(stored.GetStart(), c.start);
    ASSERT_LT(stored.end, stored.GetStart()) << "the end is in the next loop";

    PlayTicks(pattern, 0, kLoop);
    ASSERT_EQ(midi.messages.size(), 2u);
    const auto& [onKind, onNote, onVelocity, onChannel, onTime] = midi.messages[0];
    const auto& [offKind, offNote, offVelocity, offChannel, offTime] = midi.messages[1];
    EXPECT_EQ(onKind, 'n');
    EXPECT_EQ(offKind, 'o');
    EXPECT_EQ(offNote, 60);
    EXPECT_EQ(offChannel, onChannel);
    EXPECT_EQ(offTime - onTime, c.length * 5) << "note-on at " << onTime << ", note-off at " << offTime;
  }
}

}  // namespace

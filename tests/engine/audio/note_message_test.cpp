// Facts about the note-triggered message: what listeners read from it, and where its memory goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AEnvelope.h"
#include "core/ATamboroException.h"
#include "engine/audio/ANoteFactory.h"
#include "engine/audio/ANoteMessage.h"

namespace {

// The note is owned by a shared pointer that releases it through ADeleteNote. The instrument id is
// passed as the string "12", and the test expects GetInstrumentId to return it as the integer 12.
SoundCore::NotePtr MakeNote(const std::string& instrumentId, int track, int length) {
  SoundCore::NotePtr note(new SoundCore::Note, SoundCore::ADeleteNote());
  note->set_instrument(std::make_shared<SoundCore::Instrument>(instrumentId, "Kick", nullptr));
  note->set_track(track);
  note->set_length(length);
  return note;
}

TEST(NoteMessage, ListenersReadTrackInstrumentAndLengthOfTheNote) {
  const AEnvelope envelope(new ANoteMessage(MakeNote("12", 3, 48)));
  EXPECT_EQ(envelope.GetMessageKind(), 10u);
  const ANoteMessage& message = envelope.GetMessageAs<ANoteMessage>();
  EXPECT_EQ(message.GetTrack(), 3);
  EXPECT_EQ(message.GetInstrumentId(), 12);
  // The duration a listener reads is the note's length: set_length(48) is read back as 48.
  EXPECT_EQ(message.GetDuration(), 48);
  // The text lists track, instrument and duration in that order, here 3, 12 and 48.
  EXPECT_EQ(message.ToString(), "Note message = (track)3, (inst)12, (duration)48");

  // Copying the message copies its note pointer, so both messages must point at the same note.
  const ANoteMessage copy(message);
  EXPECT_EQ(copy.GetNote(), message.GetNote()) << "a copy shares the note";
}

TEST(NoteMessage, EveryGetterOfAMessageWithoutANoteSaysWhatWasAsked) {
  const ANoteMessage empty;
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[&] { empty.GetNote(); }, "ANoteMessage: trying to get note when fNote is NULL."},
      {[&] { empty.GetDuration(); }, "ANoteMessage: trying to get note duration when fNote is NULL."},
      {[&] { empty.GetInstrumentId(); },
       "ANoteMessage: trying to get note instrument id when fNote is NULL."},
      {[&] { empty.GetTrack(); }, "ANoteMessage: trying to get note track number when fNote is NULL."},
  };
  // Each getter is called on a message that holds no note, and each must throw
  // AImplementationException with its own text.
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached only when the getter returned normally. The failure is recorded and the loop moves
      // on to the next case.
      ADD_FAILURE() << "expected AImplementationException: " << c.text;
    } catch (const AImplementationException& e) {
      const std::string what = e.what();
      // Only the end of what() is compared, so the test accepts any text placed before the
      // expected message.
      EXPECT_EQ(what.substr(what.size() - c.text.size()), c.text);
    }
  }
}

TEST(NoteMessage, APooledMessageGoesBackToItsPoolAndLetsGoOfTheNote) {
  ANoteMessage::Pool pool(SoundCore::kNoteMessagePoolCapacity);
  pool.Init();
  SoundCore::NotePtr note = MakeNote("1", 0, -1);
  std::vector<AEnvelope> envelopes;
  for (int i = 0; i < SoundCore::kNoteMessagePoolCapacity; ++i) {
    ANoteMessage* m = pool.Alloc();
    // SetPool ties the message to this pool. The test then expects that destroying its envelope
    // returns the slot to the pool and drops the message's reference to the note.
    m->SetPool(&pool);
    m->SetNote(note);
    envelopes.emplace_back(m);
  }
  // All slots are now in use, so one more Alloc must throw.
  EXPECT_THROW(pool.Alloc(), std::bad_alloc);
  // Each pooled message holds one reference to the note, and the local variable holds one more.
  EXPECT_EQ(note.use_count(), 1 + SoundCore::kNoteMessagePoolCapacity);
  const AMessage* last = envelopes.back().GetMessage();
  envelopes.pop_back();
  // Popping the last envelope released exactly one reference.
  EXPECT_EQ(note.use_count(), SoundCore::kNoteMessagePoolCapacity);
  ANoteMessage* again = pool.Alloc();
  // The slot freed by that envelope is the next one the pool hands out.
  EXPECT_EQ(static_cast<const AMessage*>(again), last);
  again->SetPool(&pool);
  envelopes.emplace_back(again);
  envelopes.clear();
  // Clearing every envelope leaves only the local reference.
  EXPECT_EQ(note.use_count(), 1);
}

}  // namespace

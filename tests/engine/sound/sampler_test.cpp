// The sampler's note life cycle: starting, mute-group chokes, note-offs with their release
// timing and gate lengths, stopping by instrument and track, control events and pitch bend.
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/NullDriver.h"
#include "engine/sound/NoteStorage.h"
#include "engine/sound/Sampler.h"
#include "HeapCounter.h"

using SoundCore::ADeleteNote;
using SoundCore::ADSR;
using SoundCore::AControlEvent;
using SoundCore::ControlEventPtr;
using SoundCore::Instrument;
using SoundCore::InstrumentLayer;
using SoundCore::InstrumentPtr;
using SoundCore::Note;
using SoundCore::NotePtr;
using SoundCore::Sampler;

namespace {

// Builds an instrument whose envelope has a release of 1000 and whose single layer 0 holds no
// sample, so notes can be started, released and stopped without producing audio; muteGroup -1 puts
// it in no group.
InstrumentPtr MakeInstrument(const std::string& id, int muteGroup = -1, int triggerMode = SoundCore::kTriggerRetrigger) {
  auto instrument = std::make_shared<Instrument>(id, "i" + id, std::make_unique<ADSR>(0.0f, 0.0f, 1.0f, 1000.0f));
  instrument->set_layer(std::make_shared<InstrumentLayer>(nullptr), 0);
  instrument->set_mute_group(muteGroup);
  instrument->set_trigger_mode(triggerMode);
  return instrument;
}

// A note on a track that starts at a frame and has already played some frames of its layer.
NotePtr Hit(const InstrumentPtr& instrument, int track, std::uint32_t startFrame, float played = 0.0f,
            float velocity = 1.0f) {
  // The note comes from AllocNote and is released through ADeleteNote, so the smart pointer frees
  // it with the matching deleter rather than plain delete.
  NotePtr note(SoundCore::AllocNote(instrument, nullptr, 0, velocity, 0.5f, 0.5f, -1, 0.0f), ADeleteNote());
  note->set_track(track);
  note->set_start_frame(startFrame);
  // A null instrument yields a bare note with no layer, position or envelope step, which the first
  // test feeds to note_on to show it is ignored.
  if (instrument != nullptr) {
    note->set_layer(instrument->get_layer(0));
    // The played frames are what the sampler compares with a note-off's or a choking note's start
    // frame: if they already reach it, the note releases at once, otherwise the release is
    // scheduled for the remaining gap.
    note->AdvanceLayerPosition(played);
    note->get_adsr().get_value(1.0f);  // sounding: past its (empty) attack
  }
  return note;
}

// PlayingNotesLocked needs the sampler's lock, so the list is copied under it and the lock is
// dropped before returning; afterwards the lock holder reads as empty again.
std::vector<NotePtr> Playing(Sampler& sampler) {
  sampler.lock("test");
  std::vector<NotePtr> notes = sampler.PlayingNotesLocked();
  sampler.unlock();
  return notes;
}

// A released note reports the release state right away, while a note whose release is still to
// come keeps its state and only carries a scheduled release.
bool Releasing(const NotePtr& note) { return note->get_adsr().get_state() == SoundCore::kAdsrRelease; }

}  // namespace

// Each note_on puts the note at the front of the playing list, so the later note comes first; a
// note without an instrument and a null pointer both leave the list unchanged.
TEST(SamplerLifeCycle, NotesStartNewestFirstAndANoteWithoutInstrumentIsIgnored) {
  Sampler sampler;
  InstrumentPtr kick = MakeInstrument("36");
  NotePtr first = Hit(kick, 0, 0), second = Hit(kick, 0, 10);
  sampler.note_on(first);
  sampler.note_on(second);
  sampler.note_on(Hit(nullptr, 0, 0));
  sampler.note_on(nullptr);
  EXPECT_EQ(Playing(sampler), (std::vector<NotePtr>{second, first}));
  EXPECT_STREQ(sampler.GetLockHolder(), "");
}

// A choke only releases the sounding note: both notes stay in the playing list, and only the first
// case gets a scheduled release.
TEST(SamplerLifeCycle, AMuteGroupChokesOtherInstrumentsOfTheGroupOnTheSameTrackOnly) {
  struct Case {
    const char* what;
    bool sameInstrument;
    int otherGroup;
    int otherTrack;
    bool choked;
  };
  const Case cases[] = {
      {"other instrument, same group, same track", false, 1, 0, true},
      {"other instrument, same group, other track", false, 1, 1, false},
      {"other instrument, other group", false, 2, 0, false},
      {"the same instrument", true, 1, 0, false},
  };
  for (const Case& c : cases) {
    Sampler sampler;
    InstrumentPtr closedHat = MakeInstrument("42", 1);
    InstrumentPtr other = c.sameInstrument ? closedHat : MakeInstrument("46", c.otherGroup);
    NotePtr sounding = Hit(other, c.otherTrack, 1000);
    sampler.note_on(sounding);
    sampler.note_on(Hit(closedHat, 0, 1500));
    EXPECT_EQ(Playing(sampler).size(), 2u) << c.what;
    if (c.choked) {
      // Not yet played up to the new note's start: released exactly where the new note begins.
      EXPECT_FALSE(Releasing(sounding)) << c.what;
      // The choked note has played 0 frames and the new note starts 1500 - 1000 = 500 frames after
      // it, so the release lands 500 frames ahead.
      EXPECT_FLOAT_EQ(sounding->get_adsr().get_scheduled_release(), 1.0f + 500.0f) << c.what;
    } else {
      EXPECT_FLOAT_EQ(sounding->get_adsr().get_scheduled_release(), 0.0f) << c.what;
      EXPECT_FALSE(Releasing(sounding)) << c.what;
    }
  }
}

TEST(SamplerLifeCycle, ANoteOffReleasesEveryNoteOfTheInstrumentIdOnItsTrackAtItsStartFrame) {
  Sampler sampler;
  InstrumentPtr kick = MakeInstrument("36");
  // The copy shares the id "36" but is a separate object, so releasing late shows that a note-off
  // matches by id and not by pointer.
  auto copyOfKick = std::make_shared<Instrument>(*kick);  // same id "36", another object
  InstrumentPtr snare = MakeInstrument("38");

  NotePtr early = Hit(kick, 2, 0, 1000.0f);       // 4410 frames before the note-off, 1000 played
  // Having played 5000 of the 4410 frames up to the note-off, this note has nothing left to
  // schedule and goes straight into release.
  NotePtr late = Hit(copyOfKick, 2, 0, 5000.0f);  // already played past the note-off's frame
  NotePtr otherTrack = Hit(kick, 3, 0);
  NotePtr otherInstrument = Hit(snare, 2, 0);
  for (const NotePtr& n : {early, late, otherTrack, otherInstrument}) sampler.note_on(n);

  // The note-off is itself a note, with velocity 0 and start frame 4410, on track 2 for kick.
  sampler.note_off(Hit(kick, 2, 4410, 0.0f, 0.0f));
  EXPECT_FALSE(Releasing(early));
  // The gap is 4410 - 0 = 4410 frames, of which 1000 are already played, leaving 3410.
  EXPECT_FLOAT_EQ(early->get_adsr().get_scheduled_release(), 1.0f + 3410.0f);
  EXPECT_TRUE(Releasing(late));
  EXPECT_FALSE(Releasing(otherTrack));
  EXPECT_FLOAT_EQ(otherTrack->get_adsr().get_scheduled_release(), 0.0f);
  EXPECT_FALSE(Releasing(otherInstrument));
  EXPECT_EQ(Playing(sampler).size(), 4u) << "a note-off releases, it does not remove";
  // Only gate modes are given a length on note-off; -1 is the unset length that retrigger notes
  // keep.
  EXPECT_EQ(early->get_length(), -1) << "retrigger notes keep their length";
}

TEST(SamplerLifeCycle, GateNotesGetALengthThatEndsThemAfterTheirRelease) {
  struct Case {
    int mode;
    float tickSize;
    std::int32_t length;
  };
  const Case cases[] = {
      {SoundCore::kTriggerGate, 100.0f, 54},         // (4410 played + 1000 release + 0 delay) / 100
      {SoundCore::kTriggerOneShotGate, 100.0f, 54},
      {SoundCore::kTriggerGate, 0.0f, 0},            // no tick size yet: the note ends with its release
      {SoundCore::kTriggerOneShot, 100.0f, -1},      // only gate modes get a length
  };
  for (const Case& c : cases) {
    Sampler sampler;
    SoundCore::NullDriver driver;
    // The sampler reads the tick size from the driver's transport when it computes a gate length,
    // which is why the driver must be set as the audio output before the note-off.
    driver.transport.tickSize = c.tickSize;
    sampler.set_audio_output(&driver);
    InstrumentPtr pad = MakeInstrument("40", -1, c.mode);
    NotePtr held = Hit(pad, 0, 0, 4410.0f);
    sampler.note_on(held);
    sampler.note_off(Hit(pad, 0, 100, 0.0f, 0.0f));  // arrives after the note has played past it
    EXPECT_TRUE(Releasing(held)) << "mode " << c.mode;
    // In the first two cases 5410 / 100 = 54.1 becomes 54, so the length is truncated to whole
    // ticks.
    EXPECT_EQ(held->get_length(), c.length) << "mode " << c.mode << " tick " << c.tickSize;
  }
}

TEST(SamplerLifeCycle, StoppingRemovesNotesAtOnceByInstrumentTrackOrAll) {
  Sampler sampler;
  InstrumentPtr kick = MakeInstrument("36"), snare = MakeInstrument("38");
  NotePtr k0 = Hit(kick, 0, 0), k1 = Hit(kick, 1, 0), s0 = Hit(snare, 0, 0), s1 = Hit(snare, 1, 0);
  for (const NotePtr& n : {k0, k1, s0, s1}) sampler.note_on(n);

  // stop_playing_notes removes both kick notes from every track at once, leaving s1 ahead of s0 in
  // newest-first order.
  sampler.stop_playing_notes(kick);
  EXPECT_EQ(Playing(sampler), (std::vector<NotePtr>{s1, s0}));
  EXPECT_FALSE(Releasing(k0)) << "stopped without a release";

  // Restarting k0 puts it back at the front, so the track stop then has to remove k0 and s0
  // together, leaving only s1.
  sampler.note_on(k0);
  sampler.StopPlayingNotesOnTrack(0);
  EXPECT_EQ(Playing(sampler), (std::vector<NotePtr>{s1}));

  sampler.StopAllPlayingNotes();
  EXPECT_TRUE(Playing(sampler).empty());
}

TEST(SamplerLifeCycle, TheLastNoteOfADroppedInstrumentTakesItAlongWhenStopped) {
  Sampler sampler;
  // Only a weak reference is kept, so once the scope closes the sampler's note is the last owner
  // of the instrument.
  std::weak_ptr<Instrument> watched;
  {
    InstrumentPtr kick = MakeInstrument("36");
    watched = kick;
    sampler.note_on(Hit(kick, 0, 0));
  }
  EXPECT_FALSE(watched.expired()) << "a sounding note keeps its instrument";
  sampler.StopAllPlayingNotes();
  EXPECT_TRUE(watched.expired());
}

TEST(SamplerLifeCycle, WhenEveryVoiceIsTakenTheOldestNoteMakesRoom) {
  Sampler sampler;
  InstrumentPtr kick = MakeInstrument("36");
  NotePtr oldest = Hit(kick, 0, 0);
  sampler.note_on(oldest);
  // Together with oldest this fills every voice, so the next note_on has to evict something to
  // make room.
  for (std::size_t i = 1; i < Sampler::kMaxPlayingNotes; ++i) sampler.note_on(Hit(kick, 0, 0));
  NotePtr newest = Hit(kick, 0, 0);
  sampler.note_on(newest);
  const std::vector<NotePtr> playing = Playing(sampler);
  EXPECT_EQ(playing.size(), Sampler::kMaxPlayingNotes);
  EXPECT_EQ(playing.front(), newest);
  // The list stays at the maximum size, newest leads it, and oldest is the one that was dropped.
  EXPECT_EQ(std::find(playing.begin(), playing.end(), oldest), playing.end());
}

TEST(SamplerLifeCycle, ControlEventsChangeTrackValuesWhenApplied) {
  Sampler sampler;
  // A null event is not queued, as the later pending count of 4 shows for the four real events.
  sampler.AddControlEvent(nullptr);
  auto event = [](int track, int type, float value) {
    ControlEventPtr e = std::make_shared<AControlEvent>();
    e->Set(track, type, value, 0);
    return e;
  };
  sampler.AddControlEvent(event(5, SoundCore::kControlPitchOffset, 2.0f));
  sampler.AddControlEvent(event(5, SoundCore::kControlFilterModulation, 0.3f));
  sampler.AddControlEvent(event(16, SoundCore::kControlPitchOffset, 9.0f));  // no such track
  sampler.AddControlEvent(event(4, 7, 9.0f));                                  // no such type
  sampler.lock("Sampler::process");
  // Events for a track or type that does not exist are still queued; they only have no effect once
  // applied.
  EXPECT_EQ(sampler.GetPendingControlEventCountLocked(), 4u);
  EXPECT_FLOAT_EQ(sampler.GetTrackPitchOffset(5), 0.0f) << "only from the next block on";
  sampler.ApplyPendingControlEventsLocked();
  EXPECT_EQ(sampler.GetPendingControlEventCountLocked(), 0u);
  sampler.unlock();

  EXPECT_FLOAT_EQ(sampler.GetTrackPitchOffset(5), 2.0f);
  EXPECT_FLOAT_EQ(sampler.GetTrackFilterModulation(5)[0], 0.3f);
  EXPECT_FLOAT_EQ(sampler.GetTrackPitchOffset(4), 0.0f);
  // The reset clears the pitch offset of track 5 but leaves its filter modulation as it was.
  sampler.ResetControlValueOnTrack(5);
  EXPECT_FLOAT_EQ(sampler.GetTrackPitchOffset(5), 0.0f);
  EXPECT_FLOAT_EQ(sampler.GetTrackFilterModulation(5)[0], 0.3f) << "the filter modulation stays";
}

TEST(SamplerLifeCycle, AFullEventListAppliesItsOldestEventToMakeRoom) {
  Sampler sampler;
  for (std::size_t i = 0; i < Sampler::kMaxPendingControlEvents; ++i) {
    ControlEventPtr e = std::make_shared<AControlEvent>();
    e->Set(1, SoundCore::kControlPitchOffset, static_cast<float>(i), 0);
    sampler.AddControlEvent(e);
  }
  ControlEventPtr last = std::make_shared<AControlEvent>();
  last->Set(1, SoundCore::kControlPitchOffset, -4.0f, 0);
  // The list is full, so adding this event first applies the oldest one, value 0, before queuing
  // the new one.
  sampler.AddControlEvent(last);
  EXPECT_FLOAT_EQ(sampler.GetTrackPitchOffset(1), 0.0f) << "the first event, applied early";
  sampler.lock("Sampler::process");
  sampler.ApplyPendingControlEventsLocked();
  sampler.unlock();
  // The remaining events are applied in the order they were added, so the last one added, -4, is
  // what remains.
  EXPECT_FLOAT_EQ(sampler.GetTrackPitchOffset(1), -4.0f) << "the order of events is kept";
}

TEST(SamplerLifeCycle, PitchBendSpansTheRangeBothWays) {
  Sampler sampler;
  struct Case {
    float value;
    int range;
    float semitones;
  };
  // The expected semitones follow (value - 0.5) * 2 * range, for example (0.75 - 0.5) * 2 * 2 = 1,
  // and a range of 0 always gives 0.
  const Case cases[] = {{1.0f, 12, 12.0f}, {0.0f, 12, -12.0f}, {0.5f, 12, 0.0f}, {0.75f, 2, 1.0f}, {1.0f, 0, 0.0f}};
  for (const Case& c : cases) {
    // One sampler serves every case, so each SetPitchBend must fully replace the previous bend.
    sampler.SetPitchBend(c.value, c.range);
    EXPECT_FLOAT_EQ(sampler.GetPitchBend(), c.semitones) << c.value << " over " << c.range;
  }
}

TEST(SamplerLifeCycle, StartingReleasingAndStoppingNotesAllocateNothing) {
  Sampler sampler;
  InstrumentPtr hat = MakeInstrument("42", 1, SoundCore::kTriggerGate);
  InstrumentPtr openHat = MakeInstrument("46", 1);
  std::vector<NotePtr> notes;
  // The notes alternate between a gate hi-hat and another instrument of the same mute group over
  // four tracks, so the note_on calls also run the choke path.
  for (int i = 0; i < 64; ++i) notes.push_back(Hit(i % 2 == 0 ? hat : openHat, i % 4, 10 * i, 5.0f));
  // A note-off for the gate instrument runs the gate-length path as well.
  const NotePtr noteOff = Hit(hat, 0, 5000, 0.0f, 0.0f);
  std::vector<ControlEventPtr> events;
  for (int i = 0; i < 8; ++i) {
    events.push_back(std::make_shared<AControlEvent>());
    events.back()->Set(i, SoundCore::kControlPitchOffset, 1.0f, 0);
  }

  // Every note and event is built before this count is read, so only the sampler's own work falls
  // between the two readings.
  const long before = HeapCounter::allocations;
  for (const NotePtr& note : notes) sampler.note_on(note);
  sampler.note_off(noteOff);
  for (const ControlEventPtr& event : events) sampler.AddControlEvent(event);
  sampler.lock("Sampler::process");
  sampler.ApplyPendingControlEventsLocked();
  sampler.unlock();
  sampler.StopPlayingNotesOnTrack(1);
  sampler.stop_playing_notes(openHat);
  sampler.StopAllPlayingNotes();
  EXPECT_EQ(HeapCounter::allocations - before, 0);
}

// Notes and control events: set-up from an instrument, pans, voices, send scales, clones, the
// wrap of layer positions, and the engine's pools they come from and go back to.
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/Note.h"
#include "engine/sound/NoteStorage.h"
#include "SoundFixture.h"

using SoundCore::ADeleteNote;
using SoundCore::AControlEvent;
using SoundCore::ADSR;
using SoundCore::Instrument;
using SoundCore::InstrumentLayer;
using SoundCore::InstrumentPtr;
using SoundCore::Note;
using SoundCore::NotePtr;

namespace {

// Checks how notes made by SoundCore::AllocNote or by Clone take their envelope, voices, pans,
// sends and timing, and how AControlEvent starts out and is set. InstrumentWithLayers gives an
// instrument a fixed envelope and empty layers in the chosen slots. Share hands every raw Note* to
// a NotePtr with ADeleteNote, so each note goes back where it came from, whether a pool slot or
// the heap. The NoteLayers fixture builds layers over real sample data for the position-wrap and
// filter tests. Only the NotePools test installs engine pools, through ScopedPools, and they are
// removed again when that test ends.
InstrumentPtr InstrumentWithLayers(std::initializer_list<int> slots) {
  // The envelope values are distinct from the defaults, so the attack of 5 and release of 8
  // checked later prove the note copied this envelope; the bare note further down keeps a release
  // of 1000.
  auto instrument = std::make_shared<Instrument>("36", "Kick", std::make_unique<ADSR>(5.0f, 6.0f, 0.7f, 8.0f));
  // A layer with a null sample is enough here, because the test only asks which slots hold a
  // layer.
  for (int slot : slots) instrument->set_layer(std::make_shared<InstrumentLayer>(nullptr), slot);
  return instrument;
}

// Every note from AllocNote or Clone must go through ADeleteNote: the pool test shows a pooled
// note's slot is handed out again once its last NotePtr is gone.
NotePtr Share(Note* note) { return NotePtr(note, ADeleteNote()); }

// Installs pools for one test and removes them again.
struct ScopedPools {
  // Four notes and two events are small on purpose: the pool test fills both and expects the next
  // allocation to throw std::bad_alloc.
  SoundCore::ANoteFactory notes{4};
  SoundCore::AControlEventPool events{2};
  ScopedPools() {
    // Both pools are initialised before they are handed to the engine.
    notes.Init();
    events.Init();
    SoundCore::SetEnginePools(&notes, &events);
  }
  // The members are destroyed after this body runs, so the engine has to stop pointing at them
  // first, or a later test would allocate from freed pools.
  ~ScopedPools() { SoundCore::SetEnginePools(nullptr, nullptr); }
};

}  // namespace

TEST(Note, InitLimitsPansAndTakesTheInstrumentsEnvelopeAndLayers) {
  InstrumentPtr instrument = InstrumentWithLayers({0, 3});
  // The arguments are position 12, velocity 0.8, left pan 0.8, right pan 0.3, length 48 and pitch
  // 2.0, with no layer chosen.
  NotePtr note = Share(SoundCore::AllocNote(instrument, nullptr, 12, 0.8f, 0.8f, 0.3f, 48, 2.0f));
  // A left pan of 0.8 comes back as 0.5: pans are held between 0 and 0.5, as the setters below
  // show at both ends.
  EXPECT_FLOAT_EQ(note->get_pan_l(), 0.5f);
  EXPECT_FLOAT_EQ(note->get_pan_r(), 0.3f);
  EXPECT_EQ(note->get_position(), 12u);
  EXPECT_FLOAT_EQ(note->get_velocity(), 0.8f);
  EXPECT_EQ(note->get_length(), 48);
  EXPECT_FLOAT_EQ(note->get_pitch(), 2.0f);
  // A new note belongs to no track until set_track is called, which shows as -1.
  EXPECT_EQ(note->get_track(), -1);
  // Only slots 0 and 3 hold layers, so exactly those two voices are active and every other index
  // up to kLayerCount is not.
  for (int i = 0; i < Note::kLayerCount; ++i) EXPECT_EQ(note->IsLayerActive(i), i == 0 || i == 3) << i;
  EXPECT_FLOAT_EQ(note->get_adsr().get_attack(), 5.0f);
  EXPECT_FLOAT_EQ(note->get_adsr().get_release(), 8.0f);

  // A pan below 0 would be read before the start of the pan tables.
  note->set_pan_l(-0.2f);
  // -0.2 is raised to the lower bound of 0.
  EXPECT_FLOAT_EQ(note->get_pan_l(), 0.0f);
  note->set_pan_r(0.9f);
  // 0.9 is lowered to the upper bound of 0.5, the same bound that cut the constructor's 0.8.
  EXPECT_FLOAT_EQ(note->get_pan_r(), 0.5f);

  // Without an instrument no voice is active and the default envelope stands.
  NotePtr bare = Share(SoundCore::AllocNote(nullptr, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f));
  for (int i = 0; i < Note::kLayerCount; ++i) EXPECT_FALSE(bare->IsLayerActive(i));
  // A release of 1000 is the envelope a note keeps when there is no instrument to copy one from.
  EXPECT_FLOAT_EQ(bare->get_adsr().get_release(), 1000.0f);
}

TEST(Note, SendScalesAndTheirBounds) {
  NotePtr note = Share(SoundCore::AllocNote(InstrumentWithLayers({0}), nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f));
  // Every send starts at full scale, 1.0.
  for (int i = 0; i < Note::kSendCount; ++i) EXPECT_FLOAT_EQ(note->GetSendScale(i), 1.0f);
  note->SetSendScale(2, 0.25f);
  // Index 5 lies outside the sends, so the write is dropped and the read below gives 0 instead of
  // 0.75.
  note->SetSendScale(5, 0.75f);
  EXPECT_FLOAT_EQ(note->GetSendScale(2), 0.25f);
  EXPECT_FLOAT_EQ(note->GetSendScale(5), 0.0f);
  // A negative index also reads as 0 rather than touching memory before the sends.
  EXPECT_FLOAT_EQ(note->GetSendScale(-1), 0.0f);
}

TEST(Note, CloneKeepsTheHitButStartsTrackSendsAndTimingAfresh) {
  InstrumentPtr instrument = InstrumentWithLayers({1});
  auto layer = instrument->get_layer(1);
  // Both pans, 0.4 and 0.2, are already within 0..0.5, so the clone must give them back unchanged.
  NotePtr note = Share(SoundCore::AllocNote(instrument, layer, 24, 0.6f, 0.4f, 0.2f, 12, -3.0f));
  note->set_track(3);
  note->SetSendScale(0, 0.1f);
  note->set_start_frame(1000);
  // Clone draws a new note, which is also why it throws in the pool test once the pool is full.
  NotePtr clone = Share(note->Clone());
  // The clone is a separate note, not a second reference to the same one.
  EXPECT_NE(clone, note);
  EXPECT_EQ(clone->get_instrument(), instrument);
  EXPECT_EQ(clone->get_layer(), layer);
  EXPECT_EQ(clone->get_position(), 24u);
  EXPECT_FLOAT_EQ(clone->get_velocity(), 0.6f);
  EXPECT_FLOAT_EQ(clone->get_pan_l(), 0.4f);
  EXPECT_FLOAT_EQ(clone->get_pan_r(), 0.2f);
  EXPECT_EQ(clone->get_length(), 12);
  EXPECT_FLOAT_EQ(clone->get_pitch(), -3.0f);
  // Track, send scales and start frame are not carried over: each goes back to the value a new
  // note has.
  EXPECT_EQ(clone->get_track(), -1);
  EXPECT_FLOAT_EQ(clone->GetSendScale(0), 1.0f);
  EXPECT_EQ(clone->get_start_frame(), 0u);
}

class NoteLayers : public SoundTesting::SoundFilesTest {
 protected:
  // A layer playing a sample of the given frames, looping between the points when asked.
  static std::shared_ptr<InstrumentLayer> LayerOf(const std::string& name, std::uint32_t frames, bool loop,
                                                  std::uint32_t loopStart, std::uint32_t loopEnd) {
    // The buffer holds one mono channel of the given frame count; ownership passes to ASampleData.
    std::unique_ptr<float[]> audio(new float[frames]);
    for (std::uint32_t i = 0; i < frames; ++i) audio[i] = i % 2 == 0 ? 0.5f : -0.5f;  // crossings everywhere
    // The loop flag and loop points are given to the data as they are; the alternating audio
    // leaves no reason to move them to another crossing.
    auto data = std::make_shared<SoundCore::ASampleData>(frames, 44100, std::move(audio), nullptr, loop, loopStart,
                                                         loopEnd);
    // Each layer needs its own name: a Sample made for a file whose data is already cached takes
    // the cached data and drops its own, as the SampleFiles tests show.
    return std::make_shared<InstrumentLayer>(std::make_shared<SoundCore::Sample>(frames, FactoryFile(name), data));
  }
};

TEST_F(NoteLayers, PositionsWrapByTheLoopLengthOnceTheWholeLoopHasPlayed) {
  auto instrument = std::make_shared<Instrument>("1", "Loop", nullptr);
  // A 1000-frame sample without a loop.
  auto plain = LayerOf("samples\\plain.wav", 1000, false, 0, 0);
  // A 3000-frame sample looping from frame 1000 to frame 2000, a loop 1000 frames long.
  auto looped = LayerOf("samples\\loop.wav", 3000, true, 1000, 2000);
  ASSERT_TRUE(looped->get_sample()->is_looping());
  instrument->set_layer(plain, 0);
  instrument->set_layer(looped, 1);
  // Slot 2 holds a layer with no sample at all.
  instrument->set_layer(std::make_shared<InstrumentLayer>(nullptr), 2);
  NotePtr note = Share(SoundCore::AllocNote(instrument, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f));

  struct Case {
    int slot;
    float played;
    float expected;
  };
  const Case cases[] = {
      {0, 1000.4f, 0.0f},     // a little past the end: back to the start
      {0, 999.6f, 999.6f},    // not yet at the end: stays
      {0, 1500.6f, 501.0f},   // rounded half away from zero
      {1, 1200.0f, 200.0f},   // a loop of 1000 frames
      {2, 77.0f, 0.0f},       // a layer without a sample starts over
  };
  // The cases share one note and run in order, so slot 0's positions carry from case to case: 0
  // after the first wrap, then 999.6, then 1500.6.
  for (const Case& c : cases) {
    // set_layer picks the layer whose position the following calls read and change.
    note->set_layer(instrument->get_layer(c.slot));
    // Advancing by the difference puts the position exactly at c.played, whatever the previous
    // case left behind.
    note->AdvanceLayerPosition(c.played - note->GetLayerPosition());
    // The assertion proves the advance landed before the wrap is judged.
    ASSERT_FLOAT_EQ(note->GetLayerPosition(), c.played);
    // For the third case, 1500.6 - 1000 = 500.6, which rounds to 501; for the looped slot, 1200 -
    // (2000 - 1000) = 200.
    note->WrapLayerPositions();
    EXPECT_FLOAT_EQ(note->GetLayerPosition(), c.expected) << "slot " << c.slot << " after " << c.played;
  }
}

TEST_F(NoteLayers, TheCurrentLayersVoiceCarriesItsFilters) {
  auto instrument = std::make_shared<Instrument>("1", "Pad", nullptr);
  auto layer = LayerOf("samples\\pad.wav", 100, false, 0, 0);
  layer->set_filter_cutoff(0.4f);
  layer->set_filter_resonance(0.2f);
  // Slot 5 is the only slot holding a layer, so the note gets exactly one voice.
  instrument->set_layer(layer, 5);
  // The rate is changed only around AllocNote, to show the voice's filter keeps the rate it had
  // when the note started.
  SoundCore::SetEngineSampleRate(48000.0f);
  NotePtr note = Share(SoundCore::AllocNote(instrument, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f));
  // The default is restored at once so later tests see it, and the checks below then show the note
  // kept 48000 anyway.
  SoundCore::SetEngineSampleRate(SoundCore::kDefaultEngineSampleRate);

  // Until set_layer is called, the note has no current layer, so there are no settings to return.
  EXPECT_EQ(note->GetLayerFilterSettings(), nullptr) << "no current layer yet";
  // The position can be asked for by layer before that layer has played, and it starts at 0.
  EXPECT_FLOAT_EQ(note->GetLayerPosition(layer.get()), 0.0f);
  note->set_layer(layer);
  // Once the layer is current, its voice's settings copy the layer's cutoff and resonance.
  ASSERT_NE(note->GetLayerFilterSettings(), nullptr);
  EXPECT_FLOAT_EQ(note->GetLayerFilterSettings()->cutoff, 0.4f);
  EXPECT_FLOAT_EQ(note->GetLayerFilterSettings()->resonance, 0.2f);
  {
    SoundCore::StereoBiquadFilter* filter = note->GetLayerFilter();
    ASSERT_NE(filter, nullptr);
    // A new voice's filter starts switched off, whatever cutoff the layer has.
    EXPECT_EQ(filter->get_type(), SoundCore::kFilterOff);
    EXPECT_FLOAT_EQ(filter->left().get_sample_rate(), 48000.0f) << "the engine's rate when the note started";
    note->SetFilterType(SoundCore::kFilterHighPass);
    // A cutoff of 0.5 with an amount of 0 gives the 5000 Hz checked below on the left channel.
    note->SetFilterCutoffAndAmount(0.5f, 0.0f);
    EXPECT_EQ(filter->get_type(), SoundCore::kFilterHighPass);
    EXPECT_FLOAT_EQ(filter->left().get_cutoff(), 5000.0f);
  }
  // The layer's own settings are not touched by the voice.
  note->GetLayerFilterSettings()->leftOutput = 0.9f;
  // Writing through the voice left the layer at 0, so the voice holds its own copy of the
  // settings.
  EXPECT_FLOAT_EQ(layer->get_filter_settings().leftOutput, 0.0f);
}

TEST(NotePools, NotesAndControlEventsComeFromTheEnginesPoolsAndGoBack) {
  ScopedPools pools;
  InstrumentPtr instrument = InstrumentWithLayers({0});
  std::vector<NotePtr> held;
  // Four notes fill the pool of four.
  for (int i = 0; i < 4; ++i) held.push_back(Share(SoundCore::AllocNote(instrument, nullptr, i, 1.0f, 0.5f, 0.5f, -1, 0.0f)));
  for (const NotePtr& note : held) EXPECT_TRUE(pools.notes.Owns(note.get()));
  // A fifth note has no free slot, and the allocation throws std::bad_alloc rather than falling
  // back to the heap.
  EXPECT_THROW(SoundCore::AllocNote(instrument, nullptr, 0, 1.0f, 0.5f, 0.5f, -1, 0.0f), std::bad_alloc);
  // Clone draws from the same full pool, so it throws as well.
  EXPECT_THROW(held.front()->Clone(), std::bad_alloc);

  Note* freed = held.back().get();
  // This vector held the only reference, so popping it returns the note's slot to the pool.
  held.pop_back();  // the last reference returns the slot
  NotePtr again = Share(SoundCore::AllocNote(instrument, nullptr, 9, 1.0f, 0.5f, 0.5f, -1, 0.0f));
  // The freed slot is the one handed out next.
  EXPECT_EQ(again.get(), freed);
  // The reused slot is set up afresh: it reads the new position 9, not the old 3.
  EXPECT_EQ(again->get_position(), 9u);

  // A note made on the heap goes back to the heap.
  NotePtr heap(new Note(), ADeleteNote());
  // A note made with new is not in the pool, and ADeleteNote sends it back to the heap on reset.
  EXPECT_FALSE(pools.notes.Owns(heap.get()));
  heap.reset();

  SoundCore::ControlEventPtr a(SoundCore::AllocControlEvent());
  SoundCore::ControlEventPtr b(SoundCore::AllocControlEvent());
  EXPECT_TRUE(pools.events.Owns(a.get()));
  // Two events fill the pool of two, so a third throws.
  EXPECT_THROW(SoundCore::AllocControlEvent(), std::bad_alloc);
  AControlEvent* slot = b.get();
  b.reset();
  SoundCore::ControlEventPtr c(SoundCore::AllocControlEvent());
  // Releasing b frees its slot, and the next event takes that very slot.
  EXPECT_EQ(c.get(), slot);
}

TEST(ControlEvent, DefaultsAndSettings) {
  AControlEvent event;
  // A default event has no track (-1), and its position and type start at 65535 and 255.
  EXPECT_EQ(event.GetTrack(), -1);
  EXPECT_EQ(event.GetPosition(), 65535u);
  EXPECT_EQ(event.GetType(), 255);
  EXPECT_FLOAT_EQ(event.GetValue(), 0.0f);
  event.Set(5, SoundCore::kControlPitchOffset, 2.0f, 96);
  // SetPosition after Set leaves the position at 100.
  event.SetPosition(100);
  EXPECT_EQ(event.GetTrack(), 5);
  // kControlPitchOffset reads back as type 1.
  EXPECT_EQ(event.GetType(), 1);
  EXPECT_FLOAT_EQ(event.GetValue(), 2.0f);
  EXPECT_EQ(event.GetPosition(), 100u);
}

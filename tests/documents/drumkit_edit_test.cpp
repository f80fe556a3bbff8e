// Editing kits: notes and layers, chopping a sample over notes, spreading a note, copies,
// reloading and deleting; the engine's view of a kit while it changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DocumentsTestSupport.h"
#include "KitTestSupport.h"
#include "core/ATamboroException.h"
#include "documents/AChopData.h"
#include "documents/ADrumkit.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Sample.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using DocumentTesting::PackTest;
using KitTesting::KitHolder;

// The constructor writes a 10000-frame ramp WAV at samples\Long.wav on the card before each test,
// so LongSample decodes a sample whose full range is 0..10000, as the loading test's expected
// ranges show.
class KitEdits : public PackTest {
 protected:
  KitEdits() { WriteRampWav(OnDisk(CardRoot(), "samples\\Long.wav"), 10000); }

  static SoundCore::SamplePtr LongSample() {
    return SoundCore::Sample::load(ASampleFile(OnCard("samples\\Long.wav")));
  }

  // A kit whose note holds the long sample in layer 0 (range start..end) and a second layer.
  static KitHolder KitWithSample(int note, std::uint32_t start, std::uint32_t end) {
    // Layer 0 gets a narrowed range, pitch 20 and gain 0.7, and layer 1 gets the full sample at
    // pitch -20. The chop and spread tests use these distinct values to tell which layer was
    // copied and how each pitch moved.
    KitHolder kit = KitTesting::EmptyKit();
    SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(note, true);
    SoundCore::SamplePtr sample = LongSample();
    sample->set_range(start, end);
    auto layer = std::make_shared<SoundCore::InstrumentLayer>(sample);
    // The layer records the sample's file, so copies made from it still point at Long.wav.
    layer->set_sample_file(sample->get_file());
    layer->set_pitch(20.0f);
    layer->set_gain(0.7f);
    instrument->set_layer(layer, 0);
    auto second = std::make_shared<SoundCore::InstrumentLayer>(LongSample());
    second->set_pitch(-20.0f);
    instrument->set_layer(second, 1);
    instrument->set_name("source");
    return kit;
  }

  // Reads the start and end frames of the decoded sample on the note's layer. {0, 0} stands for a
  // missing instrument, layer or sample, so a comparison against a real range fails instead of
  // dereferencing null.
  static std::pair<std::uint32_t, std::uint32_t> Range(const ADrumkit& kit, int note, int layer = 0) {
    const SoundCore::InstrumentPtr instrument = kit.GetInstrumentList()->get(note);
    if (!instrument || !instrument->get_layer(layer) || !instrument->get_layer(layer)->get_sample())
      return {0, 0};
    const SoundCore::Sample& sample = *instrument->get_layer(layer)->get_sample();
    return {sample.get_start_frame(), sample.get_end_frame()};
  }
};

TEST_F(KitEdits, InstrumentsAreMadeOnRequestAndNotesAnswerForTheirLayers) {
  // A kit built with new has no instrument list. Lookups and SetInstrumentForNote fail rather than
  // create anything, and KitHolder takes the only reference.
  ADrumkit* bare = new ADrumkit();
  KitHolder noList(bare);
  EXPECT_EQ(bare->GetRefCount(), 1);
  EXPECT_FALSE(bare->KitInstrumentForNote(3, true)) << "no instrument list";
  EXPECT_FALSE(bare->SetInstrumentForNote(std::make_shared<SoundCore::Instrument>("", "", nullptr), 3));
  EXPECT_TRUE(bare->NoteHasLoadedSample(3));

  KitHolder kit = KitTesting::EmptyKit();
  EXPECT_FALSE(kit->KitInstrumentForNote(3, false));
  // An instrument made on request is keyed by the note number as a string and has an empty name.
  // It gets a default envelope of attack 0, decay 0, sustain 1 and release 1000, and asking again
  // returns the same object.
  const SoundCore::InstrumentPtr made = kit->KitInstrumentForNote(3, true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->get_id(), "3");
  EXPECT_EQ(made->get_name(), "");
  EXPECT_FLOAT_EQ(made->get_adsr()->get_attack(), 0.0f);
  EXPECT_FLOAT_EQ(made->get_adsr()->get_decay(), 0.0f);
  EXPECT_FLOAT_EQ(made->get_adsr()->get_sustain(), 1.0f);
  EXPECT_FLOAT_EQ(made->get_adsr()->get_release(), 1000.0f);
  EXPECT_EQ(kit->KitInstrumentForNote(3, true), made);
  // HasInstrumentForNote needs at least one layer but not a sample, so the empty layer at slot 4
  // below is enough. LayerHasSample also needs a decoded sample.
  EXPECT_FALSE(kit->HasInstrumentForNote(3)) << "no layer yet";
  EXPECT_FALSE(kit->NoteHasLoadedSample(3));

  made->set_layer(std::make_shared<SoundCore::InstrumentLayer>(nullptr), 4);
  EXPECT_TRUE(kit->HasInstrumentForNote(3));
  EXPECT_FALSE(kit->LayerHasSample(3, 4));
  made->set_layer(std::make_shared<SoundCore::InstrumentLayer>(LongSample()), 5);
  EXPECT_TRUE(kit->LayerHasSample(3, 5));
  // Slot 16 is past the layer slots and note 4 has no instrument, so both answer false rather than
  // failing.
  EXPECT_FALSE(kit->LayerHasSample(3, 16));
  EXPECT_FALSE(kit->LayerHasSample(4, 0));
  EXPECT_TRUE(kit->NoteHasLoadedSample(3));

  EXPECT_TRUE(kit->SetInstrumentForNote(nullptr, 3));
  EXPECT_FALSE(kit->KitInstrumentForNote(3, false)) << "an empty instrument removes the note's";
}

// Each case chops a sample ranged 100..9000. Chop frames are offsets from the range start, and the
// last region ends at the range end. For {0, 1000, 5000} from chop 0 over notes 0..2, note 0 gets
// 100+0..100+1000 = 100..1100, note 1 gets 1100..5100 and note 2 gets 5100..9000.
TEST_F(KitEdits, ChoppingSpreadsTheRegionsOverNotesAndNeverReadsPastTheChops) {
  const struct {
    const char* what;
    std::vector<std::uint32_t> chops;
    int firstChop;
    int firstNote;
    int lastNote;
    std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>> expected;  // note, range
    std::vector<int> untouched;
  } cases[] = {
      {"three chops over three notes",
       {0, 1000, 5000},
       0,
       0,
       2,
       {{0, {100, 1100}}, {1, {1100, 5100}}, {2, {5100, 9000}}},
       {}},
      {"from the second chop", {0, 1000, 5000}, 1, 4, 5, {{4, {1100, 5100}}, {5, {5100, 9000}}}, {1, 2, 3}},
      {"more notes than chops",
       {0, 1000, 5000},
       0,
       0,
       6,
       {{0, {100, 1100}}, {2, {5100, 9000}}},
       {3, 4, 5, 6}},
      {"past the chops", {0, 1000}, 5, 0, 3, {{0, {100, 9000}}}, {1, 2, 3}},
      {"no chop frame", {}, 0, 0, 3, {{0, {100, 9000}}}, {1, 2, 3}},
  };
  // Notes beyond the last region stay without instruments, so "more notes than chops" stops after
  // note 2. A first chop past the end, or an empty chop list, gives the first note the whole range
  // 100..9000 and touches no other note.
  for (const auto& c : cases) {
    KitHolder kit = KitWithSample(0, 100, 9000);
    const SoundCore::InstrumentPtr playing = kit->KitInstrumentForNote(0, false);
    // The chop data copies the playing sample; each case then overwrites frames and tag.
    AChopData chops(*playing->get_layer(0)->get_sample());
    chops.frames = c.chops;
    chops.tag = -1;
    kit->ChopToLayers(0, 0, chops, c.firstChop, c.firstNote, c.lastNote);
    // Each chopped note is a new instrument copied from the source. It keeps the name, layer 0
    // with its gain, the other layers, the shared decoded audio and the sample file; only the
    // sample range differs.
    for (const auto& [note, range] : c.expected) {
      EXPECT_EQ(Range(*kit, note), range) << c.what << ", note " << note;
      const SoundCore::InstrumentPtr chopped = kit->KitInstrumentForNote(note, false);
      ASSERT_TRUE(chopped) << c.what;
      EXPECT_EQ(chopped->get_name(), "source");
      EXPECT_FLOAT_EQ(chopped->get_layer(0)->get_gain(), 0.7f) << "a copy of the source layer";
      EXPECT_TRUE(chopped->has_layer(1)) << "the instrument's other layers come along";
      EXPECT_EQ(chopped->get_layer(0)->get_sample()->get_data(),
                playing->get_layer(0)->get_sample()->get_data())
          << "the decoded audio is shared";
      EXPECT_EQ(chopped->get_layer(0)->get_sample_file(), OnCard("samples\\Long.wav"));
    }
    for (int note : c.untouched)
      EXPECT_FALSE(kit->KitInstrumentForNote(note, false)) << c.what << ", note " << note;
    // The instrument the engine may be playing is never changed underneath it.
    EXPECT_EQ(playing->get_layer(0)->get_sample()->get_start_frame(), 100u) << c.what;
    EXPECT_EQ(playing->get_layer(0)->get_sample()->get_end_frame(), 9000u) << c.what;
  }

  // Without a source instrument or layer nothing happens.
  KitHolder kit = KitWithSample(0, 100, 9000);
  AChopData chops(*LongSample());
  chops.frames = {0, 10};
  // Note 7 has no instrument and note 0 has nothing in layer 9, so neither call adds an instrument
  // and the list still holds only note 0.
  kit->ChopToLayers(7, 0, chops, 0, 1, 2);
  kit->ChopToLayers(0, 9, chops, 0, 1, 2);
  EXPECT_EQ(kit->GetInstrumentList()->get_size(), 1);
}

TEST_F(KitEdits, ChopDataCopiesHoldTheirOwnSample) {
  // GetSample returns a distinct Sample object that shares the decoded data, so narrowing its
  // range leaves the source at start 0. Copying the chop data copies frames and tag and makes
  // another Sample with the same range, here 10..20. SetSample replaces it with a fresh copy of
  // the given sample, back at start 0.
  const SoundCore::SamplePtr sample = LongSample();
  AChopData chops(*sample);
  chops.frames = {1, 2, 3};
  chops.tag = 5;
  ASSERT_TRUE(chops.GetSample());
  EXPECT_NE(chops.GetSample(), sample);
  EXPECT_EQ(chops.GetSample()->get_data(), sample->get_data());
  chops.GetSample()->set_range(10, 20);
  EXPECT_EQ(sample->get_start_frame(), 0u);
  const AChopData copy(chops);
  EXPECT_EQ(copy.frames, chops.frames);
  EXPECT_EQ(copy.tag, 5);
  EXPECT_NE(copy.GetSample(), chops.GetSample());
  EXPECT_EQ(copy.GetSample()->get_start_frame(), 10u);
  chops.SetSample(*sample);
  EXPECT_EQ(chops.GetSample()->get_start_frame(), 0u);
}

TEST_F(KitEdits, SpreadingTransposesEachCopyByItsDistanceWithinTwoOctaves) {
  // The source note 12 has layer pitches 20 and -20. Each copy at note n adds n - 12 to every
  // layer pitch, clamped to ±24. For note 10 that gives 20-2 = 18 and -20-2 = -22. For note 40 in
  // the second spread it gives 20+28 = 48, clamped to 24, and -20+28 = 8.
  KitHolder kit = KitWithSample(12, 0, 10000);
  const SoundCore::InstrumentPtr source = kit->KitInstrumentForNote(12, false);
  kit->SpreadNoteToRange(12, 10, 16);
  const struct {
    int note;
    float first;
    float second;
  } cases[] = {{10, 18, -22}, {11, 19, -21}, {12, 20, -20}, {13, 21, -19}, {15, 23, -17}, {16, 24, -16}};
  for (const auto& c : cases) {
    const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(c.note, false);
    ASSERT_TRUE(instrument) << c.note;
    EXPECT_FLOAT_EQ(instrument->get_layer(0)->get_pitch(), c.first) << c.note;
    EXPECT_FLOAT_EQ(instrument->get_layer(1)->get_pitch(), c.second) << c.note;
  }
  EXPECT_EQ(kit->KitInstrumentForNote(12, false), source) << "the source stays as it is";
  kit->SpreadNoteToRange(12, 30, 40);
  EXPECT_FLOAT_EQ(kit->KitInstrumentForNote(40, false)->get_layer(0)->get_pitch(), 24.0f) << "clamped";
  EXPECT_FLOAT_EQ(kit->KitInstrumentForNote(40, false)->get_layer(1)->get_pitch(), 8.0f);
  // Source note -4 has no instrument, so nothing is created, not even note 0 inside the range.
  kit->SpreadNoteToRange(-4, -10, 5);
  EXPECT_FALSE(kit->KitInstrumentForNote(0, false)) << "no source, nothing spread";
}

TEST_F(KitEdits, ACopyIsDeepButSharesTheAudioAndHasNoName) {
  // Copy construction clears the name but keeps author, info, the writable flag and the file.
  // Instruments and layers become new objects, while the decoded audio stays shared.
  KitHolder source = KitWithSample(2, 0, 10000);
  source->SetAuthor("Ada");
  source->SetInfo("info");
  source->SetWritable(false);
  source->SetFile(OnCard("drumkits\\Source.qddk"));
  KitHolder copy(new ADrumkit(*source));
  EXPECT_EQ(copy->GetRefCount(), 1);
  EXPECT_EQ(copy->GetName(), "");
  EXPECT_EQ(copy->GetAuthor(), "Ada");
  EXPECT_EQ(copy->GetInfo(), "info");
  EXPECT_FALSE(copy->IsWritable());
  EXPECT_EQ(copy->GetFile(), source->GetFile());
  const SoundCore::InstrumentPtr original = source->KitInstrumentForNote(2, false);
  const SoundCore::InstrumentPtr copied = copy->KitInstrumentForNote(2, false);
  ASSERT_TRUE(copied);
  EXPECT_NE(copied, original);
  EXPECT_NE(copied->get_layer(0), original->get_layer(0));
  EXPECT_EQ(copied->get_layer(0)->get_sample()->get_data(), original->get_layer(0)->get_sample()->get_data());
}

TEST_F(KitEdits, TheFileTakesTheKitExtensionAndCanBeDeleted) {
  KitHolder kit = KitWithSample(0, 0, 10000);
  // SetFile forces the kit extension: a path without one gets .qddk appended, and another
  // extension such as .wav is replaced.
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {{"drumkits\\A.qddk", "drumkits\\A.qddk"},
               {"drumkits\\B", "drumkits\\B.qddk"},
               {"drumkits\\C.wav", "drumkits\\C.qddk"}};
  for (const auto& c : cases) {
    kit->SetFile(OnCard(c.given));
    EXPECT_EQ(kit->GetFile().GetPath(), c.stored);
  }
  EXPECT_STREQ(ADrumkit::RootElementName(), "drumkit_info");
  EXPECT_EQ(ADrumkit::FileExtension(), "qddk");

  // The last SetFile left C.qddk, so that is the file Save writes and DeleteKitFile removes.
  ASSERT_TRUE(kit->Save());
  const fs::path onDisk = OnDisk(CardRoot(), "drumkits\\C.qddk");
  ASSERT_TRUE(fs::exists(onDisk));
  Core::DeleteKitFile(kit.get());
  EXPECT_FALSE(fs::exists(onDisk));
  EXPECT_NO_THROW(ADrumkit::DeleteFile(kit->GetFile())) << "a missing file is no error";
  // Deleting throws AFileException when the pack is unavailable, or when the path climbs out of
  // the card through ..\.. as in the next call.
  EXPECT_THROW(ADrumkit::DeleteFile(AHardwareFile("drumkits\\x.qddk", AFilesystem("gone", "Gone", ""))),
               AFileException);
  EXPECT_THROW(ADrumkit::DeleteFile(OnCard("..\\..\\x.qddk")), AFileException);
}

TEST_F(KitEdits, ReloadingDropsTheEditsAndKeepsTheInstrumentListObject) {
  KitHolder kit = KitWithSample(0, 0, 10000);
  kit->SetAuthor("saved");
  kit->SetFile(OnCard("drumkits\\Reload.qddk"));
  ASSERT_TRUE(kit->Save());
  // The list pointer taken after the save must survive Reload: the object stays and only its
  // contents are replaced from the file.
  SoundCore::InstrumentList* list = kit->GetInstrumentList();

  // After the save, the author changes, note 0 is removed and note 9 gains a sample. Reload undoes
  // all three and takes the name from the file name.
  kit->SetAuthor("edited");
  kit->SetInstrumentForNote(nullptr, 0);
  kit->KitInstrumentForNote(9, true)->set_layer(std::make_shared<SoundCore::InstrumentLayer>(LongSample()),
                                                0);
  ASSERT_TRUE(kit->Reload());
  EXPECT_EQ(kit->GetAuthor(), "saved");
  EXPECT_EQ(kit->GetName(), "Reload.qddk");
  EXPECT_EQ(kit->GetInstrumentList(), list) << "a kit the engine plays keeps its list; the contents change";
  EXPECT_TRUE(kit->LayerHasSample(0, 0));
  EXPECT_FALSE(kit->KitInstrumentForNote(9, false));
  EXPECT_EQ(kit->GetRefCount(), 1);

  // With the file gone, Reload fails and leaves the kit as it is, keeping later edits such as this
  // author and the reloaded note 0.
  fs::remove(OnDisk(CardRoot(), "drumkits\\Reload.qddk"));
  kit->SetAuthor("kept");
  EXPECT_FALSE(kit->Reload());
  EXPECT_EQ(kit->GetAuthor(), "kept");
  EXPECT_TRUE(kit->LayerHasSample(0, 0));
}

TEST_F(KitEdits, LoadingANotesSamplesSwapsInANewInstrumentAndReportsBadFiles) {
  KitHolder kit = KitTesting::EmptyKit();
  // Each layer holds only a file and a stored range. A stored 200..300 is applied to the decoded
  // sample. A stored 0..0 keeps the sample's full 0..10000 and updates the layer's end frame to
  // match. The missing file and the text file leave their layers without a sample but keep their
  // file references.
  const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(4, true);
  const struct {
    const char* path;
    std::uint32_t start;
    std::uint32_t end;
  } layers[] = {{"samples\\Long.wav", 200, 300},  // stored range applied
                {"samples\\Long.wav", 0, 0},      // no stored range: the sample's
                {"samples\\Gone.wav", 0, 0},      // cannot be loaded
                {"samples\\Notes.txt", 0, 0}};    // not a sample file
  for (int i = 0; i < 4; ++i) {
    auto layer = std::make_shared<SoundCore::InstrumentLayer>(nullptr);
    layer->set_sample_file(ASampleFile(OnCard(layers[i].path)));
    layer->set_sample_start_frame(layers[i].start);
    layer->set_sample_end_frame(layers[i].end);
    instrument->set_layer(layer, static_cast<unsigned>(i));
  }
  TestSupport::LogCapture errors(ALog::Stream::Err);
  EXPECT_TRUE(kit->LoadNoteSamples(4));
  EXPECT_EQ(errors.Lines().size(), 1u) << "the missing file is reported";
  const SoundCore::InstrumentPtr loaded = kit->KitInstrumentForNote(4, false);
  // LoadNoteSamples puts a new instrument in the note's place. The old object keeps no decoded
  // sample in layer 0.
  EXPECT_NE(loaded, instrument) << "the engine's instrument is not changed while it may play";
  EXPECT_FALSE(instrument->get_layer(0)->get_sample());
  EXPECT_EQ(Range(*kit, 4, 0), (std::pair<std::uint32_t, std::uint32_t>{200, 300}));
  EXPECT_EQ(Range(*kit, 4, 1), (std::pair<std::uint32_t, std::uint32_t>{0, 10000}));
  EXPECT_EQ(loaded->get_layer(1)->get_sample_end_frame(), 10000u);
  EXPECT_FALSE(loaded->get_layer(2)->get_sample());
  EXPECT_FALSE(loaded->get_layer(3)->get_sample());
  EXPECT_EQ(loaded->get_layer(2)->get_sample_file(), OnCard("samples\\Gone.wav"));
}

// Pads keep playing a kit (live notes on another thread) while it is edited: every lookup
// finds a whole instrument. Fails under AddressSanitizer when an edit frees what a pad reads.
TEST_F(KitEdits, PadsPlayWhileTheKitIsEdited) {
  // The pads thread reads the trigger mode of notes 0..7 in a loop. Every answer must be
  // kTriggerRetrigger, whether the note has an instrument at that moment or not.
  KitHolder kit = KitWithSample(0, 0, 10000);
  std::atomic<bool> done{false};
  std::atomic<int> lookups{0};
  std::thread pads([&] {
    while (!done) {
      for (int note = 0; note < 8; ++note) {
        if (Core::GetTriggerModeForNote(kit.get(), note) != SoundCore::kTriggerRetrigger) ADD_FAILURE();
        ++lookups;
      }
    }
  });
  AChopData chops(*LongSample());
  chops.frames = {0, 100, 200, 300, 400, 500, 600, 700};
  // The edits go on until the pads have looked up many times meanwhile: on a loaded machine the
  // pads' thread may not run at all during the first rounds.
  constexpr int kRounds = 200;
  constexpr int kLookups = 1000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // At least 200 rounds run. After that, the loop continues only while fewer than 1000 lookups
  // have been counted and the 30-second deadline has not passed.
  for (int round = 0; round < kRounds || (lookups < kLookups && std::chrono::steady_clock::now() < deadline);
       ++round) {
    kit->ChopToLayers(0, 0, chops, 0, 0, 7);
    kit->SpreadNoteToRange(0, 1, 7);
    // round % 8 + 1 removes notes 1..8 in turn: notes 1..7 were just recreated by the chop and
    // spread, and note 8 never has an instrument.
    Core::RemoveInstrument(kit.get(), round % 8 + 1);
  }
  // The count is read before done is set, so lookups made after the edits stop are not credited to
  // them.
  const int duringEdits = lookups;
  done = true;
  pads.join();
  EXPECT_GE(duringEdits, kLookups) << "the pads did not play while the kit was edited";
}

}  // namespace

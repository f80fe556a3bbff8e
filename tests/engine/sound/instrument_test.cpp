// Instruments, their velocity layers and a kit's instrument list; the engine song's defaults.
#include <memory>

#include <gtest/gtest.h>

#include "engine/sound/Instrument.h"
#include "engine/sound/Song.h"
#include "SoundFixture.h"

using SoundCore::ADSR;
using SoundCore::Instrument;
using SoundCore::InstrumentLayer;
using SoundCore::InstrumentList;
using SoundCore::InstrumentPtr;

namespace {

InstrumentPtr MakeInstrument(const std::string& name) {
  // Each instrument gets its own envelope; the copy test later reads its decay of 20 back.
  return std::make_shared<Instrument>("0", name, std::make_unique<ADSR>(10.0f, 20.0f, 0.5f, 30.0f));
}

std::shared_ptr<InstrumentLayer> LayerWithWindow(float min, float max) {
  // A layer with no sample; only its velocity window matters here.
  auto layer = std::make_shared<InstrumentLayer>(nullptr);
  layer->set_min(min);
  layer->set_max(max);
  return layer;
}

}  // namespace

TEST(Instrument, DefaultsOfANewInstrumentAndLayer) {
  Instrument instrument("36", "Kick", nullptr);
  EXPECT_FALSE(instrument.is_muted());
  EXPECT_FLOAT_EQ(instrument.get_gain(), 1.0f);
  EXPECT_FLOAT_EQ(instrument.get_volume(), 1.0f);
  // Send 2 starts at 0.9 and the others at 0; index 5 also reads 0 rather than failing.
  const float sends[] = {0.0f, 0.0f, 0.9f, 0.0f, 0.0f};
  for (int i = 0; i < Instrument::kSendCount; ++i) EXPECT_FLOAT_EQ(instrument.get_send_level(i), sends[i]) << i;
  EXPECT_FLOAT_EQ(instrument.get_send_level(5), 0.0f);
  EXPECT_EQ(instrument.get_mute_group(), -1);
  EXPECT_EQ(instrument.get_trigger_mode(), SoundCore::kTriggerRetrigger);
  // A missing envelope is the default one: no attack or decay, full sustain, 1000 frames release.
  ASSERT_NE(instrument.get_adsr(), nullptr);
  EXPECT_FLOAT_EQ(instrument.get_adsr()->get_sustain(), 1.0f);
  EXPECT_FLOAT_EQ(instrument.get_adsr()->get_release(), 1000.0f);

  // A layer with no sample has start and end frames of 0, a window that covers every velocity from
  // 0 to 1, and centred pan.
  InstrumentLayer layer(nullptr);
  EXPECT_FLOAT_EQ(layer.get_min(), 0.0f);
  EXPECT_FLOAT_EQ(layer.get_max(), 1.0f);
  EXPECT_FLOAT_EQ(layer.get_pan_l(), 0.5f);
  EXPECT_FLOAT_EQ(layer.get_pan_r(), 0.5f);
  EXPECT_FLOAT_EQ(layer.get_filter_cutoff(), 1.0f);
  EXPECT_FLOAT_EQ(layer.get_filter_resonance(), 0.0f);
  EXPECT_TRUE(layer.is_filter_active());
  EXPECT_EQ(layer.get_sample_start_frame(), 0u);
  EXPECT_EQ(layer.get_sample_end_frame(), 0u);
}

TEST(Instrument, LayerSlotsOutsideZeroToFifteenAreEmptyAndIgnored) {
  InstrumentPtr instrument = MakeInstrument("Snare");
  auto layer = LayerWithWindow(0.0f, 1.0f);
  // Slot 16 lies outside 0 to 15, so set_layer ignores it and the instrument stays without layers.
  instrument->set_layer(layer, 16);
  EXPECT_FALSE(instrument->has_any_layer());
  EXPECT_EQ(instrument->get_layer(16), nullptr);
  EXPECT_EQ(instrument->get_layer(-1), nullptr);

  instrument->set_layer(layer, 3);
  instrument->set_layer(layer, 7);
  instrument->set_layer(LayerWithWindow(0.0f, 1.0f), 9);
  EXPECT_TRUE(instrument->has_layer(3));
  // Removing takes out this very layer wherever it is, not a layer that looks the same.
  instrument->remove_layer(layer.get());
  EXPECT_FALSE(instrument->has_layer(3));
  EXPECT_FALSE(instrument->has_layer(7));
  EXPECT_TRUE(instrument->has_layer(9));
}

TEST(Instrument, LayersAnswerVelocitiesInsideTheirWindowBothEndsIncluded) {
  struct Case {
    float min, max, velocity;
    bool answers;
  };
  // Both ends count: 0.5..1.0 answers 0.5 and 1.0 but not 0.49, and the one-value window 0.2..0.2
  // answers 0.2.
  const Case cases[] = {
      {0.5f, 1.0f, 0.5f, true}, {0.5f, 1.0f, 1.0f, true}, {0.5f, 1.0f, 0.49f, false},
      {0.0f, 0.3f, 0.0f, true}, {0.0f, 0.3f, 0.31f, false}, {0.2f, 0.2f, 0.2f, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayerWithWindow(c.min, c.max)->answers_velocity(c.velocity), c.answers)
        << c.min << ".." << c.max << " at " << c.velocity;
  }
}

TEST(InstrumentList, InsertSetsTheIdToTheKeyAndLooksUpByKeyAndOrder) {
  InstrumentList list;
  InstrumentPtr kick = MakeInstrument("Kick"), snare = MakeInstrument("Snare"), hat = MakeInstrument("Hat");
  // The keys go in as 42, 36, 46, but get_nth follows them in ascending order: 36 kick, 42 snare,
  // 46 hat.
  list.insert(snare, 42);
  list.insert(kick, 36);
  list.insert(hat, 46);
  EXPECT_EQ(snare->get_id(), "42");
  EXPECT_EQ(list.get(36), kick);
  EXPECT_EQ(list.get(37), nullptr);
  EXPECT_EQ(list.get_size(), 3);
  EXPECT_EQ(list.get_nth(0), kick);
  EXPECT_EQ(list.get_nth(1), snare);
  EXPECT_EQ(list.get_nth(2), hat);
  // An index equal to the size, or below 0, gives nullptr.
  EXPECT_EQ(list.get_nth(list.get_size()), nullptr);
  EXPECT_EQ(list.get_nth(-1), nullptr);

  // replace on a key with no entry adds nothing, so the size stays 3.
  list.replace(MakeInstrument("Nothing"), 50);  // a free key stays free
  EXPECT_EQ(list.get_size(), 3);
  InstrumentPtr clap = MakeInstrument("Clap");
  // Replacing at 42 drops snare and sets the id of clap to "42", so find_key no longer finds
  // snare.
  list.replace(clap, 42);
  EXPECT_EQ(list.get(42), clap);
  EXPECT_EQ(clap->get_id(), "42");
  int key = 0;
  // find_key returns whether the pointer is listed and writes its key through the out parameter.
  EXPECT_FALSE(list.find_key(snare.get(), key));
  ASSERT_TRUE(list.find_key(clap.get(), key));
  EXPECT_EQ(key, 42);

  // Removing by key takes the entry out: the size goes from 3 to 2.
  list.del(36);
  EXPECT_EQ(list.get(36), nullptr);
  EXPECT_EQ(list.get_size(), 2);
}

class InstrumentCopies : public SoundTesting::SoundFilesTest {};

TEST_F(InstrumentCopies, CopyingAListGivesNewInstrumentsAndLayersThatShareTheDecodedAudio) {
  const ASampleFile file = FactoryFile("samples\\kick.wav");
  // Eight frames of silence at 44100 Hz; set_range(2, 6) below narrows what the sample plays to
  // frames 2 up to 6.
  auto data = std::make_shared<SoundCore::ASampleData>(8, 44100, std::unique_ptr<float[]>(new float[8]()), nullptr,
                                                       false, 0, 8);
  auto sample = std::make_shared<SoundCore::Sample>(8, file, data);
  sample->set_range(2, 6);
  auto layer = std::make_shared<InstrumentLayer>(sample);
  // The layer takes its start and end frames from the sample's range.
  EXPECT_EQ(layer->get_sample_start_frame(), 2u);
  EXPECT_EQ(layer->get_sample_end_frame(), 6u);
  layer->set_filter_cutoff(0.3f);

  InstrumentList list;
  InstrumentPtr kick = MakeInstrument("Kick");
  kick->set_layer(layer, 2);
  kick->set_mute_group(3);
  list.insert(kick, 36);

  // Copying the list copies each instrument, its envelope, its layers and their Sample objects,
  // but the copied sample shares the same decoded ASampleData pointer.
  const InstrumentList copy(list);
  InstrumentPtr copied = copy.get(36);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, kick);
  EXPECT_EQ(copied->get_id(), "36");
  EXPECT_EQ(copied->get_name(), "Kick");
  EXPECT_EQ(copied->get_mute_group(), 3);
  EXPECT_NE(copied->get_adsr(), kick->get_adsr());
  EXPECT_FLOAT_EQ(copied->get_adsr()->get_decay(), 20.0f);
  // Empty slots stay empty in the copy, and the layer stays in slot 2.
  EXPECT_FALSE(copied->has_layer(0));
  const auto& copiedLayer = copied->get_layer(2);
  ASSERT_NE(copiedLayer, nullptr);
  EXPECT_NE(copiedLayer, layer);
  EXPECT_FLOAT_EQ(copiedLayer->get_filter_cutoff(), 0.3f);
  ASSERT_NE(copiedLayer->get_sample(), nullptr);
  EXPECT_NE(copiedLayer->get_sample(), sample);
  EXPECT_EQ(copiedLayer->get_sample()->get_data(), data);
  EXPECT_EQ(copiedLayer->get_sample()->get_start_frame(), 2u);
}

TEST(EngineSong, ANewSongHoldsNoPatternsAndAnswersResolutionSeven) {
  SoundCore::Song song("", "", 120.0f, 0.0f);
  // The resolution of 7 is not among the constructor's arguments; only the bpm comes back as
  // passed.
  EXPECT_EQ(song.get_resolution(), 7);
  EXPECT_FLOAT_EQ(song.get_bpm(), 120.0f);
  EXPECT_FALSE(song.is_muted());
  EXPECT_EQ(song.get_mode(), SoundCore::Song::kPatternMode);
  // A new song has neither a pattern list nor a group vector, so both getters return nullptr.
  EXPECT_EQ(song.get_pattern_list(), nullptr);
  EXPECT_EQ(song.get_pattern_group_vector(), nullptr);
  EXPECT_TRUE(song.get_filename().empty());
}

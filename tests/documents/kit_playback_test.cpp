// Kits heard through the engine: a track's mixer on a live pad, and the factory kits' pads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "documents/ADrumkit.h"
#include "documents/AJamm.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/CycleTestSupport.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/SoundFixture.h"

namespace {

using CycleTest::Rig;
using KitTesting::KitHolder;

// The track and note used for every live pad played by PadLevel.
constexpr int kTrack = 3;
constexpr int kNote = 36;

// The level of the first rendered frame of a live pad with the mixer.
std::pair<float, float> PadLevel(const AJamm& mixer, float velocity) {
  Rig rig;
  KitHolder kit = KitTesting::EmptyKit();
  // The instrument holds one constant level, so the frame read below depends only on velocity, the
  // mixer and the pan law.
  EXPECT_TRUE(kit->SetInstrumentForNote(CycleTest::ConstantInstrument(1.0f), kNote));
  // The pad plays at frame offset 0, with this mixer applied to the note.
  EXPECT_TRUE(Core::PlayKitNoteOnTrack(kit.get(), kNote, velocity, kTrack, 0, &mixer));
  rig.Block();
  // Returns frame 10 of the first rendered block, one frame for each channel.
  return {rig.left[10], rig.right[10]};
}

TEST(KitPlayback, ATracksMixerScalesVelocityAndPansOfAPad) {
  // Level, velocity and pan as the mixer table gives them: velocity x level / 127, right =
  // (pan + 70) / 140 x 0.5, left = 0.5 - right, through the sampler's square-root pan law.
  AJamm reference;
  reference.SetLevel(127);
  // Level 127, pan 0 and velocity 1 give a velocity factor of 1 and 0.25 on each side, so dividing
  // by PanSqrt(0.25) gives the output of an unscaled, centred note. Every case below is measured
  // against that unit.
  const auto [referenceLeft, referenceRight] = PadLevel(reference, 1.0f);
  ASSERT_GT(referenceLeft, 0.0f);
  EXPECT_FLOAT_EQ(referenceLeft, referenceRight);
  const float unit = referenceLeft / SoundCore::Sampler::PanSqrt(0.25f);

  const struct {
    int level;
    int pan;
    float velocity;
  } cases[] = {{127, 0, 0.5f},   {100, 0, 1.0f}, {127, 70, 1.0f},
               {127, -70, 1.0f}, {64, 35, 0.8f}, {0, 0, 1.0f}};
  for (const auto& c : cases) {
    AJamm mixer;
    mixer.SetLevel(c.level);
    mixer.SetPan(c.pan);
    const auto [left, right] = PadLevel(mixer, c.velocity);
    // For level 64, pan 35 and velocity 0.8: velocity = 64 / 127 x 0.8 ≈ 0.403, right = 105 / 140
    // x 0.5 = 0.375, left = 0.125.
    const float velocity = std::min(1.0f, static_cast<float>(c.level) / 127.0f * c.velocity);
    // The min mirrors the mixer's upper limit on pan, although every pan in the table lies within
    // -70 to 70.
    const float panRight = std::min(0.5f, static_cast<float>(c.pan + 70) / 140.0f * 0.5f);
    const float panLeft = 0.5f - panRight;
    EXPECT_NEAR(left, unit * velocity * SoundCore::Sampler::PanSqrt(panLeft), 1e-5f)
        << "level " << c.level << " pan " << c.pan;
    EXPECT_NEAR(right, unit * velocity * SoundCore::Sampler::PanSqrt(panRight), 1e-5f)
        << "level " << c.level << " pan " << c.pan;
  }
}

// The factory pack laid out by the build.
AHardwareFile FactoryKit(const std::string& path) {
  return AHardwareFile(path, AHardwareFileManager::Instance()->GetFactoryFilesystem());
}

std::vector<float> FileFrames(const SoundCore::InstrumentLayer& layer) {
  // The layer's file is decoded by the test helper, and its interleaved frames become the expected
  // output.
  return SoundTesting::ReadSound(layer.get_sample_file().GetFullPath()).interleaved;
}

TEST(KitPlayback, TheFactoryKitsLoadWithEveryLayerAndTheirPadsSoundAtTheirFrames) {
  Rig rig;
  for (const char* path : {"drumkits\\Analog Kit.qddk", "drumkits\\Electro Kit.qddk"}) {
    std::string reason;
    // On failure Load fills reason, which is printed with the path.
    KitHolder kit(ADrumkit::Load(FactoryKit(path), 0, nullptr, nullptr, nullptr, &reason));
    ASSERT_TRUE(kit) << path << ": " << reason;
    EXPECT_FALSE(kit->IsWritable()) << "factory kits are saved as copies";
    // Each factory kit must hold 16 instruments, each with a non-empty name and at least two
    // velocity layers that all have samples.
    ASSERT_EQ(kit->GetInstrumentList()->get_size(), 16);
    for (int note = 0; note < 16; ++note) {
      const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(note, false);
      ASSERT_TRUE(instrument) << path << " note " << note;
      EXPECT_FALSE(instrument->get_name().empty());
      int layers = 0;
      // Layers are counted by scanning indices 0 to 15, and the check on get_layer(layers - 1)
      // then assumes the layers sit at the lowest indices with no gap.
      for (int i = 0; i < 16; ++i) {
        if (!instrument->has_layer(i)) continue;
        ++layers;
        EXPECT_TRUE(kit->LayerHasSample(note, i)) << path << " note " << note << " layer " << i;
      }
      EXPECT_GE(layers, 2) << "velocity layers";
      // Together the two checks require the layers to cover velocity from 0.0 at the bottom to 1.0
      // at the top.
      EXPECT_FLOAT_EQ(instrument->get_layer(0)->get_min(), 0.0f);
      EXPECT_FLOAT_EQ(instrument->get_layer(layers - 1)->get_max(), 1.0f);
    }
  }

  KitHolder kit(ADrumkit::Load(FactoryKit("drumkits\\Analog Kit.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(kit);
  // Each pad alone, at its own frame of the next block, with the file of the layer its
  // velocity picks: the hardest for 1.0, the softest for 0.1.
  const float centre = SoundCore::Sampler::PanSqrt(0.5f) * SoundCore::Sampler::PanSqrt(0.5f);
  for (int note : {0, 1, 2, 4, 9}) {
    for (float velocity : {1.0f, 0.1f}) {
      // Stopping the notes and running two blocks clears the previous pad. Clearing the captured
      // left channel afterwards means the next frames captured start at index 0, so offset indexes
      // them directly.
      Core::StopAllNotes();
      rig.Blocks(2);
      rig.left.clear();
      // Each pad gets a distinct start frame: note 0 starts at 17, note 9 at 170.
      const int offset = 17 * (note + 1);
      // Track -1 with a null mixer plays the pad with no track mixer applied.
      ASSERT_TRUE(Core::PlayKitNoteOnTrack(kit.get(), note, velocity, -1, offset, nullptr));
      const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(note, false);
      // Picks the first layer that answers the velocity, or stops at the last layer if none before
      // it does.
      int layer = 0;
      while (instrument->has_layer(layer + 1) && !instrument->get_layer(layer)->answers_velocity(velocity))
        ++layer;
      const std::vector<float> expected = FileFrames(*instrument->get_layer(layer));
      // Enough blocks to cover the whole file, plus two more for the offset and for a block only
      // partly filled.
      rig.Blocks(static_cast<int>(expected.size() / rig.frames) + 2);
      EXPECT_EQ(CycleTest::FirstSound(rig.left), offset) << "note " << note;
      float worst = 0.0f;
      for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(rig.left[offset + i] - velocity * centre * expected[i]));
      EXPECT_LT(worst, 1e-4f) << "note " << note << " velocity " << velocity << " layer " << layer;
    }
  }
}

TEST(KitPlayback, TheFactoryInstrumentSpreadsOneBellOverAnOctave) {
  Rig rig;
  // The factory instrument is loaded through the same kit loader as the drum kits.
  KitHolder bell(ADrumkit::Load(FactoryKit("instruments\\Bell Keys.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(bell);
  ASSERT_EQ(bell->GetInstrumentList()->get_size(), 12);
  for (int note = 0; note < 12; ++note) {
    const SoundCore::InstrumentPtr instrument = bell->KitInstrumentForNote(note, false);
    ASSERT_TRUE(instrument && instrument->has_layer(1)) << note;
    // Layer 0 of note n is pitched by n, so the twelve notes cover an octave in semitones.
    EXPECT_FLOAT_EQ(instrument->get_layer(0)->get_pitch(), static_cast<float>(note));
    // Comparing the data pointers shows that every note plays one shared sample buffer, not a copy
    // per note.
    EXPECT_EQ(instrument->get_layer(0)->get_sample()->get_data(),
              bell->KitInstrumentForNote(0, false)->get_layer(0)->get_sample()->get_data())
        << "one decoded bell shared by every note";
  }
}

}  // namespace

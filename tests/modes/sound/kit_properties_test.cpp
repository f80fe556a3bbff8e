// Kit properties on a kit built in memory: the whole property table, limits, missing targets,
// the self-held span values and the lookup by name.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "engine/audio/CoreInterfaces.h"
#include "engine/sound/ADSR.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "modes/sound/AKitProperties.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

namespace {

// The note at which MemoryKit inserts its one instrument; every read and adjustment aimed at the
// kit goes through this note.
constexpr int kNote = 36;
// No instrument is inserted at this note, so calls aimed at it exercise the missing-target paths:
// a throw, "-", or 0.
constexpr int kEmptyNote = 37;
// The sample length in frames. The End Pt row and the limits test expect the end frame to be
// capped here rather than at the property maximum of 23000.
constexpr std::uint32_t kFrames = 1000;

// A kit as the properties see it: one instrument (note 36) with one layer and its sample.
class MemoryKit : public Core::AEngineKit {
 public:
  // Each kit gets a fresh sample, layer and instrument, so a test that changes one kit never
  // affects the next.
  MemoryKit() {
    // The counter gives every kit's sample file its own path, even when several kits exist at
    // once.
    static int serial = 0;
    // The trailing () value-initialises the buffers, so both channels hold silence.
    std::unique_ptr<float[]> left(new float[kFrames]());
    std::unique_ptr<float[]> right(new float[kFrames]());
    auto data = std::make_shared<SoundCore::ASampleData>(kFrames, 44100, std::move(left), std::move(right),
                                                         false, 0, 0);
    const ASampleFile file(AHardwareFile("samples\\kitprop" + std::to_string(++serial) + ".wav",
                                         AFilesystem("kit-property-tests", "Kit property tests", "")));
    sample = std::make_shared<SoundCore::Sample>(kFrames, file, data);
    layer = std::make_shared<SoundCore::InstrumentLayer>(sample);
    instrument = std::make_shared<SoundCore::Instrument>("36", "pad", std::make_unique<SoundCore::ADSR>());
    // The layer sits at index 0. Calls with layer 3 or 5 therefore find no layer and exercise the
    // missing-layer cases.
    instrument->set_layer(layer, 0);
    list.insert(instrument, kNote);
  }
  // The override is const but must hand out a mutable list, hence the const_cast on the member.
  SoundCore::InstrumentList* GetInstrumentList() const override {
    return const_cast<SoundCore::InstrumentList*>(&list);
  }
  // Lookup ignores the flag and returns whatever the list holds for the note, so kEmptyNote yields
  // the list's empty result.
  SoundCore::InstrumentPtr KitInstrumentForNote(int note, bool) override { return list.get(note); }
  void DeleteKitFile() override {}

  SoundCore::InstrumentList list;
  SoundCore::SamplePtr sample;
  SoundCore::InstrumentLayerPtr layer;
  SoundCore::InstrumentPtr instrument;
};

// The text an exception carries after its "(serial) [Tamboro]: " prefix.
std::string TextOf(const std::exception& e) {
  const std::string what = e.what();
  const std::string tag = "[Tamboro]: ";
  const std::size_t at = what.find(tag);
  return at == std::string::npos ? what : what.substr(at + tag.size());
}

// One row per property: its expected range and kind, then a round trip. The row sets a known
// field, checks the shown value and text, adjusts by delta, and checks what lands in the field.
struct PropertyRow {
  const char* name;
  AKitPropertyHandler* property;
  int minimum;
  int maximum;
  // Compared against GetKind only; the test does not interpret the numbers.
  int kind;
  std::function<void(MemoryKit&)> setField;  // a known stored value ...
  int value;                                 // ... shows this value
  const char* text;                          // ... and this text
  // Most deltas far overshoot the range, so the stored value shows where each property clamps.
  int delta;                                 // AdjustBy with this ...
  std::function<double(MemoryKit&)> field;   // ... stores this in the field
  double stored;
};

// Worked rows: Volume gain 1.0 shows 25 because 1/5 × 127 ≈ 25.4, and +1000 clamps to gain 5.
// Attack 44100 shows 51 because (44100/441000)^(1/2.5) × 127 ≈ 50.6. Res 0.47 shows 64 because
// 0.94 is full scale. Start Pt can rise only to kFrames − 1 = 999, one below the end frame.
std::vector<PropertyRow> PropertyTable() {
  AKitProperties& p = KitProperties();
  using K = MemoryKit;
  return {
      {"Volume", &p.volume, 0, 127, 0, [](K& k) { k.layer->set_gain(1.0f); }, 25, "25", 1000,
       [](K& k) { return k.layer->get_gain(); }, 5.0},
      {"Pan", &p.pan, -70, 70, 2, [](K& k) { k.layer->set_pan_r(0.0f); }, -70, "L70", 140,
       [](K& k) { return k.layer->get_pan_l(); }, 0.0},
      {"Pitch", &p.pitch, 0, 100, 3, [](K& k) { k.layer->set_pitch(1.5f); }, 150, "1.50", 100,
       [](K& k) { return k.layer->get_pitch(); }, 24.0},
      {"Trigger", &p.trigger, 0, 3, 5, [](K& k) { k.instrument->set_trigger_mode(1); }, 1, "one shot", 10,
       [](K& k) { return k.instrument->get_trigger_mode(); }, 3.0},
      {"Voice Grp", &p.voiceGroup, -1, 6, 5, [](K& k) { k.instrument->set_mute_group(-1); }, -1, "none", 10,
       [](K& k) { return k.instrument->get_mute_group(); }, 6.0},
      {"Verb Snd", &p.verbSend, 0, 127, 0, [](K& k) { k.instrument->set_send_level(0, 1.0f); }, 127, "127",
       -1000, [](K& k) { return k.instrument->get_send_level(0); }, 0.0},
      {"Delay Snd", &p.delaySend, 0, 127, 0, [](K& k) { k.instrument->set_send_level(1, 0.5f); }, 64, "64",
       1000, [](K& k) { return k.instrument->get_send_level(1); }, 1.0},
      {"Attack", &p.attack, 0, 127, 0, [](K& k) { k.instrument->get_adsr()->set_attack(44100.0f); }, 51, "51",
       1000, [](K& k) { return k.instrument->get_adsr()->get_attack(); }, 441000.0},
      {"Decay", &p.decay, 0, 127, 0, [](K& k) { k.instrument->get_adsr()->set_decay(441000.0f); }, 127, "127",
       -1000, [](K& k) { return k.instrument->get_adsr()->get_decay(); }, 0.0},
      {"Sustain", &p.sustain, 0, 127, 0, [](K& k) { k.instrument->get_adsr()->set_sustain(0.5f); }, 64, "64",
       1000, [](K& k) { return k.instrument->get_adsr()->get_sustain(); }, 1.0},
      {"Release", &p.release, 0, 127, 0, [](K& k) { k.instrument->get_adsr()->set_release(0.0f); }, 0, "0",
       1000, [](K& k) { return k.instrument->get_adsr()->get_release(); }, 441000.0},
      {"Cut off", &p.cutOff, 0, 127, 0, [](K& k) { k.layer->set_filter_cutoff(0.5f); }, 64, "64", 1000,
       [](K& k) { return k.layer->get_filter_cutoff(); }, 1.0},
      {"Res", &p.resonance, 0, 127, 0, [](K& k) { k.layer->set_filter_resonance(0.94f * 0.5f); }, 64, "64",
       1000, [](K& k) { return k.layer->get_filter_resonance(); }, 0.94},
      // The end velocity (1.0, shown 127) bounds the start from above, exclusively.
      {"Start Vel", &p.startVelocity, 0, 127, 0, [](K& k) { k.layer->set_min(0.0f); }, 0, "0", 1000,
       [](K& k) { return k.layer->get_min(); }, 126.0 / 127.0},
      {"End Vel", &p.endVelocity, 0, 127, 0, [](K& k) { k.layer->set_max(1.0f); }, 127, "127", -1000,
       [](K& k) { return k.layer->get_max(); }, 1.0 / 127.0},
      {"Start Pt", &p.startPoint, 0, 23000, 4, [](K& k) { k.sample->set_start_frame(0); }, 0, "0", 100000,
       [](K& k) { return k.sample->get_start_frame(); }, kFrames - 1.0},
      {"End Pt", &p.endPoint, 0, 23000, 4, [](K& k) { k.sample->set_end_frame(kFrames); }, 1000, "1000",
       -100000, [](K& k) { return k.sample->get_end_frame(); }, 1.0},
  };
}

// Every row runs on a fresh kit so that the setField of one row cannot leak into the next.
TEST(KitPropertiesTest, EveryRowHasItsRangeKindTextAndStoredValue) {
  for (const PropertyRow& row : PropertyTable()) {
    SCOPED_TRACE(row.name);
    MemoryKit kit;
    AKitPropertyHandler& property = *row.property;
    EXPECT_EQ(property.GetName(), row.name);
    EXPECT_EQ(property.GetMinimum(), row.minimum);
    EXPECT_EQ(property.GetMaximum(), row.maximum);
    EXPECT_EQ(property.GetKind(), row.kind);
    EXPECT_TRUE(property.IsSelectable());
    row.setField(kit);
    EXPECT_EQ(property.GetValue(&kit, kNote, 0), row.value);
    EXPECT_EQ(property.GetValueText(&kit, kNote, 0), row.text);
    property.AdjustBy(&kit, kNote, 0, row.delta);
    // The relative term scales the tolerance with large values such as 441000. The absolute 1e-6
    // lets rows that store 0.0 pass.
    EXPECT_NEAR(row.field(kit), row.stored, std::fabs(row.stored) * 1e-5 + 1e-6);
    // A note without an instrument shows "-" where the value cannot be read, 0 for a layer value.
    const std::string missing = property.GetValueText(&kit, kEmptyNote, 0);
    // Layer-backed properties show their formatter's text for 0, instrument-backed ones show "-".
    // The check accepts either, since the row does not say which applies.
    EXPECT_TRUE(missing == "-" || missing == property.GetFormatter()(0)) << missing;
  }
}

// A fraction scales the property's range, but any nonzero fraction moves at least one whole value.
// For example, 0.0001 on Trigger still moves 0 to 1.
TEST(KitPropertiesTest, SmallestStepsMoveByOneWholeValue) {
  AKitProperties& p = KitProperties();
  struct Case {
    const char* what;
    AKitPropertyHandler* property;
    std::function<void(MemoryKit&)> setField;
    float fraction;
    int expected;
  };
  // Worked cases: End Pt by −1/32 of 23000 is −718.75 and moves 718, giving 1000 − 718 = 282.
  // Volume by 0.5 of 127 is 63.5 and lands on 64. Pitch by 0.1 of the 0..100 range gives 10.
  const std::vector<Case> cases = {
      {"trigger up", &p.trigger, [](MemoryKit& k) { k.instrument->set_trigger_mode(0); }, 0.0001f, 1},
      {"trigger down", &p.trigger, [](MemoryKit& k) { k.instrument->set_trigger_mode(2); }, -0.0001f, 1},
      {"voice group from none", &p.voiceGroup, [](MemoryKit& k) { k.instrument->set_mute_group(-1); }, 0.001f,
       0},
      {"start point up", &p.startPoint, [](MemoryKit& k) { k.sample->set_start_frame(10); }, 1e-7f, 11},
      {"start point down", &p.startPoint, [](MemoryKit& k) { k.sample->set_start_frame(10); }, -1e-7f, 9},
      {"end point by a share", &p.endPoint, [](MemoryKit&) {}, -1.0f / 32.0f, 1000 - 718},
      {"pitch by a tenth", &p.pitch, [](MemoryKit& k) { k.layer->set_pitch(0.0f); }, 0.1f, 10},
      {"volume by a share", &p.volume, [](MemoryKit& k) { k.layer->set_gain(0.0f); }, 0.5f, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryKit kit;
    c.setField(kit);
    c.property->AdjustByFraction(&kit, kNote, 0, c.fraction);
    EXPECT_EQ(c.property->GetValue(&kit, kNote, 0), c.expected);
  }
}

// Start and end bounds clamp against each other. With the end velocity at 100, the start rises
// only to 99. The end then cannot drop, because it must stay above 99, so it stays at 100.
TEST(KitPropertiesTest, LimitsKeepStartsBelowEndsAndPitchWithinTwoOctaves) {
  AKitProperties& p = KitProperties();
  MemoryKit kit;
  kit.layer->set_max(100.0f / 127.0f);
  p.startVelocity.AdjustBy(&kit, kNote, 0, 127);
  EXPECT_EQ(p.startVelocity.GetValue(&kit, kNote, 0), 99);
  p.endVelocity.AdjustBy(&kit, kNote, 0, -127);
  EXPECT_EQ(p.endVelocity.GetValue(&kit, kNote, 0), 100);

  // With the end frame at 500, the start point stops at 499. The end point is capped by the sample
  // length (kFrames), not by the 23000 maximum.
  kit.sample->set_end_frame(500);
  p.startPoint.AdjustBy(&kit, kNote, 0, 10000);
  EXPECT_EQ(kit.sample->get_start_frame(), 499u);
  p.endPoint.AdjustBy(&kit, kNote, 0, 10000);
  EXPECT_EQ(kit.sample->get_end_frame(), kFrames);

  // Pitch is clamped to ±24: 23.5 + 1 stops at 24, and −23 − 3 stops at −24.
  kit.layer->set_pitch(23.5f);
  p.pitch.AdjustBy(&kit, kNote, 0, 1);
  EXPECT_FLOAT_EQ(kit.layer->get_pitch(), 24.0f);
  kit.layer->set_pitch(-23.0f);
  p.pitch.AdjustBy(&kit, kNote, 0, -3);
  EXPECT_FLOAT_EQ(kit.layer->get_pitch(), -24.0f);
  EXPECT_EQ(p.pitch.GetSpan(&kit, kNote, 0), 50);

  // Pan -70 is right 0, left 1; the middle shows "0"; Attack 64 is (64/127)^2.5 of ten seconds.
  kit.layer->set_pan_r(0.5f);
  EXPECT_EQ(p.pan.GetValueText(&kit, kNote, 0), "0");
  p.pan.AdjustBy(&kit, kNote, 0, -70);
  EXPECT_FLOAT_EQ(kit.layer->get_pan_r(), 0.0f);
  EXPECT_FLOAT_EQ(kit.layer->get_pan_l(), 1.0f);
  kit.instrument->get_adsr()->set_attack(0.0f);
  p.attack.AdjustBy(&kit, kNote, 0, 64);
  EXPECT_NEAR(kit.instrument->get_adsr()->get_attack(), std::pow(64.0 / 127.0, 2.5) * 441000.0, 1.0);
}

TEST(KitPropertiesTest, DialsStandWithinTheRangeAndPitchWithinItsLimits) {
  AKitProperties& p = KitProperties();
  MemoryKit kit;
  struct Case {
    const char* what;
    AKitPropertyHandler* property;
    std::function<void(MemoryKit&)> setField;
    float position;
  };
  const std::vector<Case> cases = {
      {"volume at gain 5", &p.volume, [](MemoryKit& k) { k.layer->set_gain(5.0f); }, 1.0f},
      {"pan centre", &p.pan, [](MemoryKit& k) { k.layer->set_pan_r(0.5f); }, 0.5f},
      {"pitch +12", &p.pitch, [](MemoryKit& k) { k.layer->set_pitch(12.0f); }, 0.75f},
      {"pitch -24", &p.pitch, [](MemoryKit& k) { k.layer->set_pitch(-24.0f); }, 0.0f},
      {"pitch 0", &p.pitch, [](MemoryKit& k) { k.layer->set_pitch(0.0f); }, 0.5f},
      {"voice group none", &p.voiceGroup, [](MemoryKit& k) { k.instrument->set_mute_group(-1); }, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setField(kit);
    EXPECT_NEAR(c.property->GetDialPosition(&kit, kNote, 0), c.position, 0.01f);
  }
  // This property has no target, and its dial is expected to rest at 0.
  EXPECT_EQ(p.more.GetDialPosition(&kit, kNote, 0), 0.0f);
}

// Missing targets cover four situations: an absent instrument (kEmptyNote), an absent layer (index
// 3 or 5), and a null kit. All of them throw APropertyHandlerException with the same text.
TEST(KitPropertiesTest, MissingTargetsAndAccessorsThrowTheirTexts) {
  AKitProperties& p = KitProperties();
  MemoryKit kit;
  const std::string missing =
      "The requested property object does not exist. Failed to handle property request.";
  const std::vector<std::function<void()>> calls = {
      [&] { p.trigger.GetValue(&kit, kEmptyNote, 0); },
      [&] { p.attack.GetValue(&kit, kEmptyNote, 0); },
      [&] { p.sustain.GetValue(&kit, kEmptyNote, 0); },
      [&] { p.sustain.AdjustByFraction(&kit, kEmptyNote, 0, 0.1f); },
      [&] { p.verbSend.AdjustBy(&kit, kEmptyNote, 0, 1); },
      [&] { p.volume.AdjustBy(&kit, kNote, 3, 1); },
      [&] { p.cutOff.AdjustByFraction(&kit, kNote, 3, 0.1f); },
      [&] { p.startVelocity.GetValue(&kit, kNote, 3); },
      [&] { p.startPoint.GetValue(nullptr, kNote, 0); },
      [&] { p.endPoint.AdjustByFraction(&kit, kNote, 5, 0.5f); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      calls[i]();
      // Reached only if the call returned normally. Any other exception type escapes the catch and
      // fails the test.
      ADD_FAILURE() << "no exception";
    } catch (const APropertyHandlerException& e) {
      EXPECT_EQ(TextOf(e), missing);
    }
  }
  // Text reads do not throw here. Instrument values show "-", while layer values read as 0, even
  // for a layer index with no layer.
  EXPECT_EQ(p.trigger.GetValueText(&kit, kEmptyNote, 0), "-");
  EXPECT_EQ(p.volume.GetValue(&kit, kEmptyNote, 0), 0);
  EXPECT_EQ(p.cutOff.GetValue(&kit, kNote, 3), 0);
  // Read-only bounds ignore a move.
  p.velocityUpperBound.AdjustBy(&kit, kNote, 0, -50);
  EXPECT_FLOAT_EQ(kit.layer->get_max(), 1.0f);

  // Calling an accessor for a target the property does not use throws AImplementationException.
  // The two messages differ by a trailing period, and EXPECT_EQ checks each one exactly.
  try {
    p.trigger.GetLayerValue(kit.layer);
    ADD_FAILURE() << "no exception";
  } catch (const AImplementationException& e) {
    EXPECT_EQ(TextOf(e), "Subclass must implement");
  }
  try {
    p.volume.SetSampleValue(kit.sample, 1.0);
    ADD_FAILURE() << "no exception";
  } catch (const AImplementationException& e) {
    EXPECT_EQ(TextOf(e), "Subclass must implement.");
  }
}

// Typed accessors read and write the normalised 0..1 value. Volume gain 2.5 reads 0.5 because gain
// 5 is full scale. Attack 44100 of 441000 reads 0.1^(1/2.5) ≈ 0.398. Writing 1.0 to volume stores
// gain 5.
TEST(KitPropertiesTest, FloatPropertiesAnswerTheTypedAccessorsOfTheirOwnTargetOnly) {
  AKitProperties& p = KitProperties();
  MemoryKit kit;
  kit.instrument->get_adsr()->set_sustain(0.25f);
  kit.instrument->get_adsr()->set_attack(44100.0f);
  kit.layer->set_filter_cutoff(0.75f);
  kit.layer->set_gain(2.5f);
  // The value in 0..1: as stored, or brought back from its scale (attack: (0.1)^(1/2.5)).
  struct Read {
    const char* what;
    std::function<double()> read;
    double expected;
  };
  const std::vector<Read> reads = {
      {"sustain", [&] { return p.sustain.GetInstrumentValue(kit.instrument); }, 0.25},
      {"attack", [&] { return p.attack.GetInstrumentValue(kit.instrument); }, std::pow(0.1, 1.0 / 2.5)},
      {"cut off", [&] { return p.cutOff.GetLayerValue(kit.layer); }, 0.75},
      {"volume", [&] { return p.volume.GetLayerValue(kit.layer); }, 0.5},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(r.read(), r.expected, 1e-6);
  }
  p.sustain.SetInstrumentValue(kit.instrument, 0.5f);
  EXPECT_FLOAT_EQ(kit.instrument->get_adsr()->get_sustain(), 0.5f);
  p.volume.SetLayerValue(kit.layer, 1.0f);
  EXPECT_FLOAT_EQ(kit.layer->get_gain(), 5.0f);

  // Each property answers only its own target's accessors. Reaching for another target's accessor
  // throws AImplementationException.
  const std::vector<std::function<void()>> others = {
      [&] { p.sustain.GetLayerValue(kit.layer); },
      [&] { p.attack.SetLayerValue(kit.layer, 0.5f); },
      [&] { p.cutOff.GetInstrumentValue(kit.instrument); },
      [&] { p.volume.SetInstrumentValue(kit.instrument, 0.5f); },
      [&] { p.pan.GetSampleValue(kit.sample); },
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_THROW(others[i](), AImplementationException);
  }
}

TEST(KitPropertiesTest, ValueTextsOfVoiceGroupsConstantsAndSoftKeys) {
  AKitProperties& p = KitProperties();
  MemoryKit kit;
  // Groups are shown 1-based after "M", so group 0 is "M1" and group 6 is "M7". Group −1 shows
  // "none".
  for (const auto& [group, text] :
       std::vector<std::pair<int, std::string>>{{-1, "none"}, {0, "M1"}, {6, "M7"}}) {
    kit.instrument->set_mute_group(group);
    EXPECT_EQ(p.voiceGroup.GetValueText(&kit, kNote, 0), text);
  }
  EXPECT_EQ(p.more.GetValueText(nullptr, 0, 0), "-->");
  EXPECT_EQ(p.file.GetValueText(nullptr, 0, 0), "");
  EXPECT_TRUE(p.file.IsSelectable());
  EXPECT_FALSE(p.placeholder.IsSelectable());
  EXPECT_EQ(p.placeholder.GetName(), "");
  // Constants ignore the kit and note and cannot be selected. Their minimum equals their maximum,
  // and that value is what they report.
  for (AConstIntKitProperty* constant : {&p.zero, &p.pitchLower, &p.pitchUpper}) {
    SCOPED_TRACE(constant->GetName());
    EXPECT_FALSE(constant->IsSelectable());
    EXPECT_EQ(constant->GetMinimum(), constant->GetMaximum());
    EXPECT_EQ(constant->GetValue(nullptr, 0, 0), constant->GetMinimum());
  }
  EXPECT_EQ(p.pitchUpper.GetValue(nullptr, 0, 0), 24);
  EXPECT_EQ(p.pitchLower.GetValue(nullptr, 0, 0), -24);
}

// FindKitProperty resolves each name to the entry at the same index in named, including the empty
// name. Bound and constant names are not found.
TEST(KitPropertiesTest, NamesAreLookedUpInTheirOrder) {
  const std::vector<std::string> names = {
      "Volume",  "Pan",       "Pitch",    "Cut off", "Res",      "Trigger",    "Delay Snd", "Verb Snd",
      "Attack",  "Decay",     "Sustain",  "Release", "Start Pt", "End Pt",     "Autochop",  "Start Vel",
      "End Vel", "Voice Grp", "Keyspan",  "",        "More",     "File",       "Edit",      "New",
      "Browse",  "Cancel",    "Complete", "End",     "Start",    "Chop Start", "Chop End"};
  const AKitProperties& p = KitProperties();
  ASSERT_EQ(names.size(), p.named.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(p.named[i]->GetName(), names[i]);
    EXPECT_EQ(FindKitProperty(names[i]), p.named[i]);
  }
  // The lookup result is compared by address with the members, so the name must resolve to that
  // very object.
  EXPECT_EQ(FindKitProperty("Start"), &KitProperties().keyspanStart);
  EXPECT_EQ(FindKitProperty("Autochop"), &KitProperties().autochop);
  // Bounds and constants are no touch targets.
  EXPECT_EQ(FindKitProperty("*Upper Bound*"), nullptr);
  EXPECT_EQ(FindKitProperty("Pitch Upper"), nullptr);
}

// Span properties hold their own value, so the kit and note arguments are null and 0. SetRange and
// the opening SetValue calls fix a known range and values before the checks run.
TEST(KitPropertiesTest, SpanValuesStayInTheirRangeAndChopBoundsApart) {
  AKitProperties& p = KitProperties();
  p.keyspanStart.SetRange(0, 127);
  EXPECT_TRUE(p.keyspanStart.SetValue(25));
  EXPECT_EQ(p.keyspanStart.GetValueText(nullptr, 0, 0), "C#2");
  // A value outside the range is refused with false and the held value is kept. By contrast,
  // AdjustBy clamps: 25 + 200 stops at 127.
  EXPECT_FALSE(p.keyspanStart.SetValue(128));
  EXPECT_EQ(p.keyspanStart.GetValue(nullptr, 0, 0), 25);
  p.keyspanStart.AdjustBy(nullptr, 0, 0, 200);
  EXPECT_EQ(p.keyspanStart.GetValue(nullptr, 0, 0), 127);
  // The tiny negative fraction still moves one whole value, from 127 to 126.
  p.keyspanStart.AdjustByFraction(nullptr, 0, 0, -0.00001f);
  EXPECT_EQ(p.keyspanStart.GetValue(nullptr, 0, 0), 126);

  p.chopStart.SetRange(0, 10);
  p.chopEnd.SetRange(0, 10);
  // The end is set before the start so that the start can later be clamped against it.
  ASSERT_TRUE(p.chopEnd.SetValue(5));
  ASSERT_TRUE(p.chopStart.SetValue(0));
  // A value within the range is accepted, but the start stays below the end: 7 is held as 4, one
  // under the end of 5.
  EXPECT_TRUE(p.chopStart.SetValue(7));
  EXPECT_EQ(p.chopStart.GetValue(nullptr, 0, 0), 4);
  EXPECT_FALSE(p.chopStart.SetValue(11));
  EXPECT_EQ(p.chopStart.GetValue(nullptr, 0, 0), 4);
  // The end cannot drop below the start plus one, so −10 leaves it at 5. Moving up is limited only
  // by the range maximum of 10.
  p.chopEnd.AdjustBy(nullptr, 0, 0, -10);
  EXPECT_EQ(p.chopEnd.GetValue(nullptr, 0, 0), 5);
  p.chopEnd.AdjustBy(nullptr, 0, 0, 10);
  EXPECT_EQ(p.chopEnd.GetValue(nullptr, 0, 0), 10);
}

}  // namespace

// Kit files: round trips through both readers, the reading rules of the format, the blank kit,
// progress and cancelling, hostile files and failed saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "DocumentsTestSupport.h"
#include "KitTestSupport.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/ADrumkit.h"
#include "engine/sound/Filter.h"
#include "engine/sound/Sample.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using DocumentTesting::PackTest;
using KitTesting::KitHolder;
using TestSupport::FolderEntries;

// Collects the floats broadcast under the kit-loading progress id.
class ProgressRecorder : public AListener {
 public:
  // Registers for kMessageKitLoadingProgress on construction and removes itself from every id on
  // destruction, so a recorder sees only progress sent while it exists. The mutex serialises
  // HandleMessage calls appending to values.
  ProgressRecorder() { ANotificationCenter::AddListener(kMessageKitLoadingProgress, this); }
  ~ProgressRecorder() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& notification) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    values.push_back(notification.envelope.GetMessageAs<AFloatMessage>().GetValue());
  }
  std::vector<float> values;

 private:
  std::mutex mutex_;
};

class KitFiles : public PackTest {
 protected:
  // Kick (1000 frames) is on the card, while Snare (2000) and Hat (500) are on the factory pack,
  // so kits can reference samples on both packs.
  KitFiles() {
    WriteRampWav(OnDisk(CardRoot(), "samples\\Kick.wav"), 1000);
    WriteRampWav(OnDisk(FactoryRoot(), "samples\\Snare.wav"), 2000);
    WriteRampWav(OnDisk(FactoryRoot(), "samples\\Hat.wav"), 500);
  }

  static SoundCore::SamplePtr Load(const AHardwareFile& file) {
    return SoundCore::Sample::load(ASampleFile(file));
  }

  // A layer on a decoded sample, its range set.
  static SoundCore::InstrumentLayerPtr LayerOn(const AHardwareFile& file, std::uint32_t start,
                                               std::uint32_t end) {
    // The range is set on the decoded sample, and the layer records the sample's file so the
    // writer has a reference to store.
    SoundCore::SamplePtr sample = Load(file);
    sample->set_range(start, end);
    auto layer = std::make_shared<SoundCore::InstrumentLayer>(sample);
    layer->set_sample_file(sample->get_file());
    return layer;
  }

  // These helpers read and write the raw bytes under the card root, so saved output can be
  // compared byte for byte and hand-written or malformed text can be planted.
  std::string KitText(const std::string& path) const {
    return TestSupport::ReadFile(OnDisk(CardRoot(), path));
  }
  void WriteKitText(const std::string& path, const std::string& text) const {
    TestSupport::WriteFile(OnDisk(CardRoot(), path), text);
  }

  // A kit with every field set: 16 layers on one note with samples on both packs, a one-layer
  // note, a two-layer note, and a note without layers (which is not written).
  KitHolder FullKit() {
    // Every field gets a non-default value. Apart from the random pitch factor 0.123456789, the
    // values (multiples of 0.0625, 0.03125 and 0.125, 20.5, 3000, 0.8) read back unchanged after
    // six-significant-digit printing.
    KitHolder kit = KitTesting::EmptyKit();
    kit->SetAuthor("Ada");
    kit->SetInfo("Two packs, sixteen layers");
    kit->SetWritable(true);

    SoundCore::InstrumentPtr big = kit->KitInstrumentForNote(36, true);
    big->set_name("Big");
    big->set_volume(0.75f);
    big->set_muted(true);
    big->set_random_pitch_factor(0.123456789f);
    big->set_gain(1.5f);
    for (int send = 0; send < SoundCore::Instrument::kSendCount; ++send)
      big->set_send_level(send, 0.125f * static_cast<float>(send + 1));
    big->set_adsr(std::make_unique<SoundCore::ADSR>(10.0f, 20.5f, 0.625f, 3000.0f));
    big->set_trigger_mode(SoundCore::kTriggerGate);
    big->set_mute_group(3);
    for (int i = 0; i < 16; ++i) {
      const bool onCard = i % 2 == 1;
      // Odd slots use the card's Kick and even slots the factory Snare. Ranges run from 10+i to
      // 900-i, inside both samples, and filters are active only on the card layers.
      auto layer = LayerOn(onCard ? OnCard("samples\\Kick.wav") : OnFactory("samples\\Snare.wav"),
                           static_cast<std::uint32_t>(10 + i), static_cast<std::uint32_t>(900 - i));
      layer->set_min(static_cast<float>(i) / 16.0f);
      layer->set_max(static_cast<float>(i + 1) / 16.0f);
      layer->set_gain(0.5f + 0.0625f * static_cast<float>(i));
      layer->set_pitch(static_cast<float>(i - 8));
      layer->set_pan_l(0.0625f * static_cast<float>(i));
      layer->set_pan_r(1.0f - 0.0625f * static_cast<float>(i));
      layer->set_filter_active(onCard);
      layer->set_filter_cutoff(0.8f);
      layer->set_filter_resonance(0.03125f * static_cast<float>(i));
      big->set_layer(layer, static_cast<unsigned>(i));
    }

    SoundCore::InstrumentPtr hat = kit->KitInstrumentForNote(0, true);
    hat->set_name("Hat");
    hat->set_layer(LayerOn(OnFactory("samples\\Hat.wav"), 0, 500), 0);

    SoundCore::InstrumentPtr pair = kit->KitInstrumentForNote(5, true);
    pair->set_name("Pair");
    // The reader fills the slots in file order: the slots used are the first ones.
    pair->set_layer(LayerOn(OnCard("samples\\Kick.wav"), 100, 200), 0);
    pair->set_layer(LayerOn(OnFactory("samples\\Snare.wav"), 1500, 2000), 1);

    // Note 7 has a name but no layer, so Save leaves it out and the loaded kit holds three
    // instruments.
    kit->KitInstrumentForNote(7, true)->set_name("Silent");
    kit->SetFile(OnCard("drumkits\\Round Trip"));
    return kit;
  }
};

// Kits and instruments share the format; an instrument file lives in the instruments folder.
TEST_F(KitFiles, AKitRoundTripsThroughBothReadersAndASecondSaveIsByteIdentical) {
  // For each folder, FullKit is saved with the extension added. It is read back both by
  // ADrumkit::Load and by the TinyXML reader on the same text, and the two results must match each
  // other and the original.
  for (const std::string folder : {"drumkits", "instruments"}) {
    SCOPED_TRACE(folder);
    const std::string path = folder + "\\Round Trip.qddk";
    KitHolder original = FullKit();
    original->SetFile(OnCard(folder + "\\Round Trip"));
    EXPECT_EQ(original->GetFile().GetPath(), path);
    std::string reason;
    ASSERT_TRUE(original->Save(&reason)) << reason;
    const std::string first = KitText(path);
    EXPECT_EQ(first.rfind("<drumkit_info>", 0), 0u) << "no declaration before the root";
    EXPECT_NE(first.find("<name>Round Trip.qddk</name>"), std::string::npos);
    EXPECT_NE(first.find("<randomPitchFactor>0.123457</randomPitchFactor>"), std::string::npos)
        << "six significant digits";
    EXPECT_EQ(first.find("Silent"), std::string::npos) << "an instrument without layers is not written";

    // The arguments after the file are a message id, a context, a cancel callback, a note mask and
    // an optional reason. An id of 0 sends no progress, a null context cannot cancel, and a null
    // mask decodes every note's samples. The reason receives the failure text.
    KitHolder loaded(ADrumkit::Load(original->GetFile(), 0, nullptr, nullptr, nullptr, &reason));
    ASSERT_TRUE(loaded) << reason;
    KitHolder embedded = KitTesting::ReadTinyXml(first);
    ASSERT_TRUE(embedded);
    KitTesting::ExpectSameKit(*loaded, *embedded);

    // Against what was written, field by field.
    EXPECT_EQ(loaded->GetName(), "Round Trip.qddk");
    EXPECT_EQ(loaded->GetAuthor(), "Ada");
    EXPECT_EQ(loaded->GetInfo(), "Two packs, sixteen layers");
    EXPECT_TRUE(loaded->IsWritable());
    EXPECT_EQ(loaded->GetFile(), original->GetFile());
    ASSERT_EQ(loaded->GetInstrumentList()->get_size(), 3);
    for (int note : {0, 5, 36}) {
      SoundCore::InstrumentPtr expected = original->KitInstrumentForNote(note, false);
      SoundCore::InstrumentPtr actual = loaded->KitInstrumentForNote(note, false);
      ASSERT_TRUE(actual) << note;
      // The one number with more than six significant digits was rounded on the way.
      if (note == 36) expected->set_random_pitch_factor(0.123457f);
      KitTesting::ExpectSameInstrument(*expected, *actual, "note " + std::to_string(note));
    }
    // Odd layer 1 came from the card and even layer 0 from the factory pack; each reference keeps
    // its filesystem through the round trip.
    EXPECT_EQ(loaded->KitInstrumentForNote(36, false)->get_layer(1)->get_sample_file().GetFilesystem(),
              Card());
    EXPECT_EQ(loaded->KitInstrumentForNote(36, false)->get_layer(0)->get_sample_file().GetFilesystem(),
              Factory());

    // Saving the loaded kit must give the first text exactly, so reading drops nothing the writer
    // emits.
    ASSERT_TRUE(loaded->Save(&reason)) << reason;
    EXPECT_EQ(KitText(path), first);
    EXPECT_FALSE(embedded->Save(&reason)) << "an embedded kit has no file until its reader gives it one";
  }
}

TEST_F(KitFiles, LayersLeftUndecodedByTheNoteMaskAreWrittenBackUnchanged) {
  ASSERT_TRUE(FullKit()->Save());
  const std::string first = KitText("drumkits\\Round Trip.qddk");
  // Only note 0 is flagged. Notes 5 and 36 load their layers with file references and stored
  // ranges but no decoded sample, and Save writes those stored values back, giving the same bytes.
  bool mask[ADrumkit::kMaskedNotes] = {};
  mask[0] = true;
  KitHolder partial(ADrumkit::Load(OnCard("drumkits\\Round Trip.qddk"), 0, nullptr, nullptr, mask));
  ASSERT_TRUE(partial);
  EXPECT_TRUE(partial->LayerHasSample(0, 0));
  EXPECT_FALSE(partial->LayerHasSample(36, 0));
  EXPECT_FALSE(partial->NoteHasLoadedSample(5));
  const SoundCore::InstrumentLayerPtr kept = partial->KitInstrumentForNote(5, false)->get_layer(0);
  EXPECT_EQ(kept->get_sample_start_frame(), 100u);
  EXPECT_EQ(kept->get_sample_end_frame(), 200u);
  EXPECT_EQ(kept->get_sample_file(), OnCard("samples\\Kick.wav"));

  ASSERT_TRUE(partial->Save());
  EXPECT_EQ(KitText("drumkits\\Round Trip.qddk"), first) << "nothing lost, nothing changed";

  // Loaded later, note by note, with the stored ranges.
  EXPECT_TRUE(partial->LoadNoteSamples(5));
  EXPECT_TRUE(partial->NoteHasLoadedSample(5));
  const SoundCore::SamplePtr sample = partial->KitInstrumentForNote(5, false)->get_layer(0)->get_sample();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->get_start_frame(), 100u);
  EXPECT_EQ(sample->get_end_frame(), 200u);
  EXPECT_EQ(partial->KitInstrumentForNote(5, false)->get_layer(1)->get_sample()->get_start_frame(), 1500u);
  // A second call finds nothing left to decode and returns false, while a note without an
  // instrument returns true.
  EXPECT_FALSE(partial->LoadNoteSamples(5)) << "nothing left to load";
  EXPECT_TRUE(partial->LoadNoteSamples(60)) << "a note without an instrument";
  ASSERT_TRUE(partial->Save());
  EXPECT_EQ(KitText("drumkits\\Round Trip.qddk"), first);
}

// The reading rules, from a file written by hand.
const char* const kHandMadeKit = R"(<drumkit_info>
  <name>Hand Made</name>
  <writable>1</writable>
  <instrumentList>
    <instrument>
      <name>no id</name>
      <layer><SampleFile><Filesystem><FilesystemId>card-id</FilesystemId></Filesystem><FilePath>samples\Kick.wav</FilePath></SampleFile></layer>
    </instrument>
    <instrument flatten="true">
      <id>7</id>
      <name>Seven</name>
      <pan_L>0.3</pan_L>
      <pan_R>0.7</pan_R>
      <filterCutoff>0.6</filterCutoff>
      <filterResonance>0.2</filterResonance>
      <VerbSend>0.25</VerbSend>
      <layer>
        <SampleFile><Filesystem><FilesystemId>card-id</FilesystemId></Filesystem><FilePath>samples\Kick.wav</FilePath></SampleFile>
      </layer>
      <layer>
        <min>0.5</min><max>0.9</max><gain>2</gain><pitch>-3</pitch><pan_L>0.9</pan_L><pan_R>0.1</pan_R>
        <filterActive>true</filterActive><filterCutoff>0.4</filterCutoff><filterResonance>0.5</filterResonance>
      </layer>
    </instrument>
    <instrument flatten="yes">
      <id>9</id>
      LAYERS
    </instrument>
  </instrumentList>
</drumkit_info>)";

// Builds 20 factory Snare layers for instrument 9, where layer i has range i*10..1000+i.
// ExpectHandMadeKit checks slots 0..15 and their ranges.
std::string HandMadeKit() {
  std::string layers;
  for (int i = 0; i < 20; ++i) {
    layers += "<layer><sampleStartFrame>" + std::to_string(i * 10) + "</sampleStartFrame><sampleEndFrame>" +
              std::to_string(1000 + i) + "</sampleEndFrame><SampleFile><Filesystem><FilesystemId>" +
              AFilesystem::kFactoryId +
              "</FilesystemId></Filesystem><FilePath>samples\\Snare.wav</FilePath></SampleFile></layer>\n";
  }
  std::string text = kHandMadeKit;
  // "LAYERS" is six characters long; the whole placeholder is replaced by the generated layers.
  text.replace(text.find("LAYERS"), 6, layers);
  return text;
}

void ExpectHandMadeKit(const ADrumkit& kit) {
  // A missing author or info takes "undefined author" or "defaultInfo". An instrument without an
  // id is skipped, and missing instrument values take defaults: volume 1, gain 1, random pitch 0,
  // mute group -1, trigger mode 0 and the default envelope.
  EXPECT_EQ(kit.GetName(), "Hand Made");
  EXPECT_EQ(kit.GetAuthor(), "undefined author");
  EXPECT_EQ(kit.GetInfo(), "defaultInfo");
  EXPECT_FALSE(kit.IsWritable()) << "\"1\" is not \"true\"";
  ASSERT_EQ(kit.GetInstrumentList()->get_size(), 2) << "the instrument without an id is skipped";

  const SoundCore::InstrumentPtr seven = kit.GetInstrumentList()->get(7);
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->get_id(), "7");
  EXPECT_EQ(seven->get_name(), "Seven");
  EXPECT_FLOAT_EQ(seven->get_volume(), 1.0f);
  EXPECT_FALSE(seven->is_muted());
  EXPECT_FLOAT_EQ(seven->get_gain(), 1.0f);
  EXPECT_FLOAT_EQ(seven->get_random_pitch_factor(), 0.0f);
  // Only VerbSend is given, and it lands in send 0 as 0.25; the other four sends read 0, 1, 1 and
  // 1.
  const float sends[] = {0.25f, 0.0f, 1.0f, 1.0f, 1.0f};
  for (int send = 0; send < 5; ++send) EXPECT_FLOAT_EQ(seven->get_send_level(send), sends[send]) << send;
  EXPECT_FLOAT_EQ(seven->get_adsr()->get_attack(), 0.0f);
  EXPECT_FLOAT_EQ(seven->get_adsr()->get_decay(), 0.0f);
  EXPECT_FLOAT_EQ(seven->get_adsr()->get_sustain(), 1.0f);
  EXPECT_FLOAT_EQ(seven->get_adsr()->get_release(), 1000.0f);
  EXPECT_EQ(seven->get_trigger_mode(), 0);
  EXPECT_EQ(seven->get_mute_group(), -1);
  EXPECT_TRUE(seven->get_flatten());

  // Layer 0 gives no pan or filter values and takes the instrument-level pan_L, pan_R,
  // filterCutoff and filterResonance, but not filterActive. With no stored range it keeps the
  // sample's own 0..1000 and its end frame becomes 1000.
  const SoundCore::InstrumentLayer& inherits = *seven->get_layer(0);
  EXPECT_FLOAT_EQ(inherits.get_pan_l(), 0.3f);
  EXPECT_FLOAT_EQ(inherits.get_pan_r(), 0.7f);
  EXPECT_FLOAT_EQ(inherits.get_filter_cutoff(), 0.6f);
  EXPECT_FLOAT_EQ(inherits.get_filter_resonance(), 0.2f);
  EXPECT_FALSE(inherits.is_filter_active());
  EXPECT_FLOAT_EQ(inherits.get_min(), 0.0f);
  EXPECT_FLOAT_EQ(inherits.get_max(), 1.0f);
  EXPECT_FLOAT_EQ(inherits.get_gain(), 1.0f);
  EXPECT_FLOAT_EQ(inherits.get_pitch(), 0.0f);
  ASSERT_TRUE(inherits.get_sample());
  EXPECT_EQ(inherits.get_sample()->get_start_frame(), 0u) << "the sample's own range";
  EXPECT_EQ(inherits.get_sample()->get_end_frame(), 1000u);
  EXPECT_EQ(inherits.get_sample_end_frame(), 1000u);

  // Layer 1 sets every value itself but has no SampleFile. It keeps those values but gets no
  // sample, an empty file reference and end frame 0, and the loader logs the missing sample node.
  const SoundCore::InstrumentLayer& own = *seven->get_layer(1);
  EXPECT_FLOAT_EQ(own.get_pan_l(), 0.9f);
  EXPECT_FLOAT_EQ(own.get_pan_r(), 0.1f);
  EXPECT_FLOAT_EQ(own.get_filter_cutoff(), 0.4f);
  EXPECT_FLOAT_EQ(own.get_filter_resonance(), 0.5f);
  EXPECT_TRUE(own.is_filter_active());
  EXPECT_FLOAT_EQ(own.get_min(), 0.5f);
  EXPECT_FLOAT_EQ(own.get_max(), 0.9f);
  EXPECT_FLOAT_EQ(own.get_gain(), 2.0f);
  EXPECT_FLOAT_EQ(own.get_pitch(), -3.0f);
  EXPECT_FALSE(own.get_sample());
  EXPECT_EQ(own.get_sample_file(), AHardwareFile());
  EXPECT_EQ(own.get_sample_end_frame(), 0u);

  const SoundCore::InstrumentPtr nine = kit.GetInstrumentList()->get(9);
  ASSERT_TRUE(nine);
  EXPECT_FALSE(nine->get_flatten()) << "\"yes\" is not \"true\"";
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(nine->has_layer(i)) << i;
    const SoundCore::SamplePtr& sample = nine->get_layer(i)->get_sample();
    ASSERT_TRUE(sample) << i;
    EXPECT_EQ(sample->get_start_frame(), static_cast<std::uint32_t>(i * 10)) << i;
    EXPECT_EQ(sample->get_end_frame(), static_cast<std::uint32_t>(1000 + i)) << i;
  }
}

TEST_F(KitFiles, AHandWrittenKitReadsByTheRulesOfTheFormatWithBothReaders) {
  TestSupport::LogCapture log(ALog::Stream::Out);
  KitHolder viaTinyXml = KitTesting::ReadTinyXml(HandMadeKit());
  ASSERT_TRUE(viaTinyXml);
  ExpectHandMadeKit(*viaTinyXml);
  WriteKitText("drumkits\\Hand Made.qddk", HandMadeKit());
  KitHolder viaLoad(ADrumkit::Load(OnCard("drumkits\\Hand Made.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(viaLoad);
  ExpectHandMadeKit(*viaLoad);
  KitTesting::ExpectSameKit(*viaTinyXml, *viaLoad);
  // Each reader logs the missing sample node of instrument 7 once, hence two equal lines.
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Drumkit layer is missing the sample node: instrument id = 7."),
      2)
      << "once per reader";

  // Saved again: the flatten attribute is not written, so it reads back false.
  ASSERT_TRUE(viaLoad->Save());
  // The saved file is read again to see which layers and attributes the writer kept.
  KitHolder again(ADrumkit::Load(OnCard("drumkits\\Hand Made.qddk"), 0, nullptr, nullptr, nullptr));
  EXPECT_FALSE(again->GetInstrumentList()->get(7)->get_flatten());
  EXPECT_FALSE(again->GetInstrumentList()->get(7)->has_layer(1))
      << "a layer without a sample file is left out";
}

// Only the exact text "true" gives true when the element has content. A missing or empty writable
// element keeps the default true, and "1" or "TRUE" give false. Both readers must agree, and a kit
// without an instrument list still gets an empty one.
TEST(KitReading, TheWritableFlagAndTheKitTextsHaveTheirDefaults) {
  const struct {
    const char* children;
    bool writable;
  } cases[] = {{"", true},
               {"<writable>false</writable>", false},
               {"<writable>true</writable>", true},
               {"<writable>1</writable>", false},
               {"<writable>TRUE</writable>", false},
               {"<writable></writable>", true}};
  for (const auto& c : cases) {
    const std::string text = std::string("<drumkit_info><name>Only</name>") + c.children + "</drumkit_info>";
    KitHolder kits[] = {KitTesting::ReadTinyXml(text), KitTesting::ReadTinyXml2(text)};
    for (const KitHolder& kit : kits) {
      ASSERT_TRUE(kit);
      EXPECT_EQ(kit->IsWritable(), c.writable) << c.children;
      EXPECT_EQ(kit->GetName(), "Only");
      EXPECT_EQ(kit->GetAuthor(), "undefined author");
      EXPECT_EQ(kit->GetInfo(), "defaultInfo");
      ASSERT_NE(kit->GetInstrumentList(), nullptr);
      EXPECT_EQ(kit->GetInstrumentList()->get_size(), 0);
    }
  }
}

// The blank kit template: one line inside the root, indented with spaces.
std::string ExpectedBlankKit() {
  // Everything inside the root is one line of space-indented elements. It holds 32 instruments
  // with ids 0..31, names 1..32, volume 0.800000, pans 0.500000 and an empty exclude element. Only
  // the closing root tag follows a newline.
  std::string line =
      "   <name>--New-Kit--</name>    <author>Morvane</author>    <info>Blank drumkit template</info>"
      "    <writable>false</writable>    <instrumentList>";
  for (int id = 0; id < 32; ++id) {
    line += "        <instrument>            <id>" + std::to_string(id) + "</id>            <name>" +
            std::to_string(id + 1) +
            "</name>            <volume>0.800000</volume>            <isMuted>false</isMuted>            "
            "<pan_L>0.500000</pan_L>            <pan_R>0.500000</pan_R>            <exclude />        "
            "</instrument>";
  }
  return "<drumkit_info>" + line + "    </instrumentList>\n</drumkit_info>";
}

// The blank file loads as 32 instruments without layers, so no note counts as having an
// instrument. Saving drops them all, leaving an empty instrumentList, and the name becomes the
// file name.
TEST_F(KitFiles, TheBlankKitIsWrittenByteForByteLoadsEmptyAndSavesNoInstrument) {
  const AHardwareFile file = OnCard("drumkits\\NewKit.qddk");
  ASSERT_TRUE(ADrumkit::WriteBlankKitFile(file));
  EXPECT_EQ(KitText("drumkits\\NewKit.qddk"), ExpectedBlankKit());

  KitHolder kit(ADrumkit::Load(file, 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->GetName(), "--New-Kit--");
  EXPECT_EQ(kit->GetAuthor(), "Morvane");
  EXPECT_FALSE(kit->IsWritable());
  ASSERT_EQ(kit->GetInstrumentList()->get_size(), 32);
  for (int note = 0; note < 32; ++note) {
    const SoundCore::InstrumentPtr instrument = kit->GetInstrumentList()->get(note);
    ASSERT_TRUE(instrument) << note;
    EXPECT_EQ(instrument->get_name(), std::to_string(note + 1));
    EXPECT_FLOAT_EQ(instrument->get_volume(), 0.8f);
    EXPECT_FALSE(instrument->has_any_layer());
    EXPECT_FALSE(kit->HasInstrumentForNote(note));
    EXPECT_FALSE(kit->NoteHasLoadedSample(note));
  }
  ASSERT_TRUE(kit->Save());
  const std::string saved = KitText("drumkits\\NewKit.qddk");
  EXPECT_NE(saved.find("<instrumentList />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<name>NewKit.qddk</name>"), std::string::npos);
}

TEST_F(KitFiles, ProgressMovesOnWithEachLayerAndEndsEachInstrumentAtOne) {
  // The empty layers below have no sample node, which the readers log; the capture keeps that out
  // of the output.
  TestSupport::LogCapture quiet;
  // Two instruments with two empty layers each make four layers in all. Each layer advances
  // progress by 1/4 and each instrument's end sends 1.0, giving 0.25, 0.5, 1.0 for the first and
  // 0.75, 1.0, 1.0 for the second. A zero id, or a kit with an empty instrument list, sends
  // nothing.
  const std::string kit = R"(<drumkit_info><instrumentList>
      <instrument><id>1</id><layer/><layer/></instrument>
      <instrument><id>2</id><layer/><layer/></instrument>
    </instrumentList></drumkit_info>)";
  for (auto read : {&KitTesting::ReadTinyXml, &KitTesting::ReadTinyXml2}) {
    ProgressRecorder progress;
    ASSERT_TRUE(read(kit, kMessageKitLoadingProgress, nullptr));
    EXPECT_EQ(progress.values, (std::vector<float>{0.25f, 0.5f, 1.0f, 0.75f, 1.0f, 1.0f}));
  }
  ProgressRecorder none;
  ASSERT_TRUE(KitTesting::ReadTinyXml(kit, 0));
  ASSERT_TRUE(
      KitTesting::ReadTinyXml("<drumkit_info><instrumentList/></drumkit_info>", kMessageKitLoadingProgress));
  EXPECT_TRUE(none.values.empty());
}

TEST_F(KitFiles, ACancelledLoadGivesNoKitAndSaysSoTwice) {
  WriteKitText("drumkits\\Two.qddk",
               "<drumkit_info><instrumentList><instrument><id>1</id></instrument>"
               "<instrument><id>2</id></instrument></instrumentList></drumkit_info>");
  struct Context {
    int asked = 0;
    int cancelAt = 0;
  };
  // The callback counts its calls and cancels once the count exceeds cancelAt: with 0 the first
  // check cancels, with 1 the second.
  const auto cancel = [](void* context) {
    auto* c = static_cast<Context*>(context);
    return ++c->asked > c->cancelAt;
  };
  for (int cancelAt : {0, 1}) {
    TestSupport::LogCapture log(ALog::Stream::Out);
    Context context{0, cancelAt};
    std::string reason;
    // Either way Load returns null with the same reason. It logs two lines whose text up to the
    // first space, a value starting with 0x, is the same, tying both lines to one kit.
    EXPECT_EQ(ADrumkit::Load(OnCard("drumkits\\Two.qddk"), 0, &context, cancel, nullptr, &reason), nullptr);
    EXPECT_EQ(reason, "Loading Two.qddk was cancelled.");
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("0x", 0), 0u);
    EXPECT_NE(lines[0].find(" ***drumkit load canceled."), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" ***Because load was canceled, releasing "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), lines[1].substr(0, lines[1].find(' ')))
        << "the same kit";
  }
  // Without a context the load cannot be cancelled.
  KitHolder kit(ADrumkit::Load(OnCard("drumkits\\Two.qddk"), 0, nullptr, cancel, nullptr));
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->GetInstrumentList()->get_size(), 2);
}

// A truncated, empty, binary or badly encoded file gives "Cannot read the kit file", while
// well-formed XML under another root gives "is not a kit file". A missing file is named in the
// reason, and an unavailable pack gives "Missing pack".
TEST_F(KitFiles, FilesThatAreNotKitsGiveNoKitAndAReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"<drumkit_info><name>x</name><instrumentList><instrument><id>1", "Cannot read the kit file Bad.qddk."},
      {"", "Cannot read the kit file Bad.qddk."},
      {"\x01\x02 binary", "Cannot read the kit file Bad.qddk."},
      {"<?xml><\xb3>\xf1", "Cannot read the kit file Bad.qddk."},  // a broken UTF-8 ending
      {"<Pattern><Notes/></Pattern>", "Bad.qddk is not a kit file."},
  };
  for (const auto& c : cases) {
    WriteKitText("drumkits\\Bad.qddk", c.text);
    std::string reason;
    EXPECT_EQ(ADrumkit::Load(OnCard("drumkits\\Bad.qddk"), 0, nullptr, nullptr, nullptr, &reason), nullptr)
        << c.text;
    EXPECT_EQ(reason, c.reason);
  }
  std::string reason;
  EXPECT_EQ(ADrumkit::Load(OnCard("drumkits\\Missing.qddk"), 0, nullptr, nullptr, nullptr, &reason), nullptr);
  EXPECT_NE(reason.find("Missing.qddk"), std::string::npos) << reason;
  EXPECT_EQ(ADrumkit::Load(AHardwareFile("drumkits\\x.qddk", AFilesystem("gone", "Gone", "")), 0, nullptr,
                           nullptr, nullptr, &reason),
            nullptr);
  EXPECT_NE(reason.find("Missing pack"), std::string::npos) << reason;
}

TEST_F(KitFiles, HostileValuesAreReadSafelyAndNothingOutsideThePackIsTouched) {
  const fs::path outside = Temp() / "outside.wav";
  WriteRampWav(outside, 300);
  // The file mixes hostile inputs: a negative id, an id one past the int range, text and
  // non-finite numbers, and an out-of-range frame pair. It also holds two sample paths leaving the
  // card, one relative through ..\.. and one absolute into the temp folder.
  const std::string text = std::string(R"(<drumkit_info><instrumentList>
      <instrument><id>-5</id><layer><SampleFile><FilePath>samples\Kick.wav</FilePath></SampleFile></layer></instrument>
      <instrument><id>2147483648</id><volume>nan</volume><gain>inf</gain><Attack>1e999</Attack></instrument>
      <instrument><id>seven</id><volume>loud</volume><muteGroup>x</muteGroup>
        <layer><min>-nan</min><max>NAN</max><pan_L>inf</pan_L><sampleStartFrame>99999999999</sampleStartFrame>
          <sampleEndFrame>-12</sampleEndFrame>
          <SampleFile><Filesystem><FilesystemId>card-id</FilesystemId></Filesystem><FilePath>samples\Kick.wav</FilePath></SampleFile></layer>
        <layer><SampleFile><Filesystem><FilesystemId>card-id</FilesystemId></Filesystem><FilePath>..\..\outside.wav</FilePath></SampleFile></layer>
        <layer><SampleFile><Filesystem><FilesystemId>card-id</FilesystemId></Filesystem><FilePath>)") +
                           outside.string() + R"(</FilePath></SampleFile></layer>
      </instrument>
    </instrumentList></drumkit_info>)";
  WriteKitText("drumkits\\Hostile.qddk", text);
  const std::vector<std::string> tempBefore = FolderEntries(Temp());

  TestSupport::LogCapture errors(ALog::Stream::Err);
  bool mask[ADrumkit::kMaskedNotes];
  std::fill(std::begin(mask), std::end(mask), true);
  // The same expectations hold without a mask and with a mask that flags every note.
  for (const bool* noteMask : {static_cast<const bool*>(nullptr), static_cast<const bool*>(mask)}) {
    KitHolder kit(ADrumkit::Load(OnCard("drumkits\\Hostile.qddk"), 0, nullptr, nullptr, noteMask));
    ASSERT_TRUE(kit);
    const SoundCore::InstrumentList& list = *kit->GetInstrumentList();
    EXPECT_EQ(list.get_size(), 2) << "the negative id is skipped";
    // 2147483648 saturates to 2147483647, and non-finite volume, gain and attack fall back to
    // their defaults 1, 1 and 0.
    const SoundCore::InstrumentPtr huge = list.get(2147483647);
    ASSERT_TRUE(huge) << "an id beyond the int range saturates";
    EXPECT_FLOAT_EQ(huge->get_volume(), 1.0f);
    EXPECT_FLOAT_EQ(huge->get_gain(), 1.0f);
    EXPECT_FLOAT_EQ(huge->get_adsr()->get_attack(), 0.0f);

    // "seven" as an id reads as 0, and so do "loud" and "x" in volume and muteGroup. nan min and
    // max fall back to 0 and 1, and inf pan_L to 0.5.
    const SoundCore::InstrumentPtr zero = list.get(0);
    ASSERT_TRUE(zero) << "text in a number reads as 0";
    EXPECT_FLOAT_EQ(zero->get_volume(), 0.0f);
    EXPECT_EQ(zero->get_mute_group(), 0);
    const SoundCore::InstrumentLayer& wild = *zero->get_layer(0);
    EXPECT_FLOAT_EQ(wild.get_min(), 0.0f);
    EXPECT_FLOAT_EQ(wild.get_max(), 1.0f);
    EXPECT_FLOAT_EQ(wild.get_pan_l(), 0.5f);
    // 99999999999 saturates to 4294967295 and -12 reads as 0. The layer keeps those stored values,
    // but the range is not applied to the 1000-frame Kick.
    EXPECT_EQ(wild.get_sample_start_frame(), 4294967295u);
    EXPECT_EQ(wild.get_sample_end_frame(), 0u);
    ASSERT_TRUE(wild.get_sample());
    EXPECT_EQ(wild.get_sample()->get_start_frame(), 0u) << "a range outside the audio is refused";
    EXPECT_EQ(wild.get_sample()->get_end_frame(), 1000u);
    for (int i : {1, 2}) {
      const SoundCore::InstrumentLayer& escaping = *zero->get_layer(i);
      EXPECT_FALSE(escaping.get_sample()) << "layer " << i << " reads nothing outside its pack";
      EXPECT_FALSE(escaping.get_sample_file().GetPath().empty()) << "but keeps its reference";
    }
  }
  // Each escaping layer is refused with one "Invalid path" line: two layers times two loads is
  // four.
  const std::vector<std::string> lines = errors.Lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.find("Invalid path") != std::string::npos; }),
      4)
      << "two refused layers, two loads";
  // The temp folder listing is unchanged, so loading created nothing next to outside.wav.
  EXPECT_EQ(FolderEntries(Temp()), tempBefore);
}

TEST_F(KitFiles, LayerFilterSettingsOutsideTheirStableRangeAreHeldWithinIt) {
  // Cutoff is held to 0..1 and resonance to 0..0.99, so 5 and 3 become 1 and 0.99, and -1 and -0.5
  // become 0 and 0.
  const struct {
    const char* cutoff;
    const char* resonance;
    float wantCutoff, wantResonance;
  } cases[] = {
      {"0.4", "0.5", 0.4f, 0.5f},
      {"5", "3", 1.0f, 0.99f},
      {"-1", "-0.5", 0.0f, 0.0f},
      {"1", "1", 1.0f, 0.99f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cutoff) + " / " + c.resonance);
    WriteKitText("drumkits\\Filter.qddk",
                 std::string("<drumkit_info><instrumentList><instrument><id>0</id><layer><filterCutoff>") +
                     c.cutoff + "</filterCutoff><filterResonance>" + c.resonance +
                     "</filterResonance></layer></instrument></instrumentList></drumkit_info>");
    KitHolder kit(ADrumkit::Load(OnCard("drumkits\\Filter.qddk"), 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(kit);
    const SoundCore::InstrumentPtr instrument = kit->GetInstrumentList()->get(0);
    ASSERT_TRUE(instrument);
    SoundCore::InstrumentLayer& layer = *instrument->get_layer(0);
    EXPECT_FLOAT_EQ(layer.get_filter_cutoff(), c.wantCutoff);
    EXPECT_FLOAT_EQ(layer.get_filter_resonance(), c.wantResonance);
    // A loud square wave through the layer's low-pass stays bounded.
    SoundCore::LayerFilterSettings filter(layer.get_filter_cutoff(), layer.get_filter_resonance());
    // A full-scale square wave with a 100-sample period (50 at +1, 50 at -1) over 44100 samples
    // runs through a filter built from the held values. Its peak must be finite and below 1000.
    std::vector<float> audio(44100);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    filter.process(audio.data(), static_cast<int>(audio.size()));
    const float peak = *std::max_element(audio.begin(), audio.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(std::fabs(peak), 1000.0f);
  }
}

TEST_F(KitFiles, AFailedSaveKeepsThePreviousFileWholeAndLeavesNoTemporaryFile) {
  KitHolder kit = FullKit();
  ASSERT_TRUE(kit->Save());
  const std::string before = KitText("drumkits\\Round Trip.qddk");
  const fs::path folder = CardRoot() / "drumkits";
  const std::vector<std::string> entries = FolderEntries(folder);
  kit->SetAuthor("Somebody else");
  std::string reason;
  {
    // While this object is in scope, writes to the folder fail. Afterwards the old file's text and
    // the folder listing must equal what they were before the save, so the failed save neither
    // truncated the file nor left a temporary file beside it.
    DocumentTesting::FailingWrites failing(folder);
    EXPECT_FALSE(kit->Save(&reason));
    EXPECT_FALSE(ADrumkit::WriteBlankKitFile(kit->GetFile()));
  }
  EXPECT_NE(reason.find("Cannot save Round Trip.qddk"), std::string::npos) << reason;
  EXPECT_EQ(KitText("drumkits\\Round Trip.qddk"), before);
  EXPECT_EQ(FolderEntries(folder), entries);

  // A kit whose pack is gone is not saved either.
  KitHolder orphan = KitTesting::EmptyKit();
  // The "gone" pack is unavailable, so Save refuses with a reason saying so.
  orphan->SetFile(AHardwareFile("drumkits\\Orphan.qddk", AFilesystem("gone", "Gone", "")));
  EXPECT_FALSE(orphan->Save(&reason));
  EXPECT_NE(reason.find("not available"), std::string::npos) << reason;
}

}  // namespace

// An empty author or info is written as an empty element, and reads back empty with both readers;
// only a kit without the element takes the default text.
TEST(KitReading, AnEmptyAuthorOrInfoReadsBackEmpty) {
  // "<author />" gives an empty author, while the missing info element gives "defaultInfo"; "<info
  // />" reads empty in the same way.
  const struct {
    const char* children;
    const char* author;
    const char* info;
  } cases[] = {{"<author></author><info />", "", ""},
               {"<author>Ada</author><info></info>", "Ada", ""},
               {"<info>Two pads</info>", "undefined author", "Two pads"},
               {"<author />", "", "defaultInfo"}};
  for (const auto& c : cases) {
    const std::string text = std::string("<drumkit_info><name>Only</name>") + c.children + "</drumkit_info>";
    KitHolder kits[] = {KitTesting::ReadTinyXml(text), KitTesting::ReadTinyXml2(text)};
    for (const KitHolder& kit : kits) {
      ASSERT_TRUE(kit);
      EXPECT_EQ(kit->GetAuthor(), c.author) << c.children;
      EXPECT_EQ(kit->GetInfo(), c.info) << c.children;
    }
  }
}

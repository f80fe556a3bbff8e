// Every kind of document the program saves, saved, read back and saved again in place: it holds
// what it held, and the second save writes the bytes of the first. The templates "New" starts from
// (saved under a name, as Save does with them) and documents of the user's own making, the kit
// and instrument texts left empty, songs with entries on several packs and a freak preset that
// lists several effects among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentsTestSupport.h"
#include "KitTestSupport.h"
#include "documents/ADocumentTemplates.h"
#include "documents/ADrumkit.h"
#include "documents/AEffectPreset.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "engine/audio/AEffectManager.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sample.h"
#include "storage/ATemplateFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using DocumentTesting::PackTest;
using EffectsApi::AEffectManager;
using KitTesting::KitHolder;

// Joins the pack's filesystem id and the path, so the same relative path on the card and on the
// factory pack gives two different lines, and a file that moves to another pack on reload changes
// the description.
std::string PackAndPath(const AHardwareFile& file) {
  return file.GetFilesystem().GetFilesystemId() + ":" + file.GetPath();
}

// --- what each kind holds, as text ------------------------------------------------------------------

std::string Describe(const ASong& song) {
  // The description is the only thing compared before and after a reload, so any field not written
  // here goes unchecked by the round trip.
  std::ostringstream text;
  // The writable flag is part of the text, so a reload that changed it would fail the comparison.
  text << "writable " << song.IsWritable() << "\n";
  for (const ASong::APatternEntry& entry : song.GetEntries())
    text << "entry " << PackAndPath(entry.patternFile) << " x" << entry.RepeatCount << "\n";
  // Presets come out in the map's own iteration order, so the order stays stable between the two
  // reads.
  for (const auto& [bus, file] : song.GetPresetMap())
    text << "preset " << bus << " " << PackAndPath(file) << "\n";
  return text.str();
}

std::string Describe(const APattern& pattern) {
  std::ostringstream text;
  // Tempo and ticks per quarter are printed together, so a pattern saved at 96 ticks at 97 BPM
  // must come back with both values.
  text << "writable " << pattern.IsWritable() << " tempo " << pattern.GetTempo() << " ppq "
       << pattern.GetTicksPerQuarter() << "\n";
  // Every one of the kTrackCount tracks is printed, even tracks with no notes. That way each
  // track's kit, bar length and quantization are compared as well.
  for (int i = 0; i < APattern::kTrackCount; ++i) {
    const APatternTrack& track = pattern.GetTrack(i);
    text << "track " << i << " kit " << PackAndPath(track.GetKitFile()) << " bars " << track.GetBarLength()
         << " quantize " << track.GetQuantization() << "\n";
    // Notes appear in the track's iteration order. The start is read through GetStart() and the
    // end from the raw field, so both must survive the save.
    for (auto n = track.NotesBegin(); n != track.NotesEnd(); ++n)
      text << "  note " << n->number << " v" << n->volume << " " << n->GetStart() << ".." << n->end << "\n";
  }
  return text.str();
}

// The instruments a kit plays (one without a layer plays nothing and is not written).
std::string Describe(const ADrumkit& kit) {
  std::ostringstream text;
  text << "author [" << kit.GetAuthor() << "] info [" << kit.GetInfo() << "] writable " << kit.IsWritable()
       << "\n";
  const SoundCore::InstrumentList* list = kit.GetInstrumentList();
  // A null list still gives the one header line, because the loop condition tests the pointer
  // before each step.
  for (int n = 0; list != nullptr && n < list->get_size(); ++n) {
    const SoundCore::InstrumentPtr instrument = list->get_nth(n);
    // Null entries are also skipped. Without this check they would be dereferenced.
    if (instrument == nullptr || !instrument->has_any_layer()) continue;
    text << "instrument " << instrument->get_id() << " [" << instrument->get_name() << "] volume "
         << instrument->get_volume() << "\n";
    // Every slot up to kMaxLayers is walked and the slot index is printed, so a layer that comes
    // back in another slot changes the text.
    for (int slot = 0; slot < SoundCore::Instrument::kMaxLayers; ++slot) {
      const SoundCore::InstrumentLayerPtr& layer = instrument->get_layer(slot);
      if (layer == nullptr) continue;
      text << "  layer " << slot << " " << PackAndPath(layer->get_sample_file()) << " " << layer->get_min()
           << ".." << layer->get_max() << " gain " << layer->get_gain() << "\n";
    }
  }
  return text.str();
}

// Besides the effects and their values: what the freak slot plays once the preset is read.
std::string Describe(const AEffectPreset& preset) {
  std::ostringstream text;
  text << "bus " << preset.GetBusName() << " writable " << preset.IsWritable() << "\n";
  for (auto effect = preset.EffectsBegin(); effect != preset.EffectsEnd(); ++effect) {
    // The kept-as-read mark is part of the text, so whether an effect is held as read must be the
    // same after saving and reading back.
    text << "effect " << *effect << (preset.HoldsEffectAsRead(*effect) ? " (kept as read)" : "") << "\n";
    // Each parameter handler is printed by name and current value, so values must come back as
    // they were captured.
    for (auto h = preset.ParametersBegin(*effect); h != preset.ParametersEnd(*effect); ++h)
      text << "  " << (*h)->GetName() << " = " << (*h)->GetValue() << "\n";
  }
  // Only the freak bus adds this line. It reads the effect manager's global slot, so reading a
  // freak preset must leave that slot as it was when the preset was first saved.
  if (preset.GetBusName() == "freak")
    text << "plays " << AEffectManager::Instance().GetSlot2EffectName() << "\n";
  return text.str();
}

// --- reading and saving each kind ----------------------------------------------------------------------

struct Reopened {
  std::string content;  // what the file holds once read
  bool saved = false;   // saved again in place, unchanged
};

// Reads the song, describes it, then saves it in place with false as the first argument. A failure
// becomes a non-fatal expectation carrying the reason, so the caller still gets a result and the
// remaining cases run.
Reopened ReopenSong(const AHardwareFile& file) {
  ASong song(file);
  std::string reason;
  EXPECT_TRUE(song.Load(&reason)) << reason;
  // The description is taken before the save, so content is what the file held when read, not what
  // the save might change.
  Reopened result{Describe(song)};
  result.saved = song.Save(false, &reason);
  EXPECT_TRUE(result.saved) << reason;
  return result;
}

Reopened ReopenPattern(const AHardwareFile& file) {
  APattern pattern;
  std::string reason;
  EXPECT_TRUE(pattern.LoadFromFile(file, &reason)) << reason;
  Reopened result{Describe(pattern)};
  // The pattern's own writable flag is passed to Save, so a read-only read and a writable read
  // each take their own path.
  result.saved = pattern.Save(pattern.IsWritable(), &reason);
  EXPECT_TRUE(result.saved) << reason;
  return result;
}

Reopened ReopenKit(const AHardwareFile& file) {
  std::string reason;
  // ADrumkit::Load is given zero and null for its other arguments. KitHolder owns the result, and
  // a failed load leaves it empty.
  KitHolder kit(ADrumkit::Load(file, 0, nullptr, nullptr, nullptr, &reason));
  EXPECT_TRUE(kit) << reason;
  // After a failed load the result has empty content and saved set to false. The caller's
  // ASSERT_TRUE(reopened.saved) then stops the test.
  if (!kit) return {};
  Reopened result{Describe(*kit)};
  result.saved = kit->Save(&reason);
  EXPECT_TRUE(result.saved) << reason;
  return result;
}

Reopened ReopenPreset(const AHardwareFile& file) {
  AEffectPreset preset(file);
  // LoadFromOwnFile gives no reason text, so a failure shows only as the false result.
  EXPECT_TRUE(preset.LoadFromOwnFile());
  Reopened result{Describe(preset)};
  std::string reason;
  // Values are captured before saving, the same order SavePreset uses. The second save therefore
  // writes from the same kind of state as the first.
  preset.CaptureParameterValues();
  result.saved = preset.SaveToOwnFile(&reason);
  EXPECT_TRUE(result.saved) << reason;
  return result;
}

class RoundTrips : public PackTest {
 protected:
  RoundTrips() {
    // The fake driver name is set before Engine::Instance() first creates the engine singleton, so
    // the engine is built with that driver.
    SoundCore::Preferences::Instance().audioDriverName = "Fake";
    SoundCore::Engine::Instance();
    Core::SetStandalone();
    // The freak slot starts on Chorus, so the "plays" line of the freak cases begins from a known
    // effect. The destructor sets it back because the manager is a singleton that outlives the
    // fixture.
    AEffectManager::Instance().SelectFreakEffect("Chorus");
    InstallDocumentTemplates();
    // The card gets every document folder, and one effects folder per bus, before any case saves
    // into them.
    for (const char* folder : {"songs", "patterns", "drumkits", "instruments", "samples"})
      fs::create_directories(CardRoot() / folder);
    for (const char* bus : kEffectBusNames) fs::create_directories(CardRoot() / "effects" / bus);
    // Two samples on two packs, Kick on the card and Snare on the factory. KitWithTexts loads
    // them, so the saved kits refer to files on both packs.
    WriteRampWav(OnDisk(CardRoot(), "samples\\Kick.wav"), 800);
    WriteRampWav(OnDisk(FactoryRoot(), "samples\\Snare.wav"), 400);
  }
  ~RoundTrips() override {
    AEffectManager::Instance().SelectFreakEffect("Chorus");
    // The engine is destroyed and the template writer cleared, so the next fixture starts without
    // this one's global state.
    SoundCore::Engine::DestroyInstance();
    SetTemplateWriter(nullptr);
  }

  // One document: written by its writer to the file (returning what it held), then read back
  // and saved again by the kind's reopen.
  struct Case {
    std::string name;
    AHardwareFile file;
    // Saves the case's document to the given file and returns its description. That description is
    // the text every later read must reproduce.
    std::function<std::string(const AHardwareFile&)> write;
    std::function<Reopened(const AHardwareFile&)> reopen;
  };

  // Reads the file's raw bytes, so the second save is checked byte for byte and not just by what
  // it describes.
  std::string Bytes(const AHardwareFile& file) const { return TestSupport::ReadFile(file.GetFullPath()); }

  // --- songs ---
  static std::string SaveSong(ASong& song, const AHardwareFile& file) {
    // Points the song at the target file, saves it, then describes it. The returned text is what
    // the file is expected to hold.
    song.SetFile(file);
    std::string reason;
    EXPECT_TRUE(song.Save(false, &reason)) << reason;
    return Describe(song);
  }
  // The new song saved under a name, as Save does with it.
  static std::string NewSongSaved(const AHardwareFile& file) {
    // Starts from the New song template, which loads read-only (as the templates test shows).
    ASong song(AHardwareFileManager::Instance()->GetNewSongFile());
    EXPECT_TRUE(song.Load());
    // The song is made writable before saving under the new name, as a user's copy of the
    // template.
    song.SetWritable(true);
    return SaveSong(song, file);
  }
  static std::string HandMadeSong(const AHardwareFile& file) {
    ASong song;
    // The song is first given a trailing empty entry. Each insert then goes in after a move to the
    // last entry.
    song.EnsureTrailingEmptyEntry();
    const struct {
      AHardwareFile pattern;
      int repeats;
    } entries[] = {{OnCard("patterns\\Verse.qdpt"), 2},
                   {OnFactory("patterns\\Analog Beat.qdpt"), 1},
                   {OnCard("patterns\\Verse.qdpt"), 4}};
    for (const auto& e : entries) {
      ASong::APatternEntry entry;
      entry.SetPatternFile(e.pattern);
      entry.RepeatCount = e.repeats;
      song.GoToLastEntry();
      song.InsertEntry(0, entry);
    }
    return SaveSong(song, file);
  }

  // --- patterns ---
  static std::string SavePattern(APattern& pattern, const AHardwareFile& file) {
    // The file is set with false and the pattern made writable before Save(true), which is the
    // same order for both pattern cases.
    pattern.SetFile(file, false);
    pattern.SetWritable(true);
    std::string reason;
    EXPECT_TRUE(pattern.Save(true, &reason)) << reason;
    return Describe(pattern);
  }
  static std::string NewPatternSaved(const AHardwareFile& file) {
    APattern pattern;
    // The New pattern template is loaded and then saved under a name through SavePattern.
    EXPECT_TRUE(pattern.LoadFromFile(AHardwareFileManager::Instance()->GetNewPatternFile()));
    return SavePattern(pattern, file);
  }
  static std::string RecordedPattern(const AHardwareFile& file) {
    APattern pattern;
    // Non-default timing values, so the round trip must carry them rather than fall back to
    // defaults.
    pattern.SetTicksPerQuarter(96);
    pattern.SetTempo(97.0f, false);
    // Tracks 0 and 1 get kits on different packs. Track 2 gets no kit but does get a note.
    pattern.SetTrackKitFile(0, OnCard("drumkits\\Mine.qddk"));
    pattern.SetTrackKitFile(1, OnFactory("drumkits\\Analog Kit.qddk"));
    // Eight note-on/off pairs on track 0. The note number cycles 36, 37, 38; volume climbs from
    // 0.25 by 0.09; the start is 48*step + step%5 (step 6 gives 288 + 1 = 289). Each off comes 30
    // ticks later, with volume 0 and the same number.
    for (int step = 0; step < 8; ++step) {
      ANoteEvent on(36 + step % 3, 0.25f + 0.09f * static_cast<float>(step), 48 * step + step % 5, -1, 0, -1);
      ANoteEvent off(on.number, 0.0f, on.when + 30, -1, 0, -1);
      pattern.GetTrack(0).AddNote(on, true);
      pattern.GetTrack(0).AddNote(off, true);
    }
    // Unlike the other notes, this note passes 50 as its last argument instead of -1. Describe
    // prints its end, so whatever end it holds must come back.
    ANoteEvent known(40, 1.0f, 10, -1, 0, 50);
    pattern.GetTrack(2).AddNote(known, true);
    return SavePattern(pattern, file);
  }

  // --- kits and instruments ---
  static std::string SaveKit(ADrumkit& kit, const AHardwareFile& file) {
    // The kit is given the target file and made writable before saving, then described after the
    // save.
    kit.SetFile(file);
    kit.SetWritable(true);
    std::string reason;
    EXPECT_TRUE(kit.Save(&reason)) << reason;
    return Describe(kit);
  }
  static std::string BlankSaved(const AHardwareFile& blank, const AHardwareFile& file) {
    // The blank template is loaded like any kit. A failed load returns an empty string, which will
    // not match the description read back.
    KitHolder kit(ADrumkit::Load(blank, 0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(kit);
    return kit ? SaveKit(*kit, file) : std::string();
  }
  // Two pads on samples of two packs; the author and info as the case gives them.
  static std::string KitWithTexts(const AHardwareFile& file, const std::string& author,
                                  const std::string& info) {
    // The author and info strings are shown in brackets in the description, so empty texts must
    // also come back empty rather than missing or replaced.
    KitHolder kit = KitTesting::EmptyKit();
    kit->SetAuthor(author);
    kit->SetInfo(info);
    const struct {
      int note;
      AHardwareFile sample;
    } pads[] = {{0, OnCard("samples\\Kick.wav")}, {3, OnFactory("samples\\Snare.wav")}};
    for (const auto& pad : pads) {
      SoundCore::SamplePtr sample = SoundCore::Sample::load(ASampleFile(pad.sample));
      EXPECT_TRUE(sample) << pad.sample.GetPath();
      auto layer = std::make_shared<SoundCore::InstrumentLayer>(sample);
      // The layer records the loaded sample's file, which is what Describe prints as pack and
      // path.
      layer->set_sample_file(sample->get_file());
      layer->set_gain(0.5f);
      // KitInstrumentForNote is called with true and its instrument gets the layer in slot 0.
      // Describe skips instruments without a layer, so only these two pads appear.
      kit->KitInstrumentForNote(pad.note, true)->set_layer(layer, 0);
    }
    return SaveKit(*kit, file);
  }

  // --- effect presets ---
  static std::string SavePreset(AEffectPreset& preset, const AHardwareFile& file) {
    preset.SetFile(file);
    preset.SetWritable(true);
    // Parameter values are captured before SaveToOwnFile, the same order ReopenPreset uses for the
    // second save.
    preset.CaptureParameterValues();
    std::string reason;
    EXPECT_TRUE(preset.SaveToOwnFile(&reason)) << reason;
    return Describe(preset);
  }
  // The bus's new preset, saved under a name.
  static std::string BlankPresetSaved(const std::string& bus, const AHardwareFile& file) {
    // Starts from the bus's New preset template file.
    AEffectPreset preset(GetNewEffectPresetFile(bus));
    EXPECT_TRUE(preset.LoadFromOwnFile());
    return SavePreset(preset, file);
  }
  // A freak preset of the user's (or of another device) that lists its effects in another order
  // than their names', one of them twice: the last one listed that the engine runs is the one that
  // plays.
  std::string FreakPresetOfSeveralEffects(const AHardwareFile& file) const {
    // The listed preset is written to the card's freak folder, then saved under the case's own
    // name, so the source file stays as written.
    const AHardwareFile source = OnCard("effects\\freak\\Listed.qdep");
    TestSupport::WriteFile(source.GetFullPath(),
                           "<EffectPreset><Version>1</Version><EffectBus>freak</EffectBus><EffectList>"
                           "<Effect><Name>Chorus</Name><Sync>2</Sync></Effect>"
                           "<Effect><Name>TAP Vibrato</Name><Freq>7</Freq></Effect>"
                           "<Effect><Name>Phaser</Name></Effect>"
                           "<Effect><Name>Chorus</Name></Effect>"
                           "<Effect><Name>Missing Plugin X</Name><Foo>3</Foo></Effect>"
                           "</EffectList></EffectPreset>");
    // Reading this list selects the freak slot's effect. Chorus, listed twice, is expected even
    // though another entry is listed after its second appearance.
    AEffectPreset preset(source);
    EXPECT_TRUE(preset.LoadFromOwnFile());
    EXPECT_EQ(AEffectManager::Instance().GetSlot2EffectName(), "Chorus");
    return SavePreset(preset, file);
  }

  // Ten fixed cases, then one New preset case per bus name.
  std::vector<Case> Cases() const {
    std::vector<Case> cases = {
        {"the new song", OnCard("songs\\From New.qdsn"), &NewSongSaved, &ReopenSong},
        {"a song of patterns on two packs", OnCard("songs\\Tour.qdsn"), &HandMadeSong, &ReopenSong},
        {"the new pattern", OnCard("patterns\\From New.qdpt"), &NewPatternSaved, &ReopenPattern},
        {"a recorded pattern", OnCard("patterns\\Recorded.qdpt"), &RecordedPattern, &ReopenPattern},
        {"the blank kit", OnCard("drumkits\\From Blank.qddk"),
         [](const AHardwareFile& f) {
           // The blank kit template is loaded and saved as a card kit.
           return BlankSaved(AHardwareFileManager::Instance()->GetNewKitFile(), f);
         },
         &ReopenKit},
        {"the blank instrument", OnCard("instruments\\From Blank.qddk"),
         [](const AHardwareFile& f) {
           // The instrument template is saved into the instruments folder and goes through the
           // same kit load and save as the kits.
           return BlankSaved(AHardwareFileManager::Instance()->GetNewInstrumentFile(), f);
         },
         &ReopenKit},
        {"a kit without author or info", OnCard("drumkits\\Plain.qddk"),
         [](const AHardwareFile& f) { return KitWithTexts(f, "", ""); }, &ReopenKit},
        {"an instrument without author or info", OnCard("instruments\\Plain.qddk"),
         [](const AHardwareFile& f) { return KitWithTexts(f, "", ""); }, &ReopenKit},
        {"a kit with author and info", OnCard("drumkits\\Signed.qddk"),
         [](const AHardwareFile& f) { return KitWithTexts(f, "Ada", "Two pads"); }, &ReopenKit},
        {"a freak preset of several effects", OnCard("effects\\freak\\Several.qdep"),
         [this](const AHardwareFile& f) { return FreakPresetOfSeveralEffects(f); }, &ReopenPreset},
    };
    // Each bus name is captured by value in its own lambda, so every preset case saves its own
    // bus's template.
    for (const char* bus : kEffectBusNames) {
      cases.push_back({std::string("the new ") + bus + " preset",
                       OnCard(std::string("effects\\") + bus + "\\From New.qdep"),
                       [bus](const AHardwareFile& f) { return BlankPresetSaved(bus, f); }, &ReopenPreset});
    }
    return cases;
  }
};

TEST_F(RoundTrips, EveryKindReadsBackWhatItHeldAndAnUnchangedSaveWritesTheSameBytes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The writer saves the document and returns the description that the read-back must equal.
    const std::string held = c.write(c.file);
    const std::string first = Bytes(c.file);
    // An empty first save would make the later byte comparison pass trivially, so it stops the
    // test instead.
    ASSERT_FALSE(first.empty());
    // Reads the file and saves it again in place without changing anything.
    const Reopened reopened = c.reopen(c.file);
    EXPECT_EQ(reopened.content, held) << "read back";
    // The byte check below only means something if the second save happened. ASSERT ends the whole
    // loop at the first case that failed to save.
    ASSERT_TRUE(reopened.saved);
    EXPECT_EQ(Bytes(c.file), first) << "saved again unchanged";
    // A third read, after the second save, must still give the first description.
    EXPECT_EQ(c.reopen(c.file).content, held) << "read after the second save";
  }
}

}  // namespace

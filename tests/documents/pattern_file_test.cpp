// Pattern and song files through real packs: round trips of every field, hand-made files as
// the format gives them, hostile files, and saves that fail.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "DocumentsTestSupport.h"
#include "KitTestSupport.h"
#include "core/ATamboroException.h"
#include "documents/ADocumentServices.h"
#include "documents/ADrumkit.h"
#include "documents/APattern.h"
#include "documents/APatternPropertyHandler.h"
#include "documents/ASong.h"
#include "storage/AXmlFileReader.h"
#include "storage/StorageXml.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using DocumentTesting::PackTest;

// Holds every value of a note that the tests compare. The defaulted == lets whole vectors be
// compared with EXPECT_EQ, and operator<< prints them when a check fails.
struct NoteRecord {
  int number;
  float volume;
  int when;
  int start;
  int end;
  int duration;
  bool operator==(const NoteRecord&) const = default;
};
std::ostream& operator<<(std::ostream& out, const NoteRecord& n) {
  return out << "{" << n.number << " v" << n.volume << " when " << n.when << " " << n.start << ".." << n.end << " d"
             << n.duration << "}";
}

// Copies the track's notes in the track's own order. The start comes from GetStart, which can
// differ from when: a note at 25 under 1/16 starts at 24.
std::vector<NoteRecord> Notes(const APattern& pattern, int track) {
  std::vector<NoteRecord> notes;
  const APatternTrack& t = pattern.GetTrack(track);
  for (auto n = t.NotesBegin(); n != t.NotesEnd(); ++n)
    notes.push_back({n->number, n->volume, n->when, n->GetStart(), n->end, n->duration});
  return notes;
}

// Each control event becomes a tuple of controller, value and tick.
std::vector<std::tuple<int, float, int>> Controls(const APattern& pattern, int track) {
  std::vector<std::tuple<int, float, int>> events;
  const APatternTrack& t = pattern.GetTrack(track);
  for (auto e = t.ControlEventsBegin(); e != t.ControlEventsEnd(); ++e)
    events.emplace_back(e->controller, e->value, e->when);
  return events;
}

// Every path below the root, sorted.
std::vector<std::string> AllEntries(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) entries.push_back(entry.path().string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The factory patterns the build made.
const fs::path gBuiltFactoryPatterns = fs::path(TAMBORO_DATA_DIR) / "patterns";

// SetSystemPpqReader takes a plain function, so this global carries the value that tests change
// between cases.
int gSystemPpq = 480;
int SystemPpq() { return gSystemPpq; }

class PatternFiles : public PackTest {
 protected:
  // The patterns folder must exist before LoadText writes into it.
  PatternFiles() { fs::create_directories(CardRoot() / "patterns"); }
  // Clears the reader so that one test's system resolution does not reach the next test.
  ~PatternFiles() override { DocumentServices::SetSystemPpqReader(nullptr); }

  // Writes the text as a pattern file on the card and loads it into a new pattern.
  bool LoadText(APattern& pattern, const std::string& name, const std::string& text, std::string* reason = nullptr) {
    TestSupport::WriteFile(CardRoot() / "patterns" / name, text);
    // The pattern is loaded under the name it was written as; on failure reason is filled.
    return pattern.LoadFromFile(OnCard("patterns\\" + name), reason);
  }
  static std::string Wrap(const std::string& children) { return "<Pattern>" + children + "</Pattern>"; }
  // Wraps the children as the only track, which is track 0.
  static std::string Track(const std::string& children) {
    return "<TrackList><Track>" + children + "</Track></TrackList>";
  }

  // A pattern with every setting, property and kind of track content.
  APattern FullPattern() {
    // Every track gets a note of known length 50, a held note-on (duration -1) with a volume-0
    // note-off at the same number 400 ticks later, a control event, and mixer values offset by the
    // track index so that a mixed-up track would show. Filter modes cycle from 0 to 7 across the
    // tracks.
    APattern pattern;
    pattern.SetTicksPerQuarter(480);
    pattern.SetTempo(133.5f, false);
    pattern.SetSignature(0, 6, false);
    pattern.SetPreRollBars(0, 2, false);
    pattern.SetClickVolumeValue(90, false);
    pattern.SetClickModeProperty(0, 2, false);
    pattern.SetRecordMode(0, 0, false);
    pattern.SetStepDivision(0, 5, false);
    for (int i = 0; i < APattern::kTrackCount; ++i) {
      pattern.SetTrackBarLength(i, i + 1, false);
      ANoteEvent known(36 + i, 0.5f, 100 * i + 7, -1, 0, 50);
      pattern.GetTrack(i).AddNote(known, false);
      ANoteEvent waiting(60, 0.75f, 1000 + i, -1, 0, -1);
      // Volume 0 marks this as the note-off that ends the waiting note 60.
      ANoteEvent off(60, 0.0f, 1400 + i, -1, 0, -1);
      pattern.GetTrack(i).AddNote(waiting, false);
      pattern.GetTrack(i).AddNote(off, false);
      pattern.AddTrackControlEvent(i, APatternControlEvent(1 + i % 2, 0.25f, 240 * i));
      pattern.SetTrackQuantization(i, i % 9, false);
      pattern.SetTrackLevel(i, 127 - i, false);
      pattern.SetTrackPan(i, i * 4 - 30, false);
      pattern.SetTrackFreakSend(i, i, false);
      pattern.SetTrackDelaySend(i, 2 * i, false);
      pattern.SetTrackVerbSend(i, 3 * i, false);
      pattern.SetTrackFilterMode(i, i % 8, false);
      pattern.SetTrackFilterFreq(i, 10 + i, false);
      pattern.SetTrackFilterParam2(i, 20 + i, false);
    }
    pattern.SetSwingValue(30, false);
    pattern.SetTrackExternal(2, true);
    pattern.SetTrackExternal(12, false);
    pattern.SetTrackKitFile(0, AHardwareFile("drumkits\\Mine.qddk", AHardwareFileManager::Instance()->GetUserFilesystem()));
    // A kit on a filesystem the manager does not have, to check that its reference survives the
    // file as it stands.
    pattern.SetTrackKitFile(1, AHardwareFile("drumkits\\Away.qddk", AFilesystem("gone-id", "Gone", "")));
    pattern.SetTrackKitFile(3, OnFactory("drumkits\\Analog Kit.qddk"));
    return pattern;
  }

  // Compares through the property tables, so a newly added pattern or mixer property is covered
  // without changing this helper. The filesystem id is compared only for tracks that have a kit
  // path.
  static void ExpectSamePatterns(const APattern& a, const APattern& b) {
    EXPECT_EQ(a.GetTempo(), b.GetTempo());
    EXPECT_EQ(a.GetTicksPerQuarter(), b.GetTicksPerQuarter());
    for (auto p = APattern::PatternPropertiesBegin(); p != APattern::PatternPropertiesEnd(); ++p) {
      // Pattern properties are read for each track index as well, because some of them, such as
      // Bar Length and Quantize, belong to the tracks.
      for (int track = 0; track < APattern::kTrackCount; ++track)
        EXPECT_EQ((*p)->GetValue(&a, track), (*p)->GetValue(&b, track)) << (*p)->GetName() << " " << track;
    }
    for (int i = 0; i < APattern::kTrackCount; ++i) {
      SCOPED_TRACE("track " + std::to_string(i));
      for (auto p = APattern::MixerPropertiesBegin(); p != APattern::MixerPropertiesEnd(); ++p)
        EXPECT_EQ((*p)->GetValue(&a, i), (*p)->GetValue(&b, i)) << (*p)->GetName();
      EXPECT_EQ(a.GetTrackMixer(i).FilterParam(1).label, b.GetTrackMixer(i).FilterParam(1).label);
      EXPECT_EQ(a.IsTrackExternal(i), b.IsTrackExternal(i));
      EXPECT_EQ(a.GetTrackKitFile(i).GetPath(), b.GetTrackKitFile(i).GetPath());
      if (!a.GetTrackKitFile(i).GetPath().empty()) {
        EXPECT_EQ(a.GetTrackKitFile(i).GetFilesystem().GetFilesystemId(),
                  b.GetTrackKitFile(i).GetFilesystem().GetFilesystemId());
      }
      EXPECT_EQ(Notes(a, i), Notes(b, i));
      EXPECT_EQ(Controls(a, i), Controls(b, i));
    }
  }
};

TEST_F(PatternFiles, EveryFieldSurvivesARoundTripThroughAFile) {
  APattern pattern = FullPattern();
  // SetFile adds the .qdpt extension when the path has none.
  pattern.SetFile(OnCard("patterns\\Round"), false);
  EXPECT_EQ(pattern.GetFile().GetPath(), "patterns\\Round.qdpt");
  std::string reason;
  ASSERT_TRUE(pattern.Save(true, &reason)) << reason;
  EXPECT_FALSE(pattern.IsDirty());

  // A pattern built from a file is not read until EnsureLoaded, and reading it does not make it
  // dirty.
  APattern read(OnCard("patterns\\Round.qdpt"));
  EXPECT_FALSE(read.IsLoaded());
  ASSERT_TRUE(read.EnsureLoaded());
  EXPECT_TRUE(read.IsLoaded());
  EXPECT_FALSE(read.IsDirty());
  // Three events are added to the track but only two notes remain: the held note-on takes its
  // note-off as its end and the note-off is not kept as a note.
  EXPECT_EQ(Notes(read, 4).size(), 2u) << "a known duration and a note-on that waited for its note-off";
  ExpectSamePatterns(pattern, read);

  // The property elements that appear, and the track-bound ones that do not.
  const std::string text = TestSupport::ReadFile(CardRoot() / "patterns/Round.qdpt");
  // Pattern-wide properties are written as elements named after the property with underscores,
  // along with a fixed Notes text.
  for (const char* element : {"<Rec_Mode>0<", "<Swing>30<", "<Signature>6<", "<Pre_roll>2<", "<Click_Vol>90<",
                              "<Click>2<", "<Step_Div>5<", "<Notes>Created with the Tamboro</Notes>", "<PPQ>480<"})
    EXPECT_NE(text.find(element), std::string::npos) << element;
  // Bar length and quantization belong to the tracks, and no pattern-level element is written for
  // them.
  EXPECT_EQ(text.find("Bar_Length"), std::string::npos);
  EXPECT_EQ(text.find("<Quantize>"), std::string::npos);

  // Save(false) leaves it write-protected: a second save refuses.
  ASSERT_TRUE(read.Save(false));
  EXPECT_FALSE(read.IsWritable());
  EXPECT_FALSE(read.Save(true, &reason));
  APattern again(OnCard("patterns\\Round.qdpt"));
  ASSERT_TRUE(again.EnsureLoaded());
  EXPECT_FALSE(again.IsWritable());
}

// Files as the earlier writer saved them (the whole document, printed by TinyXML with
// indentation), files saved now (printed element by element, compact) and the factory patterns
// read back alike through the file reader and through the element reader of the mode state.
TEST_F(PatternFiles, EarlierAndCompactFilesReadBackAlikeThroughBothReaders) {
  TiXmlDocument earlier;
  auto* root = new TiXmlElement(APattern::RootElementName());
  earlier.LinkEndChild(root);
  // The whole document is built and printed at once, giving the indented form the test compares
  // against.
  APattern::WriteXml(root, FullPattern());
  const std::string earlierText = PrintXmlDocument(earlier);
  TestSupport::WriteFile(CardRoot() / "patterns/Earlier.qdpt", earlierText);
  APattern saved = FullPattern();
  saved.SetFile(OnCard("patterns\\Compact.qdpt"), false);
  ASSERT_TRUE(saved.Save(true));
  const std::string compactText = TestSupport::ReadFile(CardRoot() / "patterns/Compact.qdpt");
  // The compact form has no line breaks and is shorter than the indented one.
  EXPECT_EQ(compactText.find('\n'), std::string::npos);
  EXPECT_LT(compactText.size(), earlierText.size());

  for (const char* name : {"Analog Beat.qdpt", "Electro Beat.qdpt"}) {
    // The factory patterns come from the build's data directory, so this test needs the factory
    // pack to be built.
    ASSERT_TRUE(fs::exists(gBuiltFactoryPatterns / name)) << "the factory pack is built";
    fs::copy_file(gBuiltFactoryPatterns / name, CardRoot() / "patterns" / name);
  }
  const std::string names[] = {"Earlier.qdpt", "Compact.qdpt", "Analog Beat.qdpt", "Electro Beat.qdpt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const AHardwareFile file = OnCard("patterns\\" + name);
    APattern fromFile;
    std::string reason;
    ASSERT_TRUE(fromFile.LoadFromFile(file, &reason)) << reason;
    TiXmlDocument document;
    ASSERT_TRUE(LoadXmlFile(document, CardRoot() / "patterns" / name));
    // The element reader is given the same root element the file holds, so its result can be
    // compared with the file reader's.
    APattern fromElement(document.FirstChildElement(APattern::RootElementName()), false);
    ExpectSamePatterns(fromElement, fromFile);
    // Only the two files written from FullPattern can also be compared with it.
    if (name == "Earlier.qdpt" || name == "Compact.qdpt") ExpectSamePatterns(FullPattern(), fromFile);
    EXPECT_GT(fromFile.GetTrack(0).GetNoteCount(), 0);

    // Saved again (compact) and read back: the same pattern.
    fromFile.SetWritable(true);
    fromFile.SetFile(OnCard("patterns\\Again.qdpt"), false);
    ASSERT_TRUE(fromFile.Save(true, &reason)) << reason;
    APattern again;
    ASSERT_TRUE(again.LoadFromFile(OnCard("patterns\\Again.qdpt"), &reason)) << reason;
    ExpectSamePatterns(fromFile, again);
  }
}

TEST_F(PatternFiles, TheModeStateCarriesTheTracksKitsInItsKitList) {
  APattern pattern;
  KitTesting::KitHolder kit = KitTesting::EmptyKit();
  kit->SetFile(OnCard("drumkits\\Listed.qddk"));
  pattern.SetTrackKit(2, kit.get());
  TiXmlElement element(APattern::RootElementName());
  // WriteXmlWithKits adds a KitList with one entry per track that has a kit.
  pattern.WriteXmlWithKits(&element);

  APattern restored(&element, false);
  EXPECT_TRUE(restored.IsLoaded());
  EXPECT_FALSE(restored.IsDirty());
  KitTesting::KitHolder other = KitTesting::EmptyKit();
  // Track 5 gets a kit that has no entry in the list, so the read below must take it away.
  restored.SetTrackKit(5, other.get());
  ASSERT_TRUE(APattern::ReadKitList(&restored, &element));
  KitTesting::KitHolder got(restored.GetTrackKit(2));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->GetFile().GetPath(), "drumkits\\Listed.qddk");
  // The kit read back from the list is not writable.
  EXPECT_FALSE(got->IsWritable());
  EXPECT_FALSE(restored.GetTrack(5).HasLoadedKit()) << "a track without an entry loses its kit";

  TiXmlElement bad(APattern::RootElementName());
  TiXmlElement list("KitList");
  TiXmlElement item("drumkit_info");
  // An entry naming track 16 throws AImplementationException instead of being skipped.
  item.SetAttribute("track", 16);
  item.InsertEndChild(TiXmlElement("instrumentList"));
  list.InsertEndChild(item);
  bad.InsertEndChild(list);
  EXPECT_THROW(APattern::ReadKitList(&restored, &bad), AImplementationException);
  // Given an element other than the pattern root, ReadKitList returns false.
  EXPECT_FALSE(APattern::ReadKitList(&restored, &element.FirstChildElement("TrackList")->ToElement()[0]));
}

TEST_F(PatternFiles, HandMadeFilesReadAsTheFormatSays) {
  DocumentServices::SetSystemPpqReader(&SystemPpq);
  const struct {
    const char* name;
    std::string text;
    int ppq;
    float tempo;
    int swing;
    int bars;
    int quantization;
  } cases[] = {
      {"NoPpq.qdpt", Wrap("<Tempo>100</Tempo>"), 48, 100.0f, 0, 4, 4},
      {"NewPattern.qdpt", Wrap("<PPQ>96</PPQ>"), 96, 120.0f, 0, 4, 4},  // a user's pattern of that name
      {"Fast.qdpt", Wrap("<PPQ>96</PPQ><Tempo>300</Tempo><Swing>150</Swing>"), 96, 240.0f, 100, 4, 4},
      {"Defaults.qdpt", Wrap("<PPQ>96</PPQ>" + Track("<External>false</External>")), 96, 120.0f, 0, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APattern pattern;
    std::string reason;
    ASSERT_TRUE(LoadText(pattern, c.name, c.text, &reason)) << reason;
    EXPECT_EQ(pattern.GetTicksPerQuarter(), c.ppq);
    EXPECT_EQ(pattern.GetTempo(), c.tempo);
    EXPECT_EQ(pattern.GetSwing(), c.swing);
    EXPECT_EQ(pattern.GetTrackBarLength(0), c.bars);
    EXPECT_EQ(pattern.GetTrackQuantization(0), c.quantization);
  }

  // A note recorded at 25 under 1/16 plays at 24, and is written back at 25.
  const std::string note =
      "<EventList><NoteEvent><Note>36</Note><Volume>1</Volume><When>25</When><Offset>0</Offset>"
      "<Duration>-1</Duration></NoteEvent><NoteEvent><Note>36</Note><Volume>0</Volume><When>60</When>"
      "<Offset>0</Offset><Duration>-1</Duration></NoteEvent></EventList>";
  // At 96 ticks per quarter a sixteenth is 24 ticks: the note-on at 25 starts at 24, and its
  // note-off at 60 ends it at 48, without becoming a note of its own.
  APattern pattern;
  ASSERT_TRUE(LoadText(pattern, "Sixteenth.qdpt",
                       Wrap("<PPQ>96</PPQ>" + Track("<Quantization>4</Quantization>" + note))));
  EXPECT_EQ(Notes(pattern, 0), (std::vector<NoteRecord>{{36, 1.0f, 25, 24, 48, -1}}));
  pattern.SetFile(OnCard("patterns\\Sixteenth Out.qdpt"), false);
  ASSERT_TRUE(pattern.Save(true));
  // The file keeps the recorded tick 25, not the grid's 24, so the note can be placed again under
  // another grid.
  EXPECT_NE(TestSupport::ReadFile(CardRoot() / "patterns/Sixteenth Out.qdpt").find("<When>25</When>"),
            std::string::npos);

  // The second filter parameter is looked for under the label of the mode read.
  const struct {
    const char* jamm;
    int param2;
    const char* label;
  } jamms[] = {{"<FilterMode>6</FilterMode><Freq>10</Freq><Gain>20</Gain>", 20, "Gain"},
               {"<FilterMode>2</FilterMode><Gain>20</Gain>", 63, "Q"}};
  for (const auto& j : jamms) {
    APattern mixed;
    ASSERT_TRUE(LoadText(mixed, "Jamm.qdpt", Wrap(Track(std::string("<Jamm>") + j.jamm + "</Jamm>"))));
    EXPECT_EQ(mixed.GetTrackFilterParam2(0), j.param2) << j.jamm;
    EXPECT_EQ(mixed.GetTrackMixer(0).FilterParam(1).label, j.label);
  }
}

TEST_F(PatternFiles, HostileFilesGiveAClearResultAndValuesInRange) {
  // Files that are not patterns: failure with a reason, the pattern as it was.
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } failures[] = {{"Truncated.qdpt", "<Pattern><PPQ>96</PPQ><TrackList><Tra", "damaged"},
                  {"Song.qdpt", "<SongData><writable>true</writable></SongData>", "not a pattern"},
                  {"Empty.qdpt", "", "damaged"}};
  // The pattern starts with one note, a file and a clean state, so that any change made by a
  // failed load would show.
  APattern pattern;
  pattern.AddTrackNote(0, ANoteEvent(36, 1.0f, 0, -1, 0, 10));
  pattern.SetFile(OnCard("patterns\\Mine.qdpt"), false);
  pattern.SetDirty(false);
  for (const auto& f : failures) {
    std::string reason;
    EXPECT_FALSE(LoadText(pattern, f.name, f.text, &reason)) << f.name;
    EXPECT_NE(reason.find(f.reason), std::string::npos) << reason;
    EXPECT_EQ(pattern.GetTrack(0).GetNoteCount(), 1);
    EXPECT_FALSE(pattern.IsDirty());
    EXPECT_EQ(pattern.GetFile().GetPath(), "patterns\\Mine.qdpt");
  }
  // A missing file and a file on a filesystem the manager does not have also fail.
  EXPECT_FALSE(pattern.LoadFromFile(OnCard("patterns\\Missing.qdpt")));
  EXPECT_FALSE(pattern.LoadFromFile(AHardwareFile("patterns\\Away.qdpt", AFilesystem("gone-id", "Gone", ""))));

  // Values a file can carry that the tick arithmetic cannot take.
  const struct {
    std::string children;
    int ppq;
    int bars;
    int quantization;
    float tempo;
  } values[] = {
      {"<PPQ>0</PPQ>", 24, 4, 4, 120.0f},
      {"<PPQ>-5</PPQ>", 24, 4, 4, 120.0f},
      {"<PPQ>10</PPQ><Tempo>nan</Tempo>", 24, 4, 4, 120.0f},
      {"<PPQ>ninety</PPQ><Tempo>-4</Tempo>", 24, 4, 4, 120.0f},
      {"<PPQ>99999</PPQ>" + Track("<BarLength>0</BarLength><Quantization>99</Quantization>"), 960, 1, 8, 120.0f},
      {"<PPQ>96</PPQ>" + Track("<BarLength>10000000000</BarLength><Quantization>-3</Quantization>"), 96, 200, 0,
       120.0f},
  };
  for (const auto& v : values) {
    APattern read;
    ASSERT_TRUE(LoadText(read, "Values.qdpt", Wrap(v.children))) << v.children;
    EXPECT_EQ(read.GetTicksPerQuarter(), v.ppq) << v.children;
    EXPECT_EQ(read.GetTrackBarLength(0), v.bars) << v.children;
    EXPECT_EQ(read.GetTrackQuantization(0), v.quantization) << v.children;
    EXPECT_EQ(read.GetTempo(), v.tempo) << v.children;
    int range = 96;
    // Ticking once and asking for the length run the tick arithmetic on the values just read, and
    // the length must come out positive.
    read.Tick(0, range, 0, true);
    EXPECT_GT(read.GetLengthTicks(false), 0);
  }

  // Notes outside 0..127 are dropped; wild mixer values are held in range; a reference that
  // leaves its pack names no kit, and nothing is created outside the packs.
  const std::string events =
      "<EventList><NoteEvent><Note>-1</Note><Volume>1</Volume><When>0</When><Duration>5</Duration></NoteEvent>"
      "<NoteEvent><Note>300</Note><Volume>1</Volume><When>0</When><Duration>5</Duration></NoteEvent>"
      "<NoteEvent><Note>40</Note><Volume>1</Volume><When>2000000000</When><Duration>2000000000</Duration>"
      "</NoteEvent><NoteEvent><Note>41</Note><Volume>inf</Volume><When>0</When><Duration>5</Duration></NoteEvent>"
      "</EventList>";
  // The pattern reader holds these in range (level 127, pan -70, freak send 127, mode 0), although
  // AJamm's own reader keeps values as written.
  const std::string jamm =
      "<Jamm><Level>100000</Level><Pan>-999</Pan><FreakSend>500</FreakSend><FilterMode>42</FilterMode></Jamm>";
  const std::vector<std::string> before = AllEntries(Temp());
  // Paths that climb out of the pack, and an absolute path, each leave the track without a kit
  // path and without a kit.
  for (const char* path : {"..\\..\\outside\\Kit.qddk", "/etc/Kit.qddk", "drumkits\\..\\..\\Kit.qddk"}) {
    const std::string reference = std::string("<KitReference><Filesystem><FilesystemName>Card</FilesystemName>") +
                                  "<FilesystemId>card-id</FilesystemId></Filesystem><FilePath>" + path +
                                  "</FilePath></KitReference>";
    APattern read;
    ASSERT_TRUE(LoadText(read, "Hostile.qdpt", Wrap("<PPQ>96</PPQ>" + Track(reference + jamm + events))));
    EXPECT_EQ(read.GetTrackKitFile(0).GetPath(), "") << path;
    EXPECT_EQ(Notes(read, 0).size(), 1u);
    EXPECT_EQ(read.GetTrackLevel(0), 127);
    EXPECT_EQ(read.GetTrackPan(0), -70);
    EXPECT_EQ(read.GetTrackFreakSend(0), 127);
    EXPECT_EQ(read.GetTrackFilterMode(0), 0);
    KitTesting::KitHolder none(read.GetTrackKit(0));
    EXPECT_FALSE(none);
    // Its result is not checked: the length in bars must only be computable with the values read.
    read.GetLengthBars(false);
  }
  // The only new entry under the temporary root may be the file the test itself wrote.
  const std::vector<std::string> after = AllEntries(Temp());
  std::vector<std::string> created;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(created));
  EXPECT_EQ(created, std::vector<std::string>{(CardRoot() / "patterns/Hostile.qdpt").string()});
}

// How a pattern gets its notes in a round trip: recorded (a note-on and its note-off through the
// record command; duration 0 is a gate pad, -1 a note held until its note-off) or added with a
// known length.
struct Take {
  bool recorded;
  int number;
  int on;   // tick (and record tick) of the note-on
  int off;  // record tick of the note-off; its tick is this within the loop
  int duration;
  float volume;
};
// A note recorded with a note-on and a later note-off through the record command.
Take Rec(int number, int on, int off, int duration, float volume = 1.0f) {
  return {true, number, on, off, duration, volume};
}
// A note added with a known duration; off is not used.
Take Add(int number, int on, int duration, float volume = 1.0f) {
  return {false, number, on, 0, duration, volume};
}

// Patterns saved and read back hold the same notes, and an unchanged pattern saves to the same
// bytes: on grids with and without swing, at 96 and 480 ticks per quarter, with gate notes, notes
// shorter than a step and notes that meet the loop's end.
TEST_F(PatternFiles, APatternReadsBackWithTheSameNotesAndSavesToTheSameBytes) {
  DocumentServices::SetSystemPpqReader(&SystemPpq);
  // The system resolution of 96 is what the user's pattern in the last case must not take.
  gSystemPpq = 96;
  // Points the user filesystem at the test's own root so that the NewPattern case can be saved
  // there.
  AHardwareFileManager::Instance()->SetUserPath(DefaultUserRoot().string());
  const AFilesystem user = AHardwareFileManager::Instance()->GetUserFilesystem();
  const float v80 = 80.0f / 127.0f;  // a velocity that six digits do not give back
  const struct {
    const char* name;
    int ppq;
    int quantization;
    int swing;
    std::vector<Take> takes;
    bool onUser = false;
  } cases[] = {
      // Pad 40 pressed at 25 and let go at 30: the note ends on the next line, not a step after
      // the swung start.
      {"Swing", 96, 4, 50, {Rec(40, 25, 30, -1), Rec(41, 100, 150, -1, v80)}},
      {"Straight", 96, 4, 0, {Rec(40, 25, 30, -1), Rec(41, 100, 150, -1, v80)}},
      {"Gate", 96, 4, 0, {Rec(36, 25, 30, 0), Rec(37, 43, 70, 0, 0.5f), Rec(38, 95, 200, 0)}},
      {"Gate swing", 96, 4, 30, {Rec(36, 25, 30, 0), Rec(37, 43, 70, 0, 0.5f), Rec(38, 95, 200, 0)}},
      {"Known lengths", 96, 4, 0, {Add(36, 25, 10), Add(38, 50, 100, 0.7f), Add(39, 37, 3)}},
      {"Known lengths swing", 96, 2, 60, {Add(36, 25, 10), Add(38, 50, 100, 0.7f), Add(39, 70, 3)}},
      {"Unquantized", 96, 0, 0, {Add(36, 25, 10), Rec(38, 7, 9, -1)}},
      // One bar of 4/4 is 384 ticks: note-offs that come round the loop's end.
      {"Loop end", 96, 4, 0, {Rec(36, 370, 394, 0), Rec(38, 370, 394, -1), Add(40, 380, 30)}},
      {"Loop end swing", 96, 4, 50, {Rec(36, 370, 394, 0), Rec(38, 350, 394, -1)}},
      {"Fine", 480, 4, 30, {Rec(40, 130, 140, -1), Rec(36, 500, 900, 0, v80), Add(38, 250, 20)}},
      {"Fine triplets", 480, 3, 0, {Rec(40, 130, 140, -1), Rec(36, 1800, 1930, 0)}},
      // A user's pattern that has the template's name keeps its resolution.
      {"NewPattern", 480, 4, 0, {Rec(40, 130, 140, -1), Add(38, 250, 20)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APattern pattern;
    pattern.SetTicksPerQuarter(c.ppq);
    pattern.SetTrackBarLength(0, 1, false);
    pattern.SetTrackQuantization(0, c.quantization, false);
    pattern.SetSwingValue(c.swing, false);
    // One bar at the pattern's resolution: 384 ticks at 96, 1920 at 480.
    const int loopTicks = pattern.GetTrack(0).GetLoopTicks();
    for (const Take& take : c.takes) {
      if (!take.recorded) {
        pattern.AddTrackNote(0, ANoteEvent(take.number, take.volume, take.on, -1, 0, take.duration));
        continue;
      }
      // The note-on's tick and record tick are both on.
      pattern.ApplyRecordNoteCommand(
          0, std::make_shared<ANoteEvent>(take.number, take.volume, take.on, take.on, 0, take.duration));
      // The note-off's tick is wrapped into the loop while its record tick is not: in "Loop end",
      // 394 % 384 = 10.
      pattern.ApplyRecordNoteCommand(
          0, std::make_shared<ANoteEvent>(take.number, 0.0f, take.off % loopTicks, take.off, 0, -1));
    }
    const std::vector<NoteRecord> notes = Notes(pattern, 0);
    ASSERT_EQ(notes.size(), c.takes.size());
    // A note whose end equals its start would have no length.
    for (const NoteRecord& n : notes) EXPECT_NE(n.end, n.start) << n << ": a note never ends where it starts";

    // Card files are named "Round " plus the case name, while the user case is named exactly
    // NewPattern, the template's name.
    const std::string name = std::string(c.onUser ? "patterns\\" : "patterns\\Round ") + c.name + ".qdpt";
    const AHardwareFile file = c.onUser ? AHardwareFile(name, user) : OnCard(name);
    pattern.SetFile(file, false);
    std::string reason;
    ASSERT_TRUE(pattern.Save(true, &reason)) << reason;
    const std::string saved = TestSupport::ReadFile(file.GetFullPath());

    APattern read;
    ASSERT_TRUE(read.LoadFromFile(file, &reason)) << reason;
    EXPECT_EQ(read.GetTicksPerQuarter(), c.ppq);
    EXPECT_EQ(Notes(read, 0), notes);

    // Saving the read pattern again must give identical bytes, so nothing in the file changes
    // between a save and the one after it.
    ASSERT_TRUE(read.Save(true, &reason)) << reason;
    EXPECT_EQ(TestSupport::ReadFile(file.GetFullPath()), saved) << "saved again unchanged";
    APattern again;
    ASSERT_TRUE(again.LoadFromFile(file, &reason)) << reason;
    EXPECT_EQ(Notes(again, 0), notes);
  }

  // The Factory's template is read at the system's resolution, whatever it holds.
  gSystemPpq = 480;
  fs::create_directories(FactoryRoot() / "patterns");
  TestSupport::WriteFile(FactoryRoot() / "patterns/NewPattern.qdpt", Wrap("<PPQ>96</PPQ>"));
  APattern blank;
  ASSERT_TRUE(blank.LoadFromFile(OnFactory("patterns\\NewPattern.qdpt")));
  EXPECT_EQ(blank.GetTicksPerQuarter(), 480);
}

// Every numeric pattern setting a file can hold is brought into its range, whatever number (or
// text) the file holds there.
TEST_F(PatternFiles, ExtremePropertyValuesAreHeldWithinTheirRanges) {
  // The values include both ends of 64-bit and 32-bit integers, -1, and text, which reads as 0.
  const struct {
    const char* text;
    long long number;  // as the text reads
  } values[] = {
      {"-99999999999", -99999999999LL},
      {"99999999999", 99999999999LL},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-1", -1},
      {"ninety", 0},
  };
  std::vector<std::tuple<std::string, int, int, std::function<int(const APattern&)>>> settings;
  for (auto p = APattern::PatternPropertiesBegin(); p != APattern::PatternPropertiesEnd(); ++p) {
    const APatternPropertyHandler* property = *p;
    // Bar Length and Quantize belong to the tracks and are tested as track elements elsewhere.
    if (property->GetName() == "Bar Length" || property->GetName() == "Quantize") continue;  // the tracks'
    std::string element = property->GetName();
    // The element name is the property name with spaces and hyphens turned into underscores, the
    // form behind elements such as Pre_roll.
    std::replace_if(
        element.begin(), element.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
    // Index -1 reads a pattern-wide value, not a track's.
    settings.emplace_back(element, property->GetMinimum(), property->GetMaximum(),
                          [property](const APattern& pattern) { return property->GetValue(&pattern, -1); });
  }
  // Seven pattern-wide properties are expected; PPQ is added with its range of 24 to 960.
  ASSERT_EQ(settings.size(), 7u);
  settings.emplace_back("PPQ", 24, 960, [](const APattern& pattern) { return pattern.GetTicksPerQuarter(); });
  for (const auto& [element, minimum, maximum, get] : settings) {
    for (const auto& v : values) {
      const std::string children = "<" + element + ">" + v.text + "</" + element + ">";
      APattern read;
      ASSERT_TRUE(LoadText(read, "Extreme.qdpt", Wrap(children))) << children;
      // The value held is the file's number clamped to the property's range, so for PPQ INT64_MAX
      // gives 960 and "ninety", read as 0, gives 24.
      EXPECT_EQ(get(read), std::clamp<long long>(v.number, minimum, maximum)) << children;
    }
  }
}

TEST_F(PatternFiles, AFailedSaveKeepsThePreviousFileAndThePatternWritableAndDirty) {
  APattern pattern = FullPattern();
  pattern.SetFile(OnCard("patterns\\Kept.qdpt"), false);
  ASSERT_TRUE(pattern.Save(true));
  const std::string before = TestSupport::ReadFile(CardRoot() / "patterns/Kept.qdpt");
  // The pattern is changed after the good save, so it is dirty when the failing save runs.
  pattern.SetTempo(99.0f, false);
  std::string reason;
  {
    // Writes into the patterns folder fail only while this object lives.
    DocumentTesting::FailingWrites failing(CardRoot() / "patterns");
    // A save with false would otherwise protect the pattern, so the checks below show that the
    // failure left the flag alone.
    EXPECT_FALSE(pattern.Save(false, &reason));
  }
  EXPECT_NE(reason.find("Cannot save Kept.qdpt"), std::string::npos) << reason;
  EXPECT_TRUE(pattern.IsWritable());
  EXPECT_TRUE(pattern.IsDirty());
  EXPECT_EQ(TestSupport::ReadFile(CardRoot() / "patterns/Kept.qdpt"), before);

  // WriteFile writes the file it is given, whatever the pattern's own.
  ASSERT_TRUE(APattern::WriteFile(&pattern, OnCard("patterns\\Other.qdpt")));
  EXPECT_TRUE(fs::exists(CardRoot() / "patterns/Other.qdpt"));
  EXPECT_EQ(TestSupport::ReadFile(CardRoot() / "patterns/Kept.qdpt"), before);
  EXPECT_FALSE(APattern::WriteFile(&pattern, AHardwareFile("patterns\\X.qdpt", AFilesystem("gone-id", "Gone", ""))));
}

TEST_F(PatternFiles, APatternWhoseFileCannotBeReadIsNeverWrittenOverThatFile) {
  // A truncated file that still holds a note, and a file that is missing.
  APattern full = FullPattern();
  full.SetFile(OnCard("patterns\\Whole.qdpt"), false);
  ASSERT_TRUE(full.Save(true));
  const std::string whole = TestSupport::ReadFile(CardRoot() / "patterns/Whole.qdpt");
  // Two thirds of a valid file, enough to still hold a note, but no longer a whole document.
  const std::string damaged = whole.substr(0, whole.size() * 2 / 3);
  TestSupport::WriteFile(CardRoot() / "patterns/Damaged.qdpt", damaged);

  for (const char* name : {"Damaged", "Missing"}) {
    SCOPED_TRACE(name);
    const AHardwareFile file = OnCard(std::string("patterns\\") + name + ".qdpt");
    APattern pattern(file);
    EXPECT_FALSE(pattern.EnsureLoaded());
    // Making the pattern writable does not help: the failed read alone blocks the save.
    pattern.SetWritable(true);
    std::string reason;
    EXPECT_FALSE(pattern.Save(true, &reason));
    EXPECT_EQ(reason, std::string(name) + ".qdpt could not be read and is not written over.");
    // Neither as a copy nor as the mode state: nothing stands in for what the file holds.
    APattern copy(pattern);
    EXPECT_FALSE(copy.Save(true));
    TiXmlElement state(APattern::RootElementName());
    pattern.WriteXmlWithKits(&state);
    // The mode state gets no child elements at all, not even default ones.
    EXPECT_EQ(state.FirstChild(), nullptr);
  }
  EXPECT_EQ(TestSupport::ReadFile(CardRoot() / "patterns/Damaged.qdpt"), damaged);
  EXPECT_FALSE(fs::exists(CardRoot() / "patterns/Missing.qdpt"));

  // Once its file is read, the pattern is saved as before.
  APattern read(OnCard("patterns\\Whole.qdpt"));
  ASSERT_TRUE(read.EnsureLoaded());
  read.SetTempo(99.0f, false);
  // A pattern whose file was read can be changed and saved normally.
  EXPECT_TRUE(read.Save(true));
}

// --- songs ----------------------------------------------------------------------------------------

class SongFiles : public PatternFiles {};

TEST_F(SongFiles, EntriesAndPresetsSurviveARoundTrip) {
  ASong song;
  // Like patterns, a song gets its extension when the path has none.
  song.SetFile(OnCard("songs\\Round"));
  EXPECT_EQ(song.GetFile().GetPath(), "songs\\Round.qdsn");
  ASong::APatternEntry a;
  a.SetPatternFile(OnCard("patterns\\A.qdpt"));
  a.RepeatCount = 3;
  ASong::APatternEntry b;
  b.SetPatternFile(OnFactory("patterns\\B.qdpt"));
  // The trailing empty entry is added first, and the two inserts place A and then B before it.
  song.EnsureTrailingEmptyEntry();
  song.GoToLastEntry();
  song.InsertEntry(0, a);
  song.StepCurrentEntry(1);
  song.InsertEntry(0, b);
  song.SetPresetFileForBus("reverb", OnCard("effects\\Hall.qdep"));
  song.SetPresetFileForBus("delay", OnFactory("effects\\Echo.qdep"));
  // The song is saved with its protection set, and reads back not writable.
  song.SetWritable(false);
  std::string reason;
  ASSERT_TRUE(song.Save(true, &reason)) << reason;

  ASong read(OnCard("songs\\Round.qdsn"));
  ASSERT_TRUE(read.Load(&reason)) << reason;
  // The trailing empty entry comes back from the file, and loading does not add a second one.
  ASSERT_EQ(read.GetEntries().size(), 3u) << "the trailing entry is written and read, not added twice";
  const ASong::APatternEntry* first = read.GetEntryAtIndex(0);
  EXPECT_EQ(first->patternFile.GetPath(), "patterns\\A.qdpt");
  EXPECT_EQ(first->RepeatCount, 3);
  // Loading the song reads the entries only; their pattern files wait for LoadPatterns.
  EXPECT_FALSE(first->loaded);
  EXPECT_EQ(read.GetEntryAtIndex(1)->patternFile.GetFilesystem().GetFilesystemId(), AFilesystem::kFactoryId);
  EXPECT_FALSE(read.GetEntryAtIndex(2)->HasPatternFile());
  EXPECT_EQ(read.GetPresetFileForBus("reverb").GetPath(), "effects\\Hall.qdep");
  EXPECT_EQ(read.GetPresetFileForBus("delay").GetFilesystem().GetFilesystemId(), AFilesystem::kFactoryId);
  EXPECT_EQ(read.GetPresetFileForBus("freak").GetPath(), "");
  EXPECT_FALSE(read.IsWritable());
  EXPECT_EQ(read.GetCurrentEntryIndex(), 0);
}

// An empty bus name is written as an empty element: the song still opens, with the same entries
// and presets.
TEST_F(SongFiles, ASongWithAnEmptyPresetKeyOpensAsItWasSaved) {
  ASong song;
  song.SetFile(OnCard("songs\\Empty Key"));
  ASong::APatternEntry entry;
  entry.SetPatternFile(OnCard("patterns\\A.qdpt"));
  entry.RepeatCount = 2;
  song.EnsureTrailingEmptyEntry();
  song.InsertEntry(0, entry);
  song.SetPresetFileForBus("", OnCard("effects\\Unnamed.qdep"));
  song.SetPresetFileForBus("reverb", OnCard("effects\\Hall.qdep"));
  std::string reason;
  ASSERT_TRUE(song.Save(true, &reason)) << reason;
  const std::string saved = TestSupport::ReadFile(CardRoot() / "songs/Empty Key.qdsn");
  // The empty bus key is written as an empty element rather than left out, and the map read back
  // holds it.
  ASSERT_NE(saved.find("<PairFirstItem></PairFirstItem>"), std::string::npos) << saved;

  ASong read(OnCard("songs\\Empty Key.qdsn"));
  ASSERT_TRUE(read.Load(&reason)) << reason;
  EXPECT_EQ(read.GetPresetMap(), song.GetPresetMap());
  ASSERT_EQ(read.GetEntries().size(), 2u);
  EXPECT_EQ(read.GetEntryAtIndex(0)->patternFile, entry.patternFile);
  EXPECT_EQ(read.GetEntryAtIndex(0)->RepeatCount, 2);
}

TEST_F(SongFiles, HandMadeAndHostileSongs) {
  const struct {
    const char* name;
    std::string text;
    bool loads;
    std::size_t entries;
  } cases[] = {
      {"NoPresets.qdsn", "<SongData><PatternArray><ArrayItem><RepeatCount>2</RepeatCount></ArrayItem></PatternArray></SongData>",
       false, 0},
      {"NoArray.qdsn", "<SongData><PresetMap/></SongData>", false, 0},
      {"Broken.qdsn", "<SongData><PatternArray>", false, 0},
      {"Pattern.qdsn", "<Pattern/>", false, 0},
      {"Empty.qdsn", "<SongData><writable>false</writable><version>1</version><PatternArray/><PresetMap/></SongData>",
       true, 1},
      {"Named.qdsn",
       "<SongData><PatternArray><ArrayItem><RepeatCount>-4</RepeatCount><PatternFile><Filesystem><FilesystemName>"
       "Card</FilesystemName><FilesystemId>card-id</FilesystemId></Filesystem><FilePath>patterns\\A.qdpt</FilePath>"
       "</PatternFile></ArrayItem><ArrayItem><PatternFile><Filesystem><FilesystemName>Card</FilesystemName>"
       "<FilesystemId>card-id</FilesystemId></Filesystem><FilePath>..\\..\\x.qdpt</FilePath></PatternFile></ArrayItem>"
       "</PatternArray><PresetMap/></SongData>",
       true, 2},
  };
  fs::create_directories(CardRoot() / "songs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::WriteFile(CardRoot() / "songs" / c.name, c.text);
    ASong song(OnCard(std::string("songs\\") + c.name));
    // An entry put in before the load shows whether a failed load leaves the existing entries
    // alone.
    ASong::APatternEntry kept;
    kept.SetPatternFile(OnCard("patterns\\Kept.qdpt"));
    song.EnsureTrailingEmptyEntry();
    song.InsertEntry(0, kept);
    std::string reason;
    EXPECT_EQ(song.Load(&reason), c.loads) << reason;
    if (!c.loads) {
      EXPECT_FALSE(reason.empty());
      ASSERT_EQ(song.GetEntries().size(), 2u) << "a failed load leaves the entries";
      EXPECT_EQ(song.GetEntryAtIndex(0)->patternFile.GetPath(), "patterns\\Kept.qdpt");
      continue;
    }
    EXPECT_EQ(song.GetEntries().size(), c.entries);
    EXPECT_FALSE(song.GetEntries().back().HasPatternFile());
    if (c.entries == 2) {
      // A repeat count of -4 is read as 1.
      EXPECT_EQ(song.GetEntryAtIndex(0)->RepeatCount, 1) << "a repeat count below 1 plays once";
      EXPECT_TRUE(song.IsWritable()) << "no writable element reads as writable";
    } else {
      // The Empty song's writable element says false, so the song loads protected.
      EXPECT_FALSE(song.IsWritable());
    }
  }
}

// A song reads each pattern file once; every entry still gets a pattern of its own, as the file
// says (write protection, not dirty).
TEST_F(SongFiles, EntriesOfOneFileGetTheirOwnPatternsAsTheFileSays) {
  APattern a;
  a.AddTrackNote(0, ANoteEvent(36, 1.0f, 0, -1, 0, 10));
  a.SetFile(OnCard("patterns\\A.qdpt"), false);
  // A is saved protected and B writable, so each entry must take the protection of its own file.
  ASSERT_TRUE(a.Save(false));
  APattern b;
  b.AddTrackNote(1, ANoteEvent(40, 0.5f, 24, -1, 0, 10));
  b.SetFile(OnCard("patterns\\B.qdpt"), false);
  ASSERT_TRUE(b.Save(true));
  TestSupport::WriteFile(CardRoot() / "patterns/Bad.qdpt", "<Pattern><Tra");

  ASong song(OnCard("songs\\Repeats.qdsn"));
  song.EnsureTrailingEmptyEntry();
  // Each entry is inserted before the trailing empty one, giving A, B, A, Bad, A, Bad and the
  // empty entry.
  for (const char* name : {"A", "B", "A", "Bad", "A", "Bad"}) {
    ASong::APatternEntry entry;
    entry.SetPatternFile(OnCard(std::string("patterns\\") + name + ".qdpt"));
    song.GoToLastEntry();
    song.InsertEntry(0, entry);
  }
  APattern fileA;
  APattern fileB;
  ASSERT_TRUE(fileA.LoadFromFile(OnCard("patterns\\A.qdpt")));
  ASSERT_TRUE(fileB.LoadFromFile(OnCard("patterns\\B.qdpt")));
  ASSERT_EQ(Notes(fileA, 0).size(), 1u);
  std::vector<AHardwareFile> unreadable;
  song.LoadPatterns(&unreadable);
  // Both Bad entries are listed, although they name the same file.
  EXPECT_EQ(unreadable.size(), 2u) << "each unreadable entry is listed";
  // With the two Bad entries dropped, A, B, A, A and the trailing entry remain, so indices 0, 2
  // and 3 hold A.
  ASSERT_EQ(song.GetEntries().size(), 5u);
  for (int i : {0, 2, 3}) {
    SCOPED_TRACE(i);
    const ASong::APatternEntry* entry = song.GetEntryAtIndex(i);
    ASSERT_TRUE(entry->loaded);
    EXPECT_EQ(entry->pattern.GetFile().GetPath(), "patterns\\A.qdpt");
    EXPECT_FALSE(entry->pattern.IsWritable());
    EXPECT_FALSE(entry->pattern.IsDirty());
    EXPECT_EQ(Notes(entry->pattern, 0), Notes(fileA, 0));
  }
  EXPECT_EQ(Notes(song.GetEntryAtIndex(1)->pattern, 1), Notes(fileB, 1));
  EXPECT_TRUE(song.GetEntryAtIndex(1)->pattern.IsWritable());
  // A note added to entry 0 must leave entry 2's copy of A unchanged.
  song.GetEntryAtIndex(0)->pattern.AddTrackNote(0, ANoteEvent(38, 1.0f, 48, -1, 0, 10));
  EXPECT_EQ(Notes(song.GetEntryAtIndex(2)->pattern, 0), Notes(fileA, 0)) << "entries do not share a pattern";
}

TEST_F(SongFiles, UnreadablePatternsAreDroppedAndTheSongWillNotOverwriteItsFile) {
  APattern good;
  good.AddTrackNote(0, ANoteEvent(36, 1.0f, 0, -1, 0, 10));
  good.SetFile(OnCard("patterns\\Good.qdpt"), false);
  ASSERT_TRUE(good.Save(true));
  TestSupport::WriteFile(CardRoot() / "patterns/Bad.qdpt", "<Pattern><Tra");

  ASong song(OnCard("songs\\Mixed.qdsn"));
  song.EnsureTrailingEmptyEntry();
  for (const char* name : {"patterns\\Good.qdpt", "patterns\\Bad.qdpt", "patterns\\Missing.qdpt"}) {
    ASong::APatternEntry entry;
    entry.SetPatternFile(OnCard(name));
    song.GoToLastEntry();
    song.InsertEntry(0, entry);
  }
  ASSERT_TRUE(song.Save(true));
  const std::string before = TestSupport::ReadFile(CardRoot() / "songs/Mixed.qdsn");
  std::vector<AHardwareFile> unreadable;
  song.LoadPatterns(&unreadable);
  // The Bad file and the Missing one are both listed, Bad first, in entry order.
  ASSERT_EQ(unreadable.size(), 2u);
  EXPECT_EQ(unreadable[0].GetPath(), "patterns\\Bad.qdpt");
  // Only Good and the trailing empty entry remain.
  ASSERT_EQ(song.GetEntries().size(), 2u);
  EXPECT_TRUE(song.GetEntryAtIndex(0)->loaded);
  EXPECT_TRUE(song.GetEntryAtIndex(0)->pattern.TrackHasNotes(0));
  // Dropping entries makes the song protected, so it cannot replace the file it was read from with
  // fewer entries.
  EXPECT_FALSE(song.IsWritable());
  std::string reason;
  EXPECT_FALSE(song.Save(true, &reason));
  EXPECT_NE(reason.find("new name"), std::string::npos) << reason;
  EXPECT_EQ(TestSupport::ReadFile(CardRoot() / "songs/Mixed.qdsn"), before);
  // A new file makes the song writable again, and it saves there.
  song.SetFile(OnCard("songs\\Mixed Copy"));
  EXPECT_TRUE(song.IsWritable());
  EXPECT_TRUE(song.Save(false, &reason)) << reason;
}

}  // namespace

namespace {

// A hand-made track's note-ons and note-offs (no grid, so the ticks are those of the file), read
// through a file and through the element of a mode state: a note-on takes only a note-off of its
// own number as its end, and the last note-on of a track, with no note-off after it, is kept.
TEST_F(PatternFiles, ANoteEndsOnlyAtANoteOffOfItsNumberAndATracksLastNoteIsKept) {
  // Builds one note event; std::to_string prints the volume with six decimals, for example
  // 0.500000.
  const auto event = [](int note, float volume, int when, int duration) {
    return "<NoteEvent><Note>" + std::to_string(note) + "</Note><Volume>" + std::to_string(volume) +
           "</Volume><When>" + std::to_string(when) + "</When><Offset>0</Offset><Duration>" +
           std::to_string(duration) + "</Duration></NoteEvent>";
  };
  const auto on = [&](int note, int when, int duration) { return event(note, 0.5f, when, duration); };
  // A note-off is volume 0 with duration -1.
  const auto off = [&](int note, int when) { return event(note, 0.0f, when, -1); };
  using Span = std::tuple<int, int, int>;  // number, start, end
  // Spans are number, start and end. A note-off of another number never ends a note: 36 from 0
  // ends at the 36 note-off at 60, not the 38 one at 20. A note of known length ends at when plus
  // duration: 100 + 50 = 150.
  const struct {
    const char* what;
    std::string events;
    std::vector<Span> notes;
  } cases[] = {
      {"a note-off of another number between", on(36, 0, -1) + off(38, 20) + off(36, 60), {{36, 0, 60}}},
      {"a note of known length before another number's note-off",
       on(40, 100, 50) + off(41, 120),
       {{40, 100, 150}}},
      {"the last note-on, of known length",
       on(36, 0, -1) + off(36, 30) + on(40, 100, 50),
       {{36, 0, 30}, {40, 100, 150}}},
      {"the only note-on", on(45, 12, 7), {{45, 12, 19}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Wrap(
        "<PPQ>96</PPQ>" + Track("<Quantization>0</Quantization><EventList>" + c.events + "</EventList>"));
    APattern fromFile;
    std::string reason;
    ASSERT_TRUE(LoadText(fromFile, "Hand.qdpt", text, &reason)) << reason;
    TiXmlDocument document;
    document.Parse(text.c_str());
    APattern fromState;
    // ReadXml is the reader used for the mode state, so both readers must give the same spans.
    APattern::ReadXml(document.RootElement(), fromState);
    for (const APattern* pattern : {&fromFile, &fromState}) {
      std::vector<Span> notes;
      const APatternTrack& track = pattern->GetTrack(0);
      for (auto n = track.NotesBegin(); n != track.NotesEnd(); ++n)
        notes.emplace_back(n->number, n->GetStart(), n->end);
      EXPECT_EQ(notes, c.notes) << (pattern == &fromFile ? "the file" : "the mode state");
    }
  }
}

}  // namespace

// Every kind of document the program saves, saved again while the disk fails after the save's
// temporary file exists: the save says it failed, the previous file keeps every byte, and no
// temporary file is left beside it.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DocumentsTestSupport.h"
#include "KitTestSupport.h"
#include "documents/ADrumkit.h"
#include "documents/AEffectPreset.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Sample.h"
#include "storage/AtomicFile.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using DocumentTesting::PackTest;
using TestSupport::FolderEntries;

// A disk that fails while the temporary file is written, or once it is written.
class Fault {
 public:
  // The virtual destructor lets a fault be held as std::unique_ptr<Fault> and still run its own
  // destructor, which is where FullDiskAtFlush switches its failure off again.
  virtual ~Fault() = default;
};

// Has no body of its own: the failure lasts exactly as long as the FileSizeLimit member lives, so
// building the object starts it and destroying it ends it.
class FullDiskWhileWriting : public Fault {
  DocumentTesting::FileSizeLimit limit_;  // no file may grow beyond a few bytes
};

class FullDiskAtFlush : public Fault {
 public:
  // Sets a flag that reaches every atomic save, not only the one under test.
  FullDiskAtFlush() { FailAtomicSavesAtFlushForTesting(true); }
  // Clearing the flag here is what ends the failure; without it, every later atomic save in the
  // test binary would fail at its flush.
  ~FullDiskAtFlush() override { FailAtomicSavesAtFlushForTesting(false); }
};

class FailedSaves : public PackTest {
 protected:
  // The settings document is opened before any test body because the "settings" kind reaches it
  // through AccessSettingsDocument and SaveSettingsDocument.
  FailedSaves() {
    Core::SetStandalone();
    AHardwareFileManager::Instance()->OpenSettingsDocument();
  }
};

// Each of the eight kinds runs under each of the two faults, so there are sixteen rounds of one
// good save followed by one failing save.
TEST_F(FailedSaves, EveryDocumentKindKeepsItsPreviousFileWholeAndLeavesNoTemporary) {
  // Each save changes the document first, so that a save that got through would show.
  int round = 0;
  APattern pattern;
  pattern.SetFile(OnCard("patterns\\Kept.qdpt"), false);
  ASong song;
  song.SetFile(OnCard("songs\\Kept.qdsn"));
  KitTesting::KitHolder kit = KitTesting::EmptyKit();
  kit->SetFile(OnCard("drumkits\\Kept.qddk"));
  KitTesting::KitHolder instrument = KitTesting::EmptyKit();
  instrument->SetFile(OnCard("instruments\\Kept.qddk"));
  AEffectPreset preset(OnCard("effects\\delay\\Kept.qdep"));
  // Three ramp files of different lengths. Kept.wav is loaded below and saved again in place,
  // while Long.wav and Short.wav are the alternating sources for the copy kind.
  WriteRampWav(OnDisk(CardRoot(), "samples\\Kept.wav"), 1000);
  WriteRampWav(OnDisk(CardRoot(), "samples\\Long.wav"), 3000);
  WriteRampWav(OnDisk(CardRoot(), "samples\\Short.wav"), 2000);
  const std::unique_ptr<SoundCore::Sample> sample =
      SoundCore::Sample::load(ASampleFile(OnCard("samples\\Kept.wav")));
  // Every later use of sample dereferences it, so the test stops here if the load failed.
  ASSERT_NE(sample, nullptr);
  const fs::path settings = GetSettingsFilePath();
  // Appends a Round element holding the current round, so that no two settings saves write the
  // same document.
  const auto changeSettings = [&] {
    const auto access = AHardwareFileManager::Instance()->AccessSettingsDocument();
    TiXmlElement element("Round");
    element.InsertEndChild(TiXmlText(std::to_string(round)));
    access.Document()->RootElement()->InsertEndChild(element);
  };

  // Each kind has a name for the trace, the file on disk that its save writes, and a save that
  // changes the document from round before it saves and returns the save's result.
  const struct {
    const char* kind;
    fs::path file;
    std::function<bool()> save;
  } kinds[] = {
      {"pattern", OnDisk(CardRoot(), "patterns\\Kept.qdpt"),
       [&] {
         // The tempo follows round, so each save writes a different value, for example 101 in the
         // first round and 102 in the second.
         pattern.SetTempo(100.0f + static_cast<float>(round), false);
         return pattern.Save(true);
       }},
      {"song", OnDisk(CardRoot(), "songs\\Kept.qdsn"),
       [&] {
         // The reverb preset path takes the round into its file name, so each saved song names a
         // different preset.
         song.SetPresetFileForBus("reverb",
                                  OnCard("effects\\reverb\\Hall" + std::to_string(round) + ".qdep"));
         return song.Save(true);
       }},
      {"kit", OnDisk(CardRoot(), "drumkits\\Kept.qddk"),
       [&] {
         kit->SetAuthor("Author " + std::to_string(round));
         return kit->Save();
       }},
      {"instrument", OnDisk(CardRoot(), "instruments\\Kept.qddk"),
       [&] {
         instrument->SetAuthor("Author " + std::to_string(round));
         return instrument->Save();
       }},
      {"effect preset", OnDisk(CardRoot(), "effects\\delay\\Kept.qdep"),
       [&] {
         // The bus name is chosen by the parity of round. round is raised before the good save and
         // again before the failing one, so the two saves always take different names: round 9
         // gives "freak", round 10 gives "delay".
         preset.SetBusName(round % 2 == 0 ? "delay" : "freak");
         return preset.SaveToOwnFile();
       }},
      {"sample written", OnDisk(CardRoot(), "samples\\Kept.wav"),
       [&] { return sample->save(nullptr, round % 2 == 0 ? 16 : 24); }},
      {"sample copied", OnDisk(CardRoot(), "samples\\Copy.wav"),
       [&] {
         // Parity picks the source, so the good copy and the failing copy carry files of different
         // lengths (3000 frames against 2000) and any overwrite would change the bytes.
         const AHardwareFile source = OnCard(round % 2 == 0 ? "samples\\Long.wav" : "samples\\Short.wav");
         return source.CopyTo(OnCard("samples\\Copy.wav"));
       }},
      {"settings", settings,
       [&] {
         changeSettings();
         return AHardwareFileManager::Instance()->SaveSettingsDocument();
       }},
  };
  // These are factories rather than objects, so that a fault begins only when it is built inside
  // the inner block below and ends at that block's closing brace.
  const std::function<std::unique_ptr<Fault>()> faults[] = {
      [] { return std::make_unique<FullDiskWhileWriting>(); },
      [] { return std::make_unique<FullDiskAtFlush>(); },
  };
  for (const auto& kind : kinds) {
    for (std::size_t fault = 0; fault < std::size(faults); ++fault) {
      SCOPED_TRACE(std::string(kind.kind) +
                   (fault == 0 ? ", the disk full while writing" : ", at the flush"));
      // This first raise makes the good save differ from whatever the previous round left in the
      // file.
      ++round;
      // The save must succeed so there is a previous file to protect; for the copy kind it is also
      // what creates Copy.wav.
      ASSERT_TRUE(kind.save());
      const std::string before = TestSupport::ReadFile(kind.file);
      // A previous file no larger than the full disk allows could be rewritten whole, and then a
      // save that got through would not show in the comparison.
      ASSERT_GT(before.size(), 16u) << "larger than what the full disk takes";
      // The listing is taken after the good save, so a failed save can only change it by leaving
      // something behind.
      const std::vector<std::string> entries = FolderEntries(kind.file.parent_path());
      // This second raise makes the failing save's content differ from the file it must not
      // replace.
      ++round;
      {
        // The fault lives only for this block, so the two checks below read the disk while it
        // works again.
        const std::unique_ptr<Fault> failing = faults[fault]();
        EXPECT_FALSE(kind.save());
      }
      EXPECT_TRUE(TestSupport::ReadFile(kind.file) == before) << "the previous file changed";
      EXPECT_EQ(FolderEntries(kind.file.parent_path()), entries) << "a temporary file was left";
    }
  }
}

}  // namespace

// Facts about the "SystemSettings" element of the settings file: what is written, how it reads
// back, what a hand-edited or foreign file does, and that the user's file survives a save.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "SettingsTestSupport.h"
#include "firmware/ASystemSettings.h"
#include "storage/AHardwareFileManager.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;
using SettingsTesting::RecordingEngine;

class SettingsFile : public FirmwareTesting::FirmwareTest {
 protected:
  SettingsFile() { StartStorage(); }
  // Clearing the instance tears down the storage service at the end of each test; as the note in
  // the symlink test says, a service that goes away saves its file.
  ~SettingsFile() override { AHardwareFileManager::SetInstance(nullptr); }

  // This dereferences without a check, so it is only valid between StartStorage and the next
  // SetInstance(nullptr).
  AHardwareFileManager& Files() { return *AHardwareFileManager::Instance(); }

  // A storage service with the settings file as it is on disk now.
  void StartStorage() {
    // A fresh manager replaces whatever instance was installed, and only then is the file opened,
    // so the document matches the file on disk at this moment.
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    Files().OpenSettingsDocument();
  }
  void RestartStorage() {
    // Dropping the old service first lets its save reach the disk before the new service reads the
    // file back, which the read-back tests rely on.
    AHardwareFileManager::SetInstance(nullptr);
    StartStorage();
  }

  // Writes a settings file whose "SystemSettings" element holds the given XML.
  void WriteSettings(const std::string& systemSettings) {
    // The old service is dropped before the file is written: a service that goes away saves its
    // document, and that save would overwrite the hand-written XML.
    AHardwareFileManager::SetInstance(nullptr);
    // The text passed in becomes the whole content of the element under this root, so
    // "<Ppq>48</Ppq>" gives a single Ppq child.
    TestSupport::WriteFile(GetSettingsFilePath(), "<SimTamboroSettings><SystemSettings>" + systemSettings +
                                                      "</SystemSettings></SimTamboroSettings>");
    StartStorage();
  }

  // The names and texts of the children of the file's "SystemSettings" element, in file order.
  static std::vector<std::pair<std::string, std::string>> Keys() {
    // The file is read apart from the storage service, so this sees only what a save actually put
    // on disk.
    TiXmlDocument document(GetSettingsFilePath().c_str());
    // A load failure is recorded against the test but does not stop it, and the helper then
    // returns an empty list, which fails any comparison with expected keys.
    EXPECT_TRUE(document.LoadFile());
    std::vector<std::pair<std::string, std::string>> keys;
    const TiXmlElement* root = document.RootElement();
    // A file without a root or without the element yields no keys instead of a null dereference.
    const TiXmlElement* element = root ? root->FirstChildElement("SystemSettings") : nullptr;
    // Only element children are listed, and text and comments between them are skipped. An element
    // whose first child is not text, such as IgnoredVersions holding Version elements, is recorded
    // with an empty string.
    for (const TiXmlElement* e = element ? element->FirstChildElement() : nullptr; e;
         e = e->NextSiblingElement())
      keys.emplace_back(e->Value(), e->GetText() ? e->GetText() : "");
    return keys;
  }
};

// Comparing the whole vector pins both the set of keys and their order, so adding, dropping or
// reordering a key in the writer fails here.
TEST_F(SettingsFile, WritesEveryKeyInOrderInItsForm) {
  ASystemSettings s;
  // One skipped version makes IgnoredVersions hold a child element, which Keys reports as empty
  // text in the last expected entry.
  s.SkipVersion("2.2.7f1");
  ASSERT_TRUE(s.Save());
  // Apart from IgnoredVersions the test sets nothing, so these are the values the writer produces
  // for an untouched ASystemSettings.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"MidiInputChannel", "0"},
      {"MidiInputDevice", "none"},
      {"MultiTimbral", "false"},
      {"MidiInputShouldTranspose", "false"},
      {"MidiRootNote", "0"},
      {"MidiOutputDevice", "none"},
      {"PitchBendRange", "12"},
      {"PitchBendMode", "0"},
      {"AudioInputDevice", "default"},
      {"AudioOutputDevice", "default"},
      {"SampleRate", "44100"},
      {"BufferSize", "1024"},
      {"Ppq", "96"},
      {"DataFolderPath", GetDefaultUserDataPath()},
      {"BeatIndicator", "2"},
      {"MasterVolume", "1"},
      {"HeadphoneVolume1", "0.316228"},
      {"HeadphoneVolume2", "0.316228"},
      {"InputGain", "1"},
      {"InputConfiguration", "0"},
      {"RecordConfiguration", "0"},
      {"InputPan", "0.5"},
      {"InputFreakSend", "100"},
      {"InputDelaySend", "100"},
      {"InputVerbSend", "100"},
      {"PhantomPower", "0"},
      {"LineOutLevel", "0"},
      {"FlarnPack", "Factory"},
      {"FlarnModeName", "Black"},
      {"SendClock", "0"},
      {"SlaveToHostTempo", "false"},
      {"SlaveWrittenBy1.2.4", "true"},
      {"MidiClockOut", "0"},
      {"SamplingBitDepth", "16"},
      {"ExportBitDepth", "16"},
      {"IgnoredVersions", ""},
  };
  EXPECT_EQ(Keys(), expected);
}

TEST_F(SettingsFile, EveryValueReadsBackAsItWasWritten) {
  RecordingEngine engine(Firmware());  // the engine offers the audio devices chosen below
  // The chosen devices are among the names offered here, so the read-back below is not replaced by
  // "default" as it is in the unplugged-device test.
  engine.inputs = {"USB In", "none"};
  engine.outputs = {"USB Out", "none"};
  ASystemSettings written;
  written.SetMidiInputChannel(10);
  written.SetMidiInputDevice("Keystation");
  written.SetMultiTimbral(true);
  written.SetMidiRootNote(48);
  written.SetMidiOutputDevice("Synth");
  written.SetPitchBendRange(2);
  written.SetPitchBendMode(1);
  written.SetAudioInputDevice("USB In");
  written.SetAudioOutputDevice("USB Out");
  written.SetBufferSize(256);
  // The index is stored, not the value: index 5 reads back as a Ppq of 480 below.
  written.SetPpqIndex(5);
  written.SetBeatIndicator(1);
  written.SetMasterVolume(0.75f);
  written.SetHeadphoneVolume1(0.5f);
  written.SetHeadphoneVolume2(0.25f);
  written.SetInputGain(1.5f);
  written.SetInputConfiguration(2);
  written.SetRecordConfiguration(1);
  written.SetInputPan(-35.0f);
  written.SetInputFreakSend(1);
  written.SetInputDelaySend(2);
  written.SetInputVerbSend(3);
  written.SetExportBitDepth(24);
  written.SetSamplingBitDepth(24);
  written.SetLineOutLevel(1);
  written.SetFlarnMode("User", "Sunset");
  written.SetSlaveToMidiClock(1);
  written.SetMidiClockOut(1);
  // The two skipped versions differ, so the merge of neighbouring duplicates keeps both, and they
  // read back in order.
  written.SkipVersion("2.3.0a1");
  written.SkipVersion("2.3.0b4");
  ASSERT_TRUE(written.Save());

  // Restarting drops the service, whose save writes the file, and a new service reads that file,
  // so every value below went through the disk.
  RestartStorage();
  ASystemSettings read;  // reads the open document on construction
  EXPECT_EQ(read.GetMidiInputChannel(), 10);
  EXPECT_EQ(read.GetMidiInputDevice(), "Keystation");
  EXPECT_EQ(read.GetMultiTimbral(), 1);
  EXPECT_EQ(read.GetMidiInputShouldTransposeFlag(), 1);
  EXPECT_EQ(read.GetMidiRootNote(), 48);
  EXPECT_EQ(read.GetMidiOutputDevice(), "Synth");
  EXPECT_EQ(read.GetPitchBendRange(), 2);
  EXPECT_EQ(read.GetPitchBendMode(), 1);
  EXPECT_EQ(read.GetChosenAudioInputDevice(), "USB In");
  EXPECT_EQ(read.GetChosenAudioOutputDevice(), "USB Out");
  // The sample rate was never set, so the default 44100 comes back.
  EXPECT_EQ(read.GetSampleRate(), 44100.0f);
  EXPECT_EQ(read.GetBufferSize(), 256);
  EXPECT_EQ(read.GetPpq(), 480);
  // This is compared with the writer's own value because the default path depends on the machine
  // running the test.
  EXPECT_EQ(read.GetDataFolderPath(), written.GetDataFolderPath());
  EXPECT_EQ(read.GetBeatIndicator(), 1);
  EXPECT_EQ(read.GetMasterVolume(), 0.75f);
  // The headphone volumes are written but never read: they start from their defaults.
  EXPECT_EQ(read.GetHeadphoneVolume1(), 0.316228f);
  EXPECT_EQ(read.GetHeadphoneVolume2(), 0.316228f);
  EXPECT_EQ(read.GetInputGain(), 1.5f);
  EXPECT_EQ(read.GetInputConfiguration(), 2);
  EXPECT_EQ(read.GetRecordConfiguration(), 1);
  // A negative pan is written and read back unchanged as -35.
  EXPECT_EQ(read.GetInputPan(), -35.0f);
  EXPECT_EQ(read.GetInputFreakSend(), 1);
  EXPECT_EQ(read.GetInputDelaySend(), 2);
  EXPECT_EQ(read.GetInputVerbSend(), 3);
  EXPECT_EQ(read.GetExportBitDepth(), 24);
  EXPECT_EQ(read.GetSamplingBitDepth(), 24);
  EXPECT_EQ(read.GetLineOutLevel(), 1);
  std::string pack, mode;
  read.GetFlarnMode(pack, mode);
  EXPECT_EQ(pack + "/" + mode, "User/Sunset");
  EXPECT_EQ(read.GetSlaveToMidiClock(), 1);
  // Save writes "SlaveWrittenBy1.2.4" as "true", and the reader turns that into this flag.
  EXPECT_TRUE(read.GetWrittenWithSlaveFlag());
  EXPECT_EQ(read.GetMidiClockOutValue(), 1);
  EXPECT_EQ(read.GetSkippedVersions(), (std::vector<std::string>{"2.3.0a1", "2.3.0b4"}));
}

TEST_F(SettingsFile, FlagsAreTrueOnlyForTheExactTextTrue) {
  // Only SlaveToHostTempo holds the lower-case text "true"; "TRUE" and "1" are each read as false.
  WriteSettings(
      "<MultiTimbral>TRUE</MultiTimbral><MidiInputShouldTranspose>1</MidiInputShouldTranspose>"
      "<SlaveToHostTempo>true</SlaveToHostTempo>");
  const ASystemSettings s;
  EXPECT_EQ(s.GetMultiTimbral(), 0);
  EXPECT_EQ(s.GetMidiInputShouldTransposeFlag(), 0);
  EXPECT_EQ(s.GetSlaveToMidiClock(), 1);
}

TEST_F(SettingsFile, TheMidiPortKeysAreReadButNeverWritten) {
  // These six port keys are read from the file, but the writer leaves them out, so a save drops
  // them from the file on disk.
  WriteSettings(
      "<MidiDinInEnabled>0</MidiDinInEnabled><MidiUsbPortAInEnabled>2</MidiUsbPortAInEnabled>"
      "<MidiUsbPortBInEnabled>1</MidiUsbPortBInEnabled><MidiDinOutMode>3</MidiDinOutMode>"
      "<MidiUsbPortAOutMode>4</MidiUsbPortAOutMode><MidiUsbPortBOutMode>5</MidiUsbPortBOutMode>"
      "<SendClock>1</SendClock><MidiClockOut>2</MidiClockOut>");
  ASystemSettings s;
  // The enabled flags are numeric: 0 reads as false, while both 1 and 2 read as true.
  EXPECT_FALSE(s.GetMidiDinInEnabled());
  EXPECT_TRUE(s.GetMidiUsbPortAInEnabled());
  EXPECT_TRUE(s.GetMidiUsbPortBInEnabled());
  EXPECT_EQ(s.GetMidiDinOutMode(), 3);
  EXPECT_EQ(s.GetMidiUsbPortAOutMode(), 4);
  EXPECT_EQ(s.GetMidiUsbPortBOutMode(), 5);
  // With SendClock 1 and MidiClockOut 2 in the file, the clock-out value comes only from
  // MidiClockOut.
  EXPECT_EQ(s.GetMidiClockOutValue(), 2) << "\"SendClock\" is never read";
  ASSERT_TRUE(s.Save());
  std::map<std::string, std::string> keys;
  for (const auto& [key, text] : Keys()) keys[key] = text;
  for (const char* key : {"MidiDinInEnabled", "MidiUsbPortAInEnabled", "MidiUsbPortBInEnabled",
                          "MidiDinOutMode", "MidiUsbPortAOutMode", "MidiUsbPortBOutMode"})
    EXPECT_EQ(keys.count(key), 0u) << key;
  // SendClock was 1 in the file but is written as 2, the clock-out value, so both keys carry 2
  // after the save.
  EXPECT_EQ(keys["SendClock"], "2");
  EXPECT_EQ(keys["MidiClockOut"], "2");
  // The writer adds this marker even though the hand-written file did not have it.
  EXPECT_EQ(keys["SlaveWrittenBy1.2.4"], "true");
}

// A value outside its key's range would be refused by the reader, so the writer writes the
// default the reader would give; every number is written as the reader reads it (never as an
// unsigned wrap-around such as 4294967295).
TEST_F(SettingsFile, ValuesOutsideTheirKeysRangeAreWrittenAsTheyReadBack) {
  ASystemSettings s;
  s.SetPitchBendMode(-1);
  s.SetPitchBendRange(25);
  s.SetBeatIndicator(-3);
  s.SetInputConfiguration(4);
  s.SetRecordConfiguration(-1);
  s.SetInputVerbSend(-1);
  // The reader refuses 128 for a send, so the writer writes the default 100 that appears in the
  // expected table.
  s.SetInputDelaySend(128);
  s.SetLineOutLevel(-7);
  s.SetExportBitDepth(-1);
  s.SetSamplingBitDepth(20);
  // MidiClockOut is not replaced by a default: -1 is written as "-1" and reads back as -1.
  s.SetMidiClockOut(-1);
  ASSERT_TRUE(s.Save());
  std::map<std::string, std::string> keys;
  for (const auto& [key, text] : Keys()) keys[key] = text;
  const std::map<std::string, std::string> expected = {
      {"PitchBendMode", "0"},      {"PitchBendRange", "12"},     {"BeatIndicator", "2"},
      {"InputConfiguration", "0"}, {"RecordConfiguration", "0"}, {"InputVerbSend", "100"},
      {"InputDelaySend", "100"},   {"PhantomPower", "0"},        {"LineOutLevel", "0"},
      {"ExportBitDepth", "16"},    {"SamplingBitDepth", "16"},   {"MidiClockOut", "-1"}};
  for (const auto& [key, text] : expected) EXPECT_EQ(keys[key], text) << key;

  RestartStorage();
  // The capture starts after the restart, so it counts only complaints logged while the reader
  // below is constructed.
  TestSupport::LogCapture errors(ALog::Stream::Err);
  const ASystemSettings read;
  EXPECT_TRUE(errors.Lines().empty()) << "what was written reads back without a complaint";
  EXPECT_EQ(read.GetPitchBendMode(), 0);
  EXPECT_EQ(read.GetPitchBendRange(), 12);
  EXPECT_EQ(read.GetInputVerbSend(), 100);
  EXPECT_EQ(read.GetExportBitDepth(), 16);
  EXPECT_EQ(read.GetMidiClockOutValue(), -1);
}

// An element without text (empty, blank, an empty CDATA section, or holding only a comment or
// another element) is a missing value: the key's default, silently.
TEST_F(SettingsFile, KeysWithoutTextReadAsTheirDefaults) {
  // Each kind of empty content is tried in turn with a freshly written file, and SCOPED_TRACE
  // names the content in any failure message.
  for (const std::string content : {"", " \n\t", "<![CDATA[]]>", "<!-- none -->", "<Value>5</Value>"}) {
    SCOPED_TRACE(content);
    std::string xml;
    // The keys cover integer, float, flag and string settings, so every kind of reader meets an
    // element without text.
    for (const char* key :
         {"PitchBendRange", "BufferSize", "BeatIndicator", "InputFreakSend", "MidiDinOutMode", "MasterVolume",
          "SlaveToHostTempo", "MidiInputDevice", "FlarnModeName"})
      xml += std::string("<") + key + ">" + content + "</" + key + ">";
    WriteSettings(xml);
    // The capture is created after WriteSettings, so it sees only what the reader logs during
    // construction.
    TestSupport::LogCapture errors(ALog::Stream::Err);
    const ASystemSettings s;
    EXPECT_EQ(s.GetPitchBendRange(), 12);
    EXPECT_EQ(s.GetBufferSize(), 1024);
    EXPECT_EQ(s.GetBeatIndicator(), 2);
    EXPECT_EQ(s.GetInputFreakSend(), 100);
    EXPECT_EQ(s.GetMidiDinOutMode(), 1);
    EXPECT_EQ(s.GetMasterVolume(), 1.0f);
    EXPECT_EQ(s.GetSlaveToMidiClock(), 0);
    EXPECT_EQ(s.GetMidiInputDevice(), "none");
    std::string pack, mode;
    s.GetFlarnMode(pack, mode);
    EXPECT_EQ(mode, "Black");
    EXPECT_TRUE(errors.Lines().empty());
  }
}

TEST_F(SettingsFile, SkippedVersionsMergeOnlyNeighbours) {
  ASystemSettings s;
  // Only a repeat of the previous entry is dropped: A, A, B, A becomes A, B, A, because the last A
  // follows B.
  for (const char* v : {"A", "A", "B", "A"}) s.SkipVersion(v);
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(s.GetSkippedVersions(), (std::vector<std::string>{"A", "B", "A"}));
  TiXmlDocument document(GetSettingsFilePath().c_str());
  ASSERT_TRUE(document.LoadFile());
  std::vector<std::string> written;
  const TiXmlElement* versions =
      document.RootElement()->FirstChildElement("SystemSettings")->FirstChildElement("IgnoredVersions");
  // The walk follows every sibling element after the first Version, whatever its name.
  for (const TiXmlElement* v = versions->FirstChildElement("Version"); v; v = v->NextSiblingElement())
    written.emplace_back(v->GetText());
  EXPECT_EQ(written, (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(SettingsFile, SkippedVersionsStopAtTheFirstEmptyOneAndLoadingAppends) {
  // The second Version is empty, so reading stops there and the third, 2.2.9f1, is never seen.
  WriteSettings(
      "<IgnoredVersions><Version>2.2.7f1</Version><Version/><Version>2.2.9f1</Version></IgnoredVersions>");
  ASystemSettings s;
  EXPECT_EQ(s.GetSkippedVersions(), std::vector<std::string>{"2.2.7f1"});
  // Load adds to the list read at construction instead of replacing it, so the same version
  // appears twice.
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(s.GetSkippedVersions(), (std::vector<std::string>{"2.2.7f1", "2.2.7f1"}));
}

TEST_F(SettingsFile, MissingKeysAndTextsThatAreNoNumbersKeepDefaultsOrReadAsTheCLibraryDoes) {
  // "seven" has no leading digits and reads as 0, while "1x" reads its leading 1 and ignores the
  // rest, as the C conversion functions do. The empty MasterVolume and the missing BufferSize keep
  // their defaults.
  WriteSettings("<PitchBendRange>seven</PitchBendRange><BeatIndicator>1x</BeatIndicator><MasterVolume/>");
  const ASystemSettings s;
  // The parsed 0 is used as it stands and does not fall back to the default 12.
  EXPECT_EQ(s.GetPitchBendRange(), 0);
  EXPECT_EQ(s.GetBeatIndicator(), 1);
  EXPECT_EQ(s.GetMasterVolume(), 1.0f);
  EXPECT_EQ(s.GetBufferSize(), 1024);
}

TEST_F(SettingsFile, ValuesThatWouldHarmTheDevicesFallBackToTheirDefaults) {
  struct Case {
    std::string xml;
    // Each getter's result is turned into text so that int, float and string settings share one
    // comparison; floats print with six decimals, as in "44100.000000".
    std::function<std::string(const ASystemSettings&)> value;
    std::string expected;
    bool reported = true;  // a line on standard error says the value was not used
  };
  // Most keys get a rejected value, which falls back to the default with one logged line, while an
  // accepted value nearby is used silently. For example, MidiInputChannel 16 is kept but 17 gives
  // 0; BufferSize 1000 is kept while 0 and 8193 are not; a Ppq of 100 is kept and reported at
  // index 7.
  const std::vector<Case> cases = {
      {"<MidiInputChannel>17</MidiInputChannel>",
       [](auto& s) { return std::to_string(s.GetMidiInputChannel()); }, "0"},
      {"<MidiInputChannel>-1</MidiInputChannel>",
       [](auto& s) { return std::to_string(s.GetMidiInputChannel()); }, "0"},
      {"<MidiInputChannel>16</MidiInputChannel>",
       [](auto& s) { return std::to_string(s.GetMidiInputChannel()); }, "16", false},
      {"<BufferSize>0</BufferSize>", [](auto& s) { return std::to_string(s.GetBufferSize()); }, "1024"},
      {"<BufferSize>8193</BufferSize>", [](auto& s) { return std::to_string(s.GetBufferSize()); }, "1024"},
      {"<BufferSize>1000</BufferSize>", [](auto& s) { return std::to_string(s.GetBufferSize()); }, "1000",
       false},
      {"<SampleRate>0</SampleRate>", [](auto& s) { return std::to_string(s.GetSampleRate()); },
       "44100.000000"},
      {"<SampleRate>-48000</SampleRate>", [](auto& s) { return std::to_string(s.GetSampleRate()); },
       "44100.000000"},
      {"<SampleRate>nan</SampleRate>", [](auto& s) { return std::to_string(s.GetSampleRate()); },
       "44100.000000"},
      {"<SampleRate>48000</SampleRate>", [](auto& s) { return std::to_string(s.GetSampleRate()); },
       "48000.000000", false},
      {"<Ppq>12</Ppq>", [](auto& s) { return std::to_string(s.GetPpq()); }, "96"},
      {"<Ppq>961</Ppq>", [](auto& s) { return std::to_string(s.GetPpq()); }, "96"},
      {"<Ppq>100</Ppq>",
       [](auto& s) { return std::to_string(s.GetPpq()) + " " + std::to_string(s.GetPpqIndex()); }, "100 7",
       false},
      // The root note is subtracted from every incoming note: only 0..127 is used.
      {"<MidiRootNote>-5</MidiRootNote>", [](auto& s) { return std::to_string(s.GetMidiRootNote()); }, "0"},
      {"<MidiRootNote>4294967291</MidiRootNote>", [](auto& s) { return std::to_string(s.GetMidiRootNote()); },
       "0"},
      {"<MidiRootNote>-2147483648</MidiRootNote>",
       [](auto& s) { return std::to_string(s.GetMidiRootNote()); }, "0"},
      {"<MidiRootNote>128</MidiRootNote>", [](auto& s) { return std::to_string(s.GetMidiRootNote()); }, "0"},
      {"<MidiRootNote>127</MidiRootNote>", [](auto& s) { return std::to_string(s.GetMidiRootNote()); }, "127",
       false},
      {"<PitchBendRange>25</PitchBendRange>", [](auto& s) { return std::to_string(s.GetPitchBendRange()); },
       "12"},
      {"<PitchBendRange>24</PitchBendRange>", [](auto& s) { return std::to_string(s.GetPitchBendRange()); },
       "24", false},
      {"<PitchBendMode>4294967295</PitchBendMode>",
       [](auto& s) { return std::to_string(s.GetPitchBendMode()); }, "0"},
      {"<BeatIndicator>3</BeatIndicator>", [](auto& s) { return std::to_string(s.GetBeatIndicator()); }, "2"},
      {"<InputConfiguration>4</InputConfiguration>",
       [](auto& s) { return std::to_string(s.GetInputConfiguration()); }, "0"},
      {"<RecordConfiguration>2</RecordConfiguration>",
       [](auto& s) { return std::to_string(s.GetRecordConfiguration()); }, "0"},
      {"<InputFreakSend>128</InputFreakSend>", [](auto& s) { return std::to_string(s.GetInputFreakSend()); },
       "100"},
      {"<InputVerbSend>-1</InputVerbSend>", [](auto& s) { return std::to_string(s.GetInputVerbSend()); },
       "100"},
      {"<InputDelaySend>0</InputDelaySend>", [](auto& s) { return std::to_string(s.GetInputDelaySend()); },
       "0", false},
      {"<PhantomPower>4294967295</PhantomPower>", [](auto& s) { return std::to_string(s.GetPhantomPower()); },
       "0"},
      {"<ExportBitDepth>20</ExportBitDepth>", [](auto& s) { return std::to_string(s.GetExportBitDepth()); },
       "16"},
      {"<SamplingBitDepth>24</SamplingBitDepth>",
       [](auto& s) { return std::to_string(s.GetSamplingBitDepth()); }, "24", false},
      // An element without text is a missing value: the default, silently.
      {"<DataFolderPath></DataFolderPath>", [](auto& s) { return s.GetDataFolderPath(); },
       GetDefaultUserDataPath(), false},
  };
  // Each case writes a new file and restarts storage, so no value carries over from one case to
  // the next.
  for (const Case& c : cases) {
    WriteSettings(c.xml);
    TestSupport::LogCapture errors(ALog::Stream::Err);
    const ASystemSettings s;
    EXPECT_EQ(c.value(s), c.expected) << c.xml;
    // A rejected value must log exactly one line, so a reader that logged twice for one key would
    // also fail.
    EXPECT_EQ(errors.Lines().size(), c.reported ? 1u : 0u) << c.xml;
  }
}

// The file is written by hand with an extra sibling and two SystemSettings elements, a layout
// WriteSettings cannot produce.
TEST_F(SettingsFile, OnlyTheFirstSystemSettingsElementIsReadAndReplaced) {
  AHardwareFileManager::SetInstance(nullptr);
  TestSupport::WriteFile(
      GetSettingsFilePath(),
      "<SimTamboroSettings><Other>kept</Other><SystemSettings><Ppq>48</Ppq></SystemSettings>"
      "<SystemSettings><Ppq>240</Ppq></SystemSettings></SimTamboroSettings>");
  StartStorage();
  ASystemSettings s;
  // 48 comes from the first element, and the second element's 240 is ignored.
  EXPECT_EQ(s.GetPpq(), 48);
  // Index 6 is written as a Ppq of 960.
  s.SetPpqIndex(6);
  ASSERT_TRUE(s.Save());
  TiXmlDocument document(GetSettingsFilePath().c_str());
  ASSERT_TRUE(document.LoadFile());
  std::vector<std::string> children;
  // Every child of the root is listed in file order, so a reordered, dropped or added element
  // would show up.
  for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
    children.push_back(std::string(e->Value()) + ":" +
                       (e->FirstChildElement("Ppq") ? e->FirstChildElement("Ppq")->GetText() : e->GetText()));
  // Only the first SystemSettings is rewritten; the Other element and the second SystemSettings
  // keep their place and text.
  EXPECT_EQ(children, (std::vector<std::string>{"Other:kept", "SystemSettings:960", "SystemSettings:240"}));
  RestartStorage();
  // The reread takes 960 from the first element again.
  EXPECT_EQ(ASystemSettings().GetPpq(), 960);
}

TEST_F(SettingsFile, WithoutTheElementTheDefaultsStay) {
  ASystemSettings s;
  s.SetPitchBendRange(3);
  EXPECT_FALSE(s.LoadFromDocument(Files()));  // a new file: only the root
  // After the failed load the pitch-bend range is 12, not the 3 set just before.
  EXPECT_EQ(s.GetPitchBendRange(), 12);
}

TEST_F(SettingsFile, ALinkedSettingsFileStaysALinkAndItsTargetIsSaved) {
  AHardwareFileManager::SetInstance(nullptr);
  // temp_ comes from the fixture base; the target sits apart from the settings path so that the
  // link can point at it.
  const fs::path target = temp_ / "dotfiles/TamboroSettings.xml";
  TestSupport::WriteFile(
      target, "<SimTamboroSettings><SystemSettings><Ppq>48</Ppq></SystemSettings></SimTamboroSettings>");
  fs::remove(GetSettingsFilePath());  // the fixture's storage saved one when it went
  // The settings path becomes a symbolic link to the target before storage opens it.
  fs::create_symlink(target, GetSettingsFilePath());
  StartStorage();
  ASystemSettings s;
  ASSERT_EQ(s.GetPpq(), 48);
  s.SetPpqIndex(4);
  ASSERT_TRUE(s.Save());
  // The save wrote through the link instead of replacing it with a regular file.
  EXPECT_TRUE(fs::is_symlink(GetSettingsFilePath()));
  // The target now holds the new Ppq, since index 4 is written as 240.
  EXPECT_NE(TestSupport::ReadFile(target).find("<Ppq>240</Ppq>"), std::string::npos);
  Files().CloseSettingsDocument();
  EXPECT_TRUE(fs::is_symlink(GetSettingsFilePath()));
}

TEST_F(SettingsFile, AnUnplugedAudioDeviceIsKeptForTheNextSave) {
  // The file names an output device that the engine below does not offer.
  WriteSettings("<AudioOutputDevice>USB Out</AudioOutputDevice>");
  RecordingEngine engine(Firmware());
  engine.outputs = {"Speakers", "none"};  // the interface is not plugged in
  ASystemSettings s;
  // "USB Out" is not offered, so starting the devices falls back to "default"; the first engine
  // call shows the input and the output, separated by a bar.
  s.StartDevices();
  EXPECT_EQ(s.GetAudioOutputDevice(), "default");
  EXPECT_EQ(engine.Calls().front(), "devices default | default");
  // The save keeps "USB Out" in the file even though the running output is "default", and the next
  // session relies on that.
  ASSERT_TRUE(s.Save());
  RestartStorage();
  engine.outputs = {"Speakers", "USB Out", "none"};  // back the next day
  ASystemSettings next;
  // Clearing drops the earlier calls, so front() below is the call made by this StartDevices.
  engine.Clear();
  next.StartDevices();
  EXPECT_EQ(next.GetAudioOutputDevice(), "USB Out");
  EXPECT_EQ(engine.Calls().front(), "devices default | USB Out");
}

}  // namespace

namespace {

// The two bit depths are settings of their own: each is written under its own key and read back
// from it, whichever of them differs from the other.
TEST_F(SettingsFile, TheSamplingAndExportBitDepthsKeepTheirOwnKeys) {
  // The two cases make the depths differ in opposite directions, so a writer or reader that used
  // one key for both values would fail one of them.
  const struct {
    int sampling;
    int exported;
  } cases[] = {{24, 16}, {16, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE("sampling " + std::to_string(c.sampling) + ", export " + std::to_string(c.exported));
    ASystemSettings written;
    written.SetSamplingBitDepth(c.sampling);
    written.SetExportBitDepth(c.exported);
    // Each pass saves through the current service and restarts storage at its end, so the second
    // case starts from the file the first one wrote.
    ASSERT_TRUE(written.Save());
    std::map<std::string, std::string> keys;
    for (const auto& [key, text] : Keys()) keys[key] = text;
    EXPECT_EQ(keys["SamplingBitDepth"], std::to_string(c.sampling));
    EXPECT_EQ(keys["ExportBitDepth"], std::to_string(c.exported));

    // The values are compared after a restart, so they come from the file and not from the
    // writer's memory.
    RestartStorage();
    const ASystemSettings read;
    EXPECT_EQ(read.GetSamplingBitDepth(), c.sampling);
    EXPECT_EQ(read.GetExportBitDepth(), c.exported);
  }
}

}  // namespace

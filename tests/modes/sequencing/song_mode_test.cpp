// Song mode in real packs with an engine on a fake driver whose blocks the test runs: the entry rows
// both pages show, the entry edits, stepping and locating, the position texts, the last song and
// the saved mode state, songs whose patterns cannot be read, and the events a child keeps.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <tinyxml.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/AActiveTransport.h"
#include "core/AFirmwareEventSink.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/AMidiOutput.h"
#include "core/AMidiSystem.h"
#include "core/ANotificationCenter.h"
#include "documents/ADocumentTemplates.h"
#include "documents/TransportTestSupport.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/AAuditionSongScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/AEditSongScreen.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/AExportModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASequencingModes.h"
#include "modes/sequencing/ASongModeController.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"
#include "support/MidiTestBackend.h"
#include "support/TestSupport.h"
#include "tests/modes/ModeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// A parent for Song mode opened as a child.
class ParentController : public ModeTesting::ParentMode {
 public:
  // Song mode opened under this parent behaves as a child in the tests below: it starts on the
  // edit page, has no song position, keeps New and File, and frees itself through Audition.
  ParentController() : ParentMode(kModePattern) {}
};

// One entry for WriteSong: the base name of a pattern file under patterns\, and the number it
// stores as the entry's RepeatCount.
struct Entry {
  std::string pattern;
  int loops;
};

// Members are built in declaration order before the constructor body runs. So the MIDI backend and
// its Synth device exist before JUCE, the rig, the firmware or any controller could open the MIDI
// system. HOME is also read only after the rig has set it.
class SongMode : public ::testing::Test {
 protected:
  // Each case starts from its own install with a factory identity, a fresh file manager,
  // templates, settings in the user root, empty songs and patterns folders, and three empty
  // patterns named Alpha, Beta and Gamma.
  SongMode() {
    const AFilesystem factory(AFilesystem::kFactoryId, "Factory", std::string());
    fs::create_directories(install_.path() / "data");
    EXPECT_TRUE(WriteFilesystemIdentity(factory, (install_.path() / "data").string()));
    // Files() dereferences this instance, so it must be set before InstallDocumentTemplates and
    // OpenSettingsDocument go through it.
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    InstallDocumentTemplates();
    Files().OpenSettingsDocument(UserRoot().string());
    fs::create_directories(UserRoot() / "songs");
    fs::create_directories(UserRoot() / "patterns");
    // Events the code under test posts go to the firmware queue, where DropQueued, QueuedTypes and
    // HandleNextEvent can see them.
    SetFirmwareEventPoster(
        [](const AFirmwareEvent& event) { return AFirmware::Instance().PostEvent(event); });
    // The previous hook is kept so the destructor can put it back. Timed messages are recorded
    // instead of slept on, which lets a case compare the texts.
    previousSleep_ = SetTimedMessageSleep(&ModeTesting::RecordTimedMessage);
    TimedMessages().clear();
    // No track is given, so each of these patterns holds no note.
    for (const char* name : {"Alpha", "Beta", "Gamma"}) WritePattern(name);
  }
  // Teardown runs opposite to setup. The controller goes first (deleting null does nothing). Then
  // the screen stack is emptied: a modal owner is abandoned, any other screen is popped. The queue
  // is drained after each step, because closing a screen may post events whose payloads must be
  // freed.
  ~SongMode() override {
    delete song_;
    DropQueued();
    while (firmware_.GetTopScreen() != nullptr) {
      if (auto* dialog = dynamic_cast<AModalDialog*>(firmware_.GetTopOwner())) {
        dialog->Abandon();
      } else {
        firmware_.PopScreen();
      }
      DropQueued();
    }
    SetTimedMessageSleep(previousSleep_);
    SetFirmwareEventPoster(nullptr);
    AHardwareFileManager::SetInstance(nullptr);
  }

  // Same list that ModeTesting::RecordTimedMessage fills, cleared in the constructor so each case
  // sees only its own messages.
  static std::vector<std::string>& TimedMessages() { return ModeTesting::TimedMessages(); }
  // Cancel on the save page (F4), through the queue as the panel sends it.
  void CancelSavePage() {
    ASSERT_NE(dynamic_cast<ACategorizedSaveScreen*>(firmware_.GetTopScreen()), nullptr);
    // Soft keys are numbered 0 to 3, so 3 is F4. The event is posted and the queue drained, so it
    // takes the same path a panel press takes.
    firmware_.PostEvent(AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(3)});
    while (firmware_.GetQueuedEventCount() > 0) firmware_.HandleNextEvent();
  }
  // Answers "(no save page)" when something else is on top, so a failed comparison still prints
  // readable text.
  std::string SavePrompt() {
    auto* page = dynamic_cast<ACategorizedSaveScreen*>(firmware_.GetTopScreen());
    return page != nullptr ? page->GetPrompt().GetText() : "(no save page)";
  }

  static AHardwareFileManager& Files() { return *AHardwareFileManager::Instance(); }
  // HOME comes from the rig's environment, so user files land in a folder the rig owns.
  fs::path UserRoot() const { return rig_env_home_ / "data"; }
  static AHardwareFile UserFile(const std::string& relative) {
    return AHardwareFile(relative, Files().GetUserFilesystem());
  }
  // Paths use backslashes, like every relative path this file builds. The same name always gives
  // an equal AHardwareFile, which lets cases compare an entry's patternFile against it.
  static AHardwareFile PatternFile(const std::string& name) {
    return UserFile("patterns\\" + name + ".qdpt");
  }

  // A pattern file; with a track, one note of that number on it.
  static void WritePattern(const std::string& name, int track = -1, int note = 0) {
    // With track left at -1, the pattern is saved with no note at all.
    APattern pattern;
    if (track >= 0) pattern.AddTrackNote(track, ANoteEvent(note, 0.5f, 0, 0, 0, 24));
    pattern.SetFile(PatternFile(name), false);
    std::string reason;
    // ASSERT is allowed here because the function returns void; a failed save stops the case.
    ASSERT_TRUE(pattern.Save(true, &reason)) << reason;
  }
  // A song file of entries (the trailing empty entry added).
  static AHardwareFile WriteSong(const std::string& name, const std::vector<Entry>& entries,
                                 const std::vector<AHardwareFile>& extraFiles = {}) {
    // The song is built in memory and saved: EnsureTrailingEmptyEntry first, then each entry goes
    // in before the last element. For {{Alpha,2},{Beta,1}} the list ends up as Alpha x2, Beta x1,
    // then the empty entry.
    const AHardwareFile file = UserFile("songs\\" + name + ".qdsn");
    ASong song(file);
    song.EnsureTrailingEmptyEntry();
    auto& list = song.GetEntries();
    for (const Entry& e : entries) {
      ASong::APatternEntry entry;
      entry.SetPatternFile(PatternFile(e.pattern));
      entry.RepeatCount = e.loops;
      list.insert(std::prev(list.end()), entry);
    }
    // Extra files go after the named entries, still before the trailing one, and keep the default
    // repeat count. One case uses this for a pattern on a filesystem that is not mounted.
    for (const AHardwareFile& extra : extraFiles) {
      ASong::APatternEntry entry;
      entry.SetPatternFile(extra);
      list.insert(std::prev(list.end()), entry);
    }
    std::string reason;
    // EXPECT rather than ASSERT, because an ASSERT cannot sit in a function that returns a value.
    EXPECT_TRUE(song.Save(true, &reason)) << reason;
    return file;
  }

  // A controller activated on its own (the last song as the settings say) or as a child.
  ASongModeController& Open(AModeController* parent = nullptr) {
    // Only one controller lives in song_ at a time; the earlier one is deleted before the next is
    // made.
    delete song_;
    song_ = new ASongModeController(parent);
    // Activated with no parent, the controller chooses its own song. The cases below see the new
    // song when no song is listed, and the last song when one was stored on leaving.
    song_->Activate();
    return *song_;
  }
  ASongModeController& OpenSong(const AHardwareFile& file) {
    Open();
    // LoadSongFile may post events. They are dropped here so a case starts from an empty queue.
    song_->LoadSongFile(file);
    DropQueued();
    return *song_;
  }

  void DropQueued() {
    AFirmwareEvent event;
    while (firmware_.TakeQueuedEvent(event)) AFirmwareEvent::FreePayload(event);
  }
  // The event goes straight to the controller, not through the firmware queue. The return value
  // says whether the controller took it.
  bool Send(std::uint32_t type, std::int32_t param = 0, std::uint32_t flags = 0) {
    AFirmwareEvent event{type, 0, AFirmwareEvent::ParamFromInt(param)};
    event.flags = flags;
    return song_->HandleEvent(event);
  }
  void Wheel(float delta) {
    // The step is the second DataInfo field, with the position left at 0. The payload is freed
    // here only when the controller declines the event.
    AFirmwareEvent event{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, delta})};
    if (!song_->HandleEvent(event)) AFirmwareEvent::FreePayload(event);
  }
  // Drains the whole queue in posting order and frees each payload, so a second call right after
  // returns an empty list.
  std::vector<std::uint32_t> QueuedTypes() {
    std::vector<std::uint32_t> types;
    AFirmwareEvent event;
    while (firmware_.TakeQueuedEvent(event)) {
      types.push_back(event.type);
      AFirmwareEvent::FreePayload(event);
    }
    return types;
  }

  // The rows of the shown page as "part|pattern|loop|pass".
  Rows ShownRows() {
    Rows rows;
    // A generic lambda, because the two pages' entry tables have different types.
    auto read = [&rows](auto& table, int count) {
      for (int r = 0; r < count; ++r) {
        const unsigned row = static_cast<unsigned>(r);
        rows.push_back(table.GetCell(row, 0).GetText() + "|" + table.GetCell(row, 1).GetText() + "|" +
                       table.GetCell(row, 2).GetText() + "|" + table.GetCell(row, 3).GetText());
      }
    };
    // Reads whichever page the controller shows, so the same helper checks the rows before and
    // after Edit.
    if (song_->GetShownScreenIndex() == ASongModeController::kEditScreenIndex) {
      read(song_->GetEditScreen()->GetEntryTable(), AEditSongScreen::kVisibleRows);
    } else {
      read(song_->GetAuditionScreen()->GetEntryTable(), AAuditionSongScreen::kVisibleRows);
    }
    return rows;
  }
  // Closes the alerts on top.
  void CloseAlerts() {
    while (auto* alert = dynamic_cast<AConfirmationScreen*>(firmware_.GetTopScreen())) alert->Abandon();
    DropQueued();
  }
  std::string TopQuestion() {
    auto* question = dynamic_cast<AConfirmationScreen*>(firmware_.GetTopScreen());
    // Answers "(none)" when no confirmation is on top.
    return question != nullptr ? question->GetMessage() : "(none)";
  }
  // Each entry reads as "<pattern base name>x<repeat count>". The trailing empty entry therefore
  // reads "x1": no name, one repeat.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const ASong::APatternEntry& entry : song_->GetSong()->GetEntries())
      names.push_back(entry.patternFile.GetBaseName() + "x" + std::to_string(entry.RepeatCount));
    return names;
  }

  // Before anything that may open the MIDI system.
  TestSupport::ScopedMidiTestBackend midi_;
  // A comma expression that adds the Synth device to the test backend while members are being
  // built, before the firmware exists. SongModeMidi opens this device by name. The bool only gives
  // the call a place in the initializer list.
  bool synthAdded_ = (midi_->AddDevice("Synth", false, true), true);
  juce::ScopedJuceInitialiser_GUI juce_;
  TestSupport::TempDir install_;
  // The rig's engine environment sets HOME and the install folder; the factory pack is the test's own.
  TransportTesting::TransportRig rig_;
  TestSupport::ScopedEnv installEnv_{"TAMBORO_INSTALL_DIR", install_.path().string()};
  // Declared after rig_, so it reads the HOME value the rig has set.
  fs::path rig_env_home_ = fs::path(std::getenv("HOME"));
  AImageRegistry registry_;
  AFirmware firmware_;
  // A raw owner. Cases where the controller deletes itself (Exit, a "No" on leaving, Audition in a
  // child) null it first, so the destructor never deletes it twice.
  ASongModeController* song_ = nullptr;
  ATimedMessageSleep previousSleep_ = nullptr;
};

TEST_F(SongMode, TheRowsOfBothPagesFollowTheEntryList) {
  const AHardwareFile file = WriteSong("Tour", {{"Alpha", 2}, {"Beta", 1}, {"Gamma", 4}});
  ASongModeController& mode = OpenSong(file);
  ASSERT_NE(mode.GetSong(), nullptr);
  EXPECT_EQ(mode.GetSong()->GetFile(), file);
  EXPECT_EQ(mode.GetShownScreenIndex(), ASongModeController::kAuditionScreenIndex);
  // The middle row is the current entry. At the first entry, the row above it is the ">> Start"
  // marker. The pass column stays empty while stopped.
  EXPECT_EQ(ShownRows(), (Rows{"|>> Start||", "1|Alpha|2|", "2|Beta|1|"}));
  for (int key = 0; key < 4; ++key)
    EXPECT_EQ(mode.GetSoftKeyLabel(key), (Rows{"File", "Edit", "New", "Browse"})[key]);

  Send(kEventForwardOneBeat);
  Send(kEventForwardOneBeat);
  // Two steps make Gamma (index 2) current. It still sits in the middle row, with Beta above and
  // the End marker below.
  EXPECT_EQ(ShownRows(), (Rows{"2|Beta|1|", "3|Gamma|4|", "|>> End||"}));
  // The trailing entry shows as ">> End". Once it is current, a further step changes nothing,
  // which is why the rows after two steps are the same.
  Send(kEventForwardOneBeat);  // onto the trailing entry, and no further
  Send(kEventForwardOneBeat);
  EXPECT_EQ(ShownRows(), (Rows{"3|Gamma|4|", "|>> End||", "|||"}));

  // Edit switches to the six-row edit page and gives the soft keys their editing labels.
  Send(kEventEdit);
  EXPECT_EQ(mode.GetShownScreenIndex(), ASongModeController::kEditScreenIndex);
  EXPECT_TRUE(mode.IsEditing());
  for (int key = 0; key < 4; ++key)
    EXPECT_EQ(mode.GetSoftKeyLabel(key), (Rows{"Start", "End", "Add", "Delete"})[key]);
  Send(kEventSoftKey, 0);  // "Start"
  // On the edit page the trailing entry reads "< New >" with an empty loop cell. Rows past it stay
  // blank.
  EXPECT_EQ(ShownRows(), (Rows{"1|Alpha|2|", "2|Beta|1|", "3|Gamma|4|", "4|< New >||", "|||", "|||"}));
  // Selection ids count cells on the edit page. -18, -17 and -16 are the first row's part, pattern
  // and loop cells; -15 is the second row's part cell. That makes three ids per row.
  EXPECT_EQ(mode.GetSelectedIndex(), -17) << "the first row's pattern cell";
  Send(kEventBackOneBeat);
  EXPECT_EQ(mode.GetSong()->GetCurrentEntryIndex(), 0) << "back stops at the first entry";
  Send(kEventSoftKey, 1);  // "End"
  // After End, the table starts at the trailing entry. The selection stays on the first row's
  // pattern cell, which is now that entry's.
  EXPECT_EQ(ShownRows(), (Rows{"4|< New >||", "|||", "|||", "|||", "|||", "|||"}));
  EXPECT_EQ(mode.GetSelectedIndex(), -17);
}

TEST_F(SongMode, ANewSongPlaysNothingAndShowsOnlyItsEnds) {
  ASongModeController& mode = Open();
  // The song position -1 below marks this new song as one not taken from the song list.
  ASSERT_NE(mode.GetSong(), nullptr) << "no songs listed: the new song";
  EXPECT_EQ(mode.GetSongPosition(), -1);
  EXPECT_EQ(ShownRows(), (Rows{"|>> Start||", "|>> End||", "|||"}));
  // With no entry but the trailing one there is nothing to play, so the transport stays stopped.
  Send(kEventPlay);
  EXPECT_FALSE(mode.GetTransport().IsPlaying());
  Send(kEventEdit);
  EXPECT_EQ(ShownRows(), (Rows{"1|< New >||", "|||", "|||", "|||", "|||", "|||"}));
}

TEST_F(SongMode, TheWheelSetsPatternsAndHoldsLoopCountsWithinOneToNinetyNine) {
  ASongModeController& mode = Open();
  Send(kEventEdit);
  ASSERT_EQ(mode.GetSelectedIndex(), -17);
  // Turning the pattern cell of the trailing entry gives it the first pattern (Alpha) and appends
  // a new empty entry. The list grows from {x1} to {Alphax1, x1} and the song becomes dirty.
  Wheel(1.0f);  // the pattern cell of "< New >": it takes a pattern and a new trailing entry follows
  EXPECT_EQ(Entries(), (Rows{"Alphax1", "x1"}));
  EXPECT_TRUE(mode.GetSong()->IsDirty());
  Wheel(1.0f);
  EXPECT_EQ(Entries(), (Rows{"Betax1", "x1"}));
  // From Beta, -2 steps once to Alpha and then wraps to Gamma, the last of the three patterns.
  Wheel(-2.0f);  // wraps from the first pattern to the last
  EXPECT_EQ(Entries(), (Rows{"Gammax1", "x1"}));

  mode.SelectPagePropertyAtIndex(-16);  // the loop cell
  ASSERT_EQ(mode.GetSelectedIndex(), -16);
  // The loop cell moves one loop per turn, whatever the turn's size.
  struct Case {
    int turns;
    float delta;
    int loops;
  };
  // Traced from 1: -1 stays at 1. Five turns of +3 give 6, not 16. 120 turns of +1 stop at 99. One
  // -1 gives 98. 200 turns of -7 stop at 1.
  for (const Case& c :
       {Case{1, -1.0f, 1}, Case{5, 3.0f, 6}, Case{120, 1.0f, 99}, Case{1, -1.0f, 98}, Case{200, -7.0f, 1}}) {
    for (int i = 0; i < c.turns; ++i) Wheel(c.delta);
    EXPECT_EQ(mode.GetSong()->GetEntryAtIndex(0)->RepeatCount, c.loops) << c.turns << " x " << c.delta;
  }
  EXPECT_EQ(ShownRows()[0], "1|Gamma|1|");
}

TEST_F(SongMode, EntriesAreAddedDuplicatedAndDeletedButNeverTheTrailingOne) {
  ASongModeController& mode = OpenSong(WriteSong("Edit", {{"Alpha", 1}, {"Beta", 3}}));
  Send(kEventEdit);
  mode.SelectPagePropertyAtIndex(-15);  // the second row's part cell
  ASSERT_EQ(mode.GetSelectedIndex(), -15);
  // The first Duplicate on a row copies that row's entry into the clipboard and leaves the list
  // unchanged.
  Send(kEventDuplicate);  // copies Beta
  EXPECT_TRUE(mode.ClipboardHoldsEntry());
  EXPECT_EQ(Entries(), (Rows{"Alphax1", "Betax3", "x1"}));
  mode.SelectPagePropertyAtIndex(-18);
  // With the clipboard holding Beta, Duplicate on the first row inserts the copy before Alpha and
  // empties the clipboard.
  Send(kEventDuplicate);  // pastes it before Alpha
  EXPECT_FALSE(mode.ClipboardHoldsEntry());
  EXPECT_EQ(Entries(), (Rows{"Betax3", "Alphax1", "Betax3", "x1"}));

  // End makes the trailing entry current, so the first row is now that entry.
  Send(kEventSoftKey, 1);  // "End": the trailing entry is current
  mode.SelectPagePropertyAtIndex(-18);
  Send(kEventDuplicate);
  EXPECT_FALSE(mode.ClipboardHoldsEntry()) << "copying the trailing entry arms nothing";

  Send(kEventSoftKey, 0);
  mode.SelectPagePropertyAtIndex(-15);
  // Add inserts an empty entry before the selected row's entry. The list reads Betax3, x1,
  // Alphax1, Betax3, x1.
  Send(kEventSoftKey, 2);  // "Add" before the second entry
  EXPECT_EQ(Entries(), (Rows{"Betax3", "x1", "Alphax1", "Betax3", "x1"}));
  EXPECT_EQ(ShownRows()[1], "2|< New >||") << "the list stops at the first empty entry";
  mode.SelectPagePropertyAtIndex(-18);

  // Four entries can be deleted, then only the trailing one is left. The two extra presses find
  // nothing to remove.
  for (int i = 0; i < 6; ++i) Send(kEventDelete);
  EXPECT_EQ(Entries(), Rows{"x1"}) << "only the trailing entry is left";
  EXPECT_TRUE(mode.GetSong()->IsDirty());
}

TEST_F(SongMode, SongPositionsLocateWithinTheEntriesAndTheirPasses) {
  ASongModeController& mode = OpenSong(WriteSong("Walk", {{"Alpha", 2}, {"Beta", 1}}));
  // Loading every entry's pattern gives each entry a length, and locating by ticks depends on
  // those lengths.
  Send(ASongModeController::kEventLoadEverything);
  ASong& song = *mode.GetSong();
  const int pass = song.GetEntryAtIndex(0)->pattern.GetLengthTicks(true);
  const int beat = ABeatClock::GetTicksPerBeat();
  // The first case lands two beats and five ticks into Alpha's second pass, so a pass must be
  // longer than two beats.
  ASSERT_GT(pass, 2 * beat);
  struct Case {
    int ticks;
    int entry;
    int passCounter;
    int clockTick;  // the clock holds whole beats; -1: not checked
  };
  // Alpha has two passes and Beta one, so three passes in all. Pass+2 beats+5 gives Alpha's pass
  // 2, with the clock at 2 beats (the 5 ticks drop). 2 passes+1 beat gives Beta's pass 1, with the
  // clock at 1 beat. 0 gives the start. 3 passes and 50 passes both land on the trailing entry,
  // index 2.
  for (const Case& c : {Case{pass + 2 * beat + 5, 0, 2, 2 * beat}, Case{2 * pass + beat, 1, 1, beat},
                        Case{0, 0, 1, 0}, Case{3 * pass, 2, 1, -1}, Case{50 * pass, 2, 1, -1}}) {
    // With an integer param and no message payload, the song goes back to the start. Each case
    // therefore begins from the same place.
    Send(kEventSongPosition);  // no payload: back to the start
    AFirmwareEvent event{kEventSongPosition, 0,
                         AFirmwareEvent::MessageParam(new AFloatMessage(static_cast<float>(c.ticks)))};
    // A taken event is not freed here, so the message passed with it is not freed by this code.
    ASSERT_TRUE(mode.HandleEvent(event));
    EXPECT_EQ(song.GetCurrentEntryIndex(), c.entry) << c.ticks;
    EXPECT_EQ(song.GetCurrentEntry()->passCounter, c.passCounter) << c.ticks;
    if (c.clockTick >= 0) {
      EXPECT_EQ(ABeatClock::Instance()->GetTickPosition(), c.clockTick) << c.ticks;
    }
  }
  // The same walk in sample frames: the start of the second entry.
  const int frames =
      static_cast<int>(std::lround(2.0 * song.GetEntryAtIndex(0)->pattern.GetLengthFrames(true))) + 1;
  ASSERT_TRUE(mode.HandleEvent(AFirmwareEvent{ASongModeController::kEventSongPositionFrames, 0,
                                              AFirmwareEvent::ParamFromInt(frames)}));
  EXPECT_EQ(song.GetCurrentEntryIndex(), 1);
  EXPECT_EQ(ABeatClock::Instance()->GetTickPosition(), 0);
}

TEST_F(SongMode, ThePositionTextsCarryASignAndLeadingZeros) {
  ASongModeController& mode = Open();
  const AScreenText& bar = mode.GetAuditionScreen()->GetBarNumber();
  const AScreenText& beat = mode.GetAuditionScreen()->GetBeatNumber();
  ABeatClock::Instance()->Reset();
  mode.RefreshPosition();
  // Four characters for the bar, with a space where a minus would go, and two for the beat. Both
  // count from one.
  EXPECT_EQ(bar.GetText(), " 001");
  EXPECT_EQ(beat.GetText(), "01");
  // 46 beats, that is 11 bars of four plus 2 beats, read as bar 12, beat 3.
  ABeatClock::Instance()->SetTickPosition(ABeatClock::GetTicksPerBeat() * (4 * 11 + 2));
  mode.RefreshPosition();
  EXPECT_EQ(bar.GetText(), " 012");
  EXPECT_EQ(beat.GetText(), "03");
  // Two pre-roll bars put the clock's bar below zero, and the sign slot then shows "-". The clock
  // is shared, so both settings are put back at the end.
  ABeatClock::Instance()->SetPreRollBars(2);
  ASSERT_LT(ABeatClock::Instance()->GetPosition().bar, 0);
  mode.RefreshPosition();
  EXPECT_EQ(bar.GetText().substr(0, 1), "-") << "a count-in bar";
  ABeatClock::Instance()->SetPreRollBars(0);
  ABeatClock::Instance()->Reset();
}

TEST_F(SongMode, TheLastSongAndTheModeStateComeBack) {
  const AHardwareFile tour = WriteSong("Tour", {{"Alpha", 2}, {"Beta", 1}});
  WriteSong("Another", {{"Gamma", 1}});
  OpenSong(tour);
  ASSERT_EQ(song_->GetSongPosition(), 0);
  // Exit leaves and deletes the controller, so song_ is cleared at once. Leaving also stores a
  // SongModeController element in the settings.
  song_->Exit(1);  // leaves and deletes itself
  song_ = nullptr;
  DropQueued();
  ASSERT_NE(Files().CopySettingsElement("SongModeController"), nullptr);

  // A fresh controller with no parent reads that element and loads Tour again.
  ASongModeController& again = Open();
  ASSERT_NE(again.GetSong(), nullptr);
  EXPECT_EQ(again.GetSong()->GetFile(), tour) << "the last song is selected and loaded";

  TiXmlElement state("State");
  again.SaveState(state);
  TiXmlElement* mode = state.FirstChildElement("Mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_STREQ(mode->Attribute("name"), "Song");
  // Beta's file is removed before the restore, yet the restored entries below are loaded and
  // unchanged. So the saved state has to carry the pattern data, not only file names.
  fs::remove(UserRoot() / "patterns/Beta.qdpt");  // the state carries the patterns themselves

  ASongModeController& restored = Open();
  ASSERT_TRUE(restored.RestoreState(*mode));
  ASSERT_NE(restored.GetSong(), nullptr);
  EXPECT_EQ(restored.GetSong()->GetFile(), tour);
  // A song restored from state, and its patterns, come back read-only.
  EXPECT_FALSE(restored.GetSong()->IsWritable());
  EXPECT_EQ(Entries(), (Rows{"Alphax2", "Betax1", "x1"}));
  for (int i : {0, 1}) {
    EXPECT_TRUE(restored.GetSong()->GetEntryAtIndex(i)->loaded) << i;
    EXPECT_FALSE(restored.GetSong()->GetEntryAtIndex(i)->pattern.IsWritable()) << i;
  }
}

TEST_F(SongMode, AnEntryOnAnUnmountedPackIsNamedAndTheSongFileKeepsIt) {
  // A pattern path on a filesystem named "Elsewhere", which this setup never mounts.
  const AHardwareFile gone("patterns\\Lost.qdpt", std::string("Elsewhere"));
  WriteSong("Aaa", {{"Alpha", 1}});  // the song under the list's cursor, opened first
  const AHardwareFile file = WriteSong("Trip", {{"Alpha", 1}}, {gone});
  const std::string onDisk = TestSupport::ReadFile(file.GetReadablePath());
  ASSERT_NE(onDisk.find("Lost"), std::string::npos);
  ASongModeController& mode = OpenSong(file);
  // Loading only names the patterns, so no alert yet; all three entries are kept, counting the
  // trailing one.
  EXPECT_EQ(TopQuestion(), "(none)") << "loading names the patterns; playing reads them";
  ASSERT_EQ(mode.GetSong()->GetEntries().size(), 3u);

  // Play reads the patterns. Lost cannot be read, so it is reported and its entry is dropped from
  // the song in memory. The song becomes read-only.
  Send(kEventPlay);
  EXPECT_EQ(TopQuestion(), "The pattern Lost could not be loaded.");
  Send(kEventStop);
  CloseAlerts();
  EXPECT_EQ(Entries(), (Rows{"Alphax1", "x1"}));
  EXPECT_FALSE(mode.GetSong()->IsWritable());

  // A read-only song is not saved over its file. Save opens the save page for a new name, and the
  // file on disk still lists Lost.
  Send(kEventSave);
  EXPECT_NE(dynamic_cast<ACategorizedSaveScreen*>(firmware_.GetTopScreen()), nullptr)
      << "saving asks for another name";
  EXPECT_EQ(TestSupport::ReadFile(file.GetReadablePath()), onDisk) << "the song file keeps its entry";
}

TEST_F(SongMode, AChildKeepsRenameAndNewFromThePatternBelow) {
  OpenSong(WriteSong("Own", {{"Alpha", 1}}));
  // Without a parent, New and File are not handled, and so pass on to whatever comes next.
  EXPECT_FALSE(Send(kEventNew)) << "without a parent the events pass on";
  DropQueued();
  EXPECT_FALSE(Send(kEventFile));
  while (auto* dialog = dynamic_cast<AModalDialog*>(firmware_.GetTopOwner())) dialog->Abandon();
  DropQueued();

  ParentController parent;
  ASongModeController& child = Open(&parent);
  // A child starts on the edit page and has no song position.
  EXPECT_EQ(child.GetShownScreenIndex(), ASongModeController::kEditScreenIndex) << "a child starts editing";
  EXPECT_EQ(child.GetSongPosition(), -1);
  EXPECT_TRUE(Send(kEventNew));
  EXPECT_TRUE(Send(kEventFile));
  // KitButton is kept only with the kQuick flag.
  EXPECT_FALSE(Send(kEventKitButton));
  EXPECT_TRUE(Send(kEventKitButton, 0, AFirmwareEventFlags::kQuick));
  // parent is a local of this body and is destroyed before the fixture's destructor runs. The
  // child that points at it is therefore deleted here first.
  delete song_;
  song_ = nullptr;
}

TEST_F(SongMode, PatternModeNeedsAnEntryWithAPatternAndTheChildHooksWaitForTheirModes) {
  ASongModeController& mode = OpenSong(WriteSong("Hosts", {{"Alpha", 1}}));
  // Pattern, Export and Browse can open over Song mode; Jamm cannot.
  EXPECT_TRUE(mode.CanHostChildMode(kModePattern));
  EXPECT_TRUE(mode.CanHostChildMode(kModeExport));
  EXPECT_TRUE(mode.CanHostChildMode(kModeBrowse));
  EXPECT_FALSE(mode.CanHostChildMode(kModeJamm));
  Send(kEventForwardOneBeat);  // the trailing entry
  // Pattern mode needs a current entry with a pattern. On the trailing entry it is refused and an
  // alert explains why.
  EXPECT_FALSE(mode.CanHostChildMode(kModePattern));
  EXPECT_EQ(
      TopQuestion(),
      "The selected entry does not have a pattern.\n\nSeek to another pattern or set the pattern for this "
      "entry, then try again.\n");
}

// MIDI clock out to a test device: Start from the top, Song Position and Continue from elsewhere,
// Stop.
class SongModeMidi : public SongMode {
 protected:
  // The MIDI system, settings and output singletons are set up before the Synth device is opened.
  // Clock out is then turned on, so Play and Stop write clock messages. The link values give 96
  // ticks per quarter at 120 BPM.
  SongModeMidi() {
    AMidiSystem::Initialize();
    firmware_.Links().getTicksPerQuarter = [] { return 96; };
    firmware_.Links().getBpm = [] { return 120.0f; };
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
    AMidiOutput::SetInstance(std::make_unique<AMidiOutput>());
    EXPECT_EQ(AMidiOutput::Instance()->OpenDevice("Synth"), 0);
    ASystemSettings::Instance()->SetMidiClockOut(1);
  }
  // Runs before the base destructor. The controller is deleted while the output and settings it
  // may use still exist, and the singletons are then cleared in the opposite order to their setup.
  ~SongModeMidi() override {
    delete song_;
    song_ = nullptr;
    AMidiOutput::SetInstance(nullptr);
    ASystemSettings::SetInstance(nullptr);
    AMidiSystem::Terminate();
  }
  Rows Written() {
    Rows lines;
    for (const auto& m : midi_->TakeWritten()) {
      char text[32];
      // Each message the backend wrote reads as "status data1 data2", with the status in hex and
      // both data bytes in decimal.
      std::snprintf(text, sizeof text, "%02x %u %u", m.Status(), m.Data1(), m.Data2());
      lines.push_back(text);
    }
    return lines;
  }
};

TEST_F(SongModeMidi, PlayFromTheTopSendsStartAndFromElsewhereItsPositionAndContinue) {
  ASongModeController& mode = OpenSong(WriteSong("Clocked", {{"Alpha", 2}, {"Beta", 1}}));
  // Drops whatever loading the song wrote, so the next comparison sees only Play and Stop.
  Written();
  Send(kEventPlay);
  EXPECT_TRUE(mode.GetTransport().IsPlaying());
  Send(kEventStop);
  EXPECT_FALSE(mode.GetTransport().IsPlaying());
  // From the top, Play sends MIDI Start (fa) and Stop sends MIDI Stop (fc).
  EXPECT_EQ(Written(), (Rows{"fa 0 0", "fc 0 0"}));

  // Bar 2 of the first entry's second pass: the song position counts the first pass too.
  const int pass = mode.GetSong()->GetEntryAtIndex(0)->pattern.GetLengthTicks(true);
  const int bar = 4 * ABeatClock::GetTicksPerBeat();
  AFirmwareEvent locate{kEventSongPosition, 0,
                        AFirmwareEvent::MessageParam(new AFloatMessage(static_cast<float>(pass + bar)))};
  ASSERT_TRUE(mode.HandleEvent(locate));
  Written();
  Send(kEventPlay);
  // A MIDI Song Position counts sixteenths, four to a quarter of 96 ticks, and the division
  // truncates first. For 1152 ticks that gives 12 quarters and 48 sixteenths.
  const int sixteenths = (pass + bar) / 96 * 4;
  char position[32];
  // Song Position carries two 7-bit data bytes, low part first. For 200 sixteenths that is 72 and
  // 1.
  std::snprintf(position, sizeof position, "f2 %d %d", sixteenths & 0x7f, sixteenths >> 7);
  // From a located position, Play sends the Song Position followed by Continue (fb) instead of
  // Start.
  EXPECT_EQ(Written(), (Rows{position, "fb 0 0"}));
  // A beat broadcast while playing redraws the rows, and the current entry's pass cell shows its
  // second pass.
  ANotificationCenter::Broadcast(kMessageBeat, new AIntMessage(1));  // a beat while playing
  EXPECT_EQ(ShownRows()[1], "1|Alpha|2|2") << "the playing entry shows its pass";
  Send(kEventStop);
  EXPECT_EQ(Written(), Rows{"fc 0 0"});
}

TEST_F(SongMode, TheSongFlowsAskWhatTheSongAllows) {
  const AHardwareFile mine = WriteSong("Mine", {{"Alpha", 1}});
  // The new song is the factory's: it cannot be deleted, and renaming it names a copy.
  ASongModeController& mode = Open();
  // Position -1 selects the factory's new song.
  ASSERT_TRUE(mode.LoadSongAt(-1));
  ASSERT_EQ(mode.GetSongPosition(), -1);
  Send(kEventDelete);
  EXPECT_EQ(TopQuestion(), "This item cannot be deleted.");
  CloseAlerts();
  Send(kEventFile);
  EXPECT_EQ(SavePrompt(), "Enter a name for the new song.");
  CancelSavePage();

  // A writable song is saved in place, unasked.
  OpenSong(mine);
  ASSERT_EQ(song_->GetSong()->GetFile(), mine);
  EXPECT_TRUE(song_->GetSong()->IsWritable());
  EXPECT_TRUE(mine.IsMounted());
  Send(kEventSave);
  // Saving a writable, mounted song in place asks nothing and shows a timed message, recorded here
  // and not slept on.
  EXPECT_EQ(TimedMessages(), std::vector<std::string>{"Song saved successfully."});
  while (firmware_.GetQueuedEventCount() > 0) firmware_.HandleNextEvent();  // closes the message
  EXPECT_EQ(SavePrompt(), "(no save page)");
  Send(kEventFile);
  // For a song that has a file, File asks for a new name instead of one for a new song.
  EXPECT_EQ(SavePrompt(), "Enter a new name for the song.");
  CancelSavePage();

  // Leaving with unsaved changes asks first, with the page still up; "No" leaves.
  Send(kEventEdit);
  Wheel(1.0f);
  ASSERT_TRUE(song_->GetSong()->IsDirty());
  // Closing with unsaved changes is refused at first and asks to save. The controller stays on the
  // firmware's stack until the question is answered.
  EXPECT_FALSE(song_->RequestClose(0));
  EXPECT_EQ(TopQuestion(), "\nExiting...\n\n\n\nDo you want to save your song?");
  EXPECT_TRUE(firmware_.IsOwnerOnStack(song_));
  // Cleared before "No" is handled, because "No" makes the controller delete itself.
  song_ = nullptr;  // "No" deletes it
  firmware_.PostEvent(
      AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(AConfirmationScreen::kNoKey)});
  while (firmware_.GetQueuedEventCount() > 0) firmware_.HandleNextEvent();
  // After "No", nothing is left on the screen stack. Leaving still stored the last song in the
  // settings.
  EXPECT_EQ(firmware_.GetTopScreen(), nullptr);
  ASSERT_NE(Files().CopySettingsElement("SongModeController"), nullptr)
      << "the last song is stored on leaving";
}

TEST_F(SongMode, ExportIsRefusedInThePlugInAndTheWheelOpensBrowse) {
  ASongModeController& mode = OpenSong(WriteSong("Hosted", {{"Alpha", 1}}));
  // While the plug-in link answers true, Export is refused with an alert.
  firmware_.Links().isPlugIn = [] { return true; };
  EXPECT_FALSE(mode.CanHostChildMode(kModeExport));
  EXPECT_EQ(TopQuestion(),
            "Export is not available in Tamboro Virtual plug-ins.\n\nUse the standalone Tamboro Virtual "
            "application, or record the plug-in output in the plug-in host.");
  // The link is cleared so the rest of the case runs as the standalone application.
  firmware_.Links().isPlugIn = nullptr;
  CloseAlerts();

  // On the song row, the wheel changes nothing in the song and instead posts a Browse button
  // event.
  Wheel(1.0f);  // on the song row
  EXPECT_EQ(QueuedTypes(), std::vector<std::uint32_t>{kEventBrowseButton});
  Send(kEventSoftKey, 3);  // "Browse"
  EXPECT_EQ(QueuedTypes(), std::vector<std::uint32_t>{kEventBrowseButton});
  Send(kEventEdit);
  AFirmwareEvent drag{kEventDataWheelPosition, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.5f, 0.0f})};
  // On the edit page, an absolute wheel position over the pattern cell is handled and also posts
  // Browse.
  EXPECT_TRUE(mode.HandleEvent(drag));  // a drag on the pattern cell
  EXPECT_EQ(QueuedTypes(), std::vector<std::uint32_t>{kEventBrowseButton});

  // A file chosen in Browse for an entry cell becomes that entry's pattern.
  mode.LoadBrowsedFile(PatternFile("Gamma"));
  // In edit, a browsed pattern becomes the selected entry's pattern, so Alpha becomes Gamma.
  EXPECT_EQ(Entries(), (Rows{"Gammax1", "x1"}));
}

TEST_F(SongMode, AuditionInAChildReturnsToTheParent) {
  ParentController parent;
  Open(&parent);
  EXPECT_EQ(song_->GetSongPosition(), -1);
  Send(kEventDelete);
  // A child has no song of its own to delete, so Delete raises no question.
  EXPECT_EQ(TopQuestion(), "(none)") << "a child deletes no song";
  ASongModeController* child = song_;
  song_ = nullptr;
  // Audition in a child makes it leave and delete itself. Its pointer was already taken from
  // song_, and ModeControllerLeft is posted.
  EXPECT_TRUE(child->HandleEvent(AFirmwareEvent{kEventAudition}));  // the child leaves and is deleted
  EXPECT_EQ(firmware_.GetTopScreen(), nullptr);
  EXPECT_EQ(QueuedTypes(), std::vector<std::uint32_t>{kEventModeControllerLeft});
}

TEST_F(SongMode, TheExportInterfaceAsksAndChangesEveryEntry) {
  // Delta holds note 17 on track 2. Data checks must match only that track and pad.
  WritePattern("Delta", 2, 17);
  const AHardwareFile file = WriteSong("Export", {{"Alpha", 1}, {"Delta", 2}});
  ASongModeController& mode = OpenSong(file);
  Send(ASongModeController::kEventLoadEverything);
  EXPECT_EQ(mode.GetExportObjectFile(), file);
  EXPECT_TRUE(mode.TrackHasData(2));
  EXPECT_FALSE(mode.TrackHasData(0));
  EXPECT_TRUE(mode.PadHasData(2, 17));
  EXPECT_FALSE(mode.PadHasData(2, 16));
  EXPECT_FALSE(mode.PadHasData(3, 17));
  // No entry's pattern has a kit, so TrackHasDrumKit is false even for the track with data.
  EXPECT_FALSE(mode.TrackHasDrumKit(2)) << "no kit at all";

  auto patterns = [&mode] {
    std::vector<APattern*> list;
    for (int i : {0, 1}) list.push_back(&mode.GetSong()->GetEntryAtIndex(i)->pattern);
    return list;
  };
  // Solo changes go to every entry's pattern, not only the current one. RestoreTracksAfterExport
  // undoes the track solos set after PrepareTracksForExport.
  mode.PrepareTracksForExport();
  mode.SetTrackSoloInAllEntries(1, true);
  mode.SetPadSoloInAllEntries(2, 17, true);
  for (APattern* pattern : patterns()) {
    EXPECT_TRUE(pattern->IsTrackSoloed(1));
    EXPECT_TRUE(pattern->IsPadSoloed(2, 17));
  }
  mode.ClearPadSolosInAllEntries();
  for (APattern* pattern : patterns()) EXPECT_FALSE(pattern->IsPadSoloed(2, 17));
  mode.RestoreTracksAfterExport();
  for (APattern* pattern : patterns()) EXPECT_FALSE(pattern->IsTrackSoloed(1));

  Send(kEventForwardOneBeat);
  ASSERT_EQ(mode.GetSong()->GetCurrentEntryIndex(), 1);
  // Rewinding for export brings the current entry back to index 0 and leaves the transport
  // stopped.
  mode.RewindForExport();
  EXPECT_EQ(mode.GetSong()->GetCurrentEntryIndex(), 0);
  EXPECT_FALSE(mode.GetTransport().IsPlaying());

  // The document host Export plays and stops through.
  AExportDocumentHost& host = mode;
  EXPECT_EQ(host.GetExportSong(), mode.GetSong());
  EXPECT_EQ(host.GetExportPattern(), nullptr);
  // Export plays the song itself through the transport, and has no pattern of its own.
  host.PlayForExport();
  EXPECT_TRUE(mode.GetTransport().IsPlaying());
  EXPECT_EQ(mode.GetTransport().GetMedia(), mode.GetSong());
  host.StopForExport();
  EXPECT_FALSE(mode.GetTransport().IsPlaying());
}

TEST_F(SongMode, APatternHandedBackBecomesTheCurrentEntry) {
  ParentController parent;
  ASongModeController& child = Open(&parent);
  APattern alpha;
  ASSERT_TRUE(alpha.LoadFromFile(PatternFile("Alpha")));
  // A pattern handed back as an object is copied into the current entry with its file. The entry
  // counts as loaded and the song becomes dirty.
  child.SetCurrentEntryPattern(alpha);
  EXPECT_EQ(Entries(), (Rows{"Alphax1", "x1"}));
  EXPECT_TRUE(child.GetSong()->GetEntryAtIndex(0)->loaded);
  EXPECT_TRUE(child.GetSong()->IsDirty());
  EXPECT_EQ(ShownRows()[0], "1|Alpha|1|");
  // A file alone sets the entry's pattern file but leaves the entry not loaded.
  child.SetCurrentEntryPatternFile(PatternFile("Beta"));
  EXPECT_EQ(Entries(), (Rows{"Betax1", "x1"}));
  EXPECT_FALSE(child.GetSong()->GetEntryAtIndex(0)->loaded);
  // Deleted before parent, a local of this body, is destroyed.
  delete song_;
  song_ = nullptr;
}

// Play, Stop and song positions from the pad or MIDI thread while the firmware thread edits the
// entries and the timer thread's beats redraw them: the entry list stays whole (ASan, TSan).
TEST_F(SongMode, RealtimeTransportEventsRaceWithEditsAndBeats) {
  // Other threads drive the transport and beats while this thread edits. Failures here are
  // expected to come from the sanitizers named above or from the final checks.
  ASongModeController& mode = OpenSong(WriteSong("Busy", {{"Alpha", 1}, {"Beta", 2}, {"Gamma", 1}}));
  Send(kEventEdit);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int i = 0; !done.load(); ++i) {
      // Cycles Play, Stop and a song position at 96*(i%40) ticks, which runs from 0 to 3744 and
      // then wraps.
      const std::uint32_t type = i % 3 == 0 ? kEventPlay : i % 3 == 1 ? kEventStop : kEventSongPosition;
      AFirmwareEvent event{type};
      if (type == kEventSongPosition)
        event.param = AFirmwareEvent::MessageParam(new AFloatMessage(96.0f * (i % 40)));
      // HandleRealtimeEvent is the entry point for these threads; a declined event's payload is
      // freed here.
      if (!mode.HandleRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
    }
  });
  std::thread beats([&] {
    while (!done.load()) ANotificationCenter::Broadcast(kMessageBeat, new AIntMessage(1));
  });
  // Each round copies and pastes the first row's entry, deletes one, then steps forward or back. A
  // round that acts fully ends with as many entries as it began with.
  for (int i = 0; i < 150; ++i) {
    mode.SelectPagePropertyAtIndex(-18);
    Send(kEventDuplicate);
    Send(kEventDuplicate);
    Send(kEventDelete);
    Send(i % 2 == 0 ? kEventForwardOneBeat : kEventBackOneBeat);
  }
  done = true;
  sender.join();
  beats.join();
  // Stopped once both threads have joined, so nothing plays while the list is inspected.
  Send(kEventStop);
  const auto& entries = mode.GetSong()->GetEntries();
  EXPECT_TRUE(entries.back().patternFile.GetBaseName().empty()) << "the trailing entry is still last";
  EXPECT_GE(entries.size(), 1u);
}

// Browse over Song mode: patterns for an entry cell, songs for the song row; the file chosen comes back.
TEST_F(SongMode, ASongThatCannotBeReadIsToldAndTheSongThatWasLoadedStaysAndIsSavedAlone) {
  const AHardwareFile tour = WriteSong("Tour", {{"Beta", 1}});
  const AHardwareFile zed = WriteSong("Zed", {{"Gamma", 3}});
  const fs::path zedPath = UserRoot() / "songs/Zed.qdsn";
  const std::string whole = TestSupport::ReadFile(zedPath);
  // Half the file's bytes, a cut that makes the song unreadable.
  const std::string damaged = whole.substr(0, whole.size() / 2);
  TestSupport::WriteFile(zedPath, damaged);
  ASongModeController& mode = OpenSong(tour);
  ASSERT_EQ(mode.GetSong()->GetFile(), tour);

  // A song chosen on the audition page goes through song loading. Zed's damage is reported, and
  // Tour stays loaded with its Beta entry.
  mode.LoadBrowsedFile(zed);  // Browse's Load on the audition page: a song
  EXPECT_EQ(TopQuestion(), "The song Zed could not be loaded.\nZed.qdsn is damaged and cannot be read.");
  CloseAlerts();
  ASSERT_NE(mode.GetSong(), nullptr);
  EXPECT_EQ(mode.GetSong()->GetFile(), tour) << "the song that was loaded stays";
  EXPECT_EQ(mode.GetSong()->GetEntryAtIndex(0)->patternFile, PatternFile("Beta"));

  // Saved: the song that stayed is written, the damaged file is not.
  mode.GetSong()->SetDirty();
  Send(kEventSave);
  DropQueued();
  EXPECT_EQ(TestSupport::ReadFile(zedPath), damaged);
  ASong read(tour);
  // Tour still loads after the save.
  EXPECT_TRUE(read.Load());
}

// Refused (Browse's Load, or the file dropped from the file tree), a damaged song leaves the song
// that was loaded, which is still the transport's: located into its first entry's second pass and
// played, it plays from there, not from the entry's start (Play alone would give the transport the
// song again, from the entry's start).
TEST_F(SongMode, TheSongThatStaysAfterARefusedOneIsTheTransportsAndPlaysFromWhereItIsLocated) {
  const AHardwareFile tour = WriteSong("Tour", {{"Alpha", 2}, {"Beta", 1}});
  const AHardwareFile zed = WriteSong("Zed", {{"Gamma", 3}});
  const fs::path zedPath = UserRoot() / "songs/Zed.qdsn";
  const std::string whole = TestSupport::ReadFile(zedPath);
  TestSupport::WriteFile(zedPath, whole.substr(0, whole.size() / 2));

  struct Refusal {
    const char* way;
    std::function<void(ASongModeController&)> choose;
  };
  const Refusal refusals[] = {
      {"Browse's Load", [&](ASongModeController& mode) { mode.LoadBrowsedFile(zed); }},
      {"a file dropped",
       [&](ASongModeController& mode) {
         AFirmwareEvent chosen{kEventFileChosen, 0, AFirmwareEvent::MessageParam(new AFileMessage(zed))};
         if (!mode.HandleEvent(chosen)) AFirmwareEvent::FreePayload(chosen);
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.way);
    // Each way starts from a fresh controller on Tour; OpenSong deletes the controller from the
    // round before.
    ASongModeController& mode = OpenSong(tour);
    ASSERT_NE(mode.GetSong(), nullptr);
    ASSERT_EQ(mode.GetSong()->GetFile(), tour);
    refusal.choose(mode);
    DropQueued();
    EXPECT_EQ(TopQuestion(), "The song Zed could not be loaded.\nZed.qdsn is damaged and cannot be read.");
    CloseAlerts();
    ASong* song = mode.GetSong();
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->GetFile(), tour) << "the song that was loaded stays";
    // Refusing Zed leaves Tour as the transport's media, so the locate and Play below act on Tour.
    EXPECT_EQ(mode.GetTransport().GetMedia(), song) << "the song that stayed is not the transport's";

    Send(ASongModeController::kEventLoadEverything);
    const int pass = song->GetEntryAtIndex(0)->pattern.GetLengthTicks(true);
    ASSERT_GT(pass, 0);
    // The song position counts Alpha's first pass, so this is one beat into the second pass. Play
    // must keep both entry 0 and this tick.
    const int located = pass + ABeatClock::GetTicksPerBeat();  // a beat into Alpha's second pass
    AFirmwareEvent locate{kEventSongPosition, 0,
                          AFirmwareEvent::MessageParam(new AFloatMessage(static_cast<float>(located)))};
    // The located message is freed here only when the controller declines the event.
    if (!mode.HandleEvent(locate)) AFirmwareEvent::FreePayload(locate);
    Send(kEventPlay);
    EXPECT_TRUE(mode.GetTransport().IsPlaying());
    EXPECT_EQ(song->GetCurrentEntryIndex(), 0);
    EXPECT_EQ(song->GetPositionTicks(), located) << "Play started elsewhere than where the song was located";
    Send(kEventStop);
    EXPECT_FALSE(mode.GetTransport().IsPlaying());
    DropQueued();
  }
}

TEST_F(SongMode, BrowseListsPatternsForAnEntryAndSongsForTheSongRow) {
  const AHardwareFile tour = WriteSong("Tour", {{"Beta", 1}});
  const AHardwareFile other = WriteSong("Zed", {{"Gamma", 3}});
  // The modes are registered only for this case, and their factories are cleared at its end, so
  // later cases start with no registration.
  Modes::RegisterSequencingModes();
  ASSERT_TRUE(firmware_.ChangeMode(kModeSong, false));
  auto* mode = dynamic_cast<ASongModeController*>(firmware_.GetCurrentModeController());
  ASSERT_NE(mode, nullptr);
  // Opened by the firmware, the controller has Tour loaded here.
  ASSERT_EQ(mode->GetSong()->GetFile(), tour);
  auto runQueued = [this] {
    while (firmware_.GetQueuedEventCount() > 0) firmware_.HandleNextEvent();
  };
  auto browse = [this]() {
    return dynamic_cast<ABrowseModeController*>(firmware_.GetCurrentModeController());
  };

  // Edit selects the first row's pattern cell. Browse opened over that cell lists patterns, offers
  // no file operations and starts on the entry's own pattern.
  mode->HandleEvent(AFirmwareEvent{kEventEdit});  // the first row's pattern cell
  ASSERT_TRUE(firmware_.ChangeMode(kModeBrowse, false));
  ASSERT_NE(browse(), nullptr);
  EXPECT_EQ(browse()->GetScreen().GetHeader().GetTitleText(), "BROWSE PATTERNS");
  EXPECT_FALSE(browse()->OffersFileOperations());
  EXPECT_EQ(browse()->GetScreen().GetSelectedFile(), PatternFile("Beta")) << "the entry's own pattern";
  firmware_.PostEvent(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(1)});
  runQueued();
  const AHardwareFile chosen = browse()->GetScreen().GetSelectedFile();
  // Load on the file one step down closes Browse and makes that file the first entry's pattern.
  firmware_.PostEvent(
      AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(ABrowseModeController::kLoadKey)});
  runQueued();
  EXPECT_EQ(firmware_.GetCurrentModeController(), mode) << "Browse closed";
  EXPECT_EQ(mode->GetSong()->GetEntryAtIndex(0)->patternFile, chosen);

  // Audition puts the selection on the song row. Browse opened from there lists songs and offers
  // file operations.
  mode->HandleEvent(AFirmwareEvent{kEventAudition});
  ASSERT_EQ(mode->GetSelectedIndex(), ASongModeController::kSongRowId);
  ASSERT_TRUE(firmware_.ChangeMode(kModeBrowse, false));
  ASSERT_NE(browse(), nullptr);
  EXPECT_EQ(browse()->GetScreen().GetHeader().GetTitleText(), "BROWSE SONGS");
  EXPECT_TRUE(browse()->OffersFileOperations());
  // A song chosen from the song row replaces the loaded one.
  mode->LoadBrowsedFile(other);  // from the song row: a song
  ASSERT_NE(mode->GetSong(), nullptr);
  EXPECT_EQ(mode->GetSong()->GetFile(), other);
  CloseAlerts();
  // Closing with 1 ends the controller, which the firmware owns here.
  ASSERT_TRUE(mode->RequestClose(1));
  AModeTable::RegisterFactory(kModeSong, nullptr);
  AModeTable::RegisterFactory(kModeBrowse, nullptr);
}

TEST_F(SongMode, TheSongButtonOpensTheRegisteredMode) {
  const AHardwareFile tour = WriteSong("Tour", {{"Alpha", 1}});
  Modes::RegisterSequencingModes();
  ASSERT_TRUE(AModeTable::HasFactory(kModeSong));
  ASSERT_TRUE(firmware_.ChangeMode(kModeSong, false));
  auto* mode = dynamic_cast<ASongModeController*>(firmware_.GetCurrentModeController());
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(firmware_.GetCurrentModeId(), kModeSong);
  ASSERT_NE(mode->GetSong(), nullptr);
  EXPECT_EQ(mode->GetSong()->GetFile(), tour);
  // The song's transport becomes the active one while Song mode is current.
  EXPECT_EQ(GetActiveTransport(), &mode->GetTransport());
  ASSERT_TRUE(firmware_.ChangeMode(kModeExport, false));
  EXPECT_NE(dynamic_cast<AExportModeController*>(firmware_.GetCurrentModeController()), nullptr)
      << "Export opens over the song";
  EXPECT_EQ(mode->GetChild(), firmware_.GetCurrentModeController());
  // Closing the song first closes its Export child. With no mode left, the active transport is
  // cleared.
  EXPECT_TRUE(mode->RequestClose(1));  // closes Export, then leaves and deletes itself
  EXPECT_EQ(firmware_.GetCurrentModeController(), nullptr);
  EXPECT_EQ(GetActiveTransport(), nullptr);
  AModeTable::RegisterFactory(kModeSong, nullptr);
  AModeTable::RegisterFactory(kModeExport, nullptr);
  AModeTable::RegisterFactory(kModeBrowse, nullptr);
}

// Through the firmware with the registered modes: Pattern over a song edits the selected entry's
// pattern on its own transport, and the song's transport is back when it leaves; Song over a pattern
// starts its song on that pattern.
class SongModeLinks : public SongMode {
 protected:
  // Every case of this fixture runs through the registered modes.
  SongModeLinks() { Modes::RegisterSequencingModes(); }
  ~SongModeLinks() override {
    // Whatever mode is left open is closed from its outermost controller before the factories are
    // cleared.
    if (AModeController* outermost = firmware_.GetCurrentModeController()) {
      outermost->GetOutermost()->RequestClose(1);
      DropQueued();
    }
    AModeTable::RegisterFactory(kModeSong, nullptr);
    AModeTable::RegisterFactory(kModePattern, nullptr);
    AModeTable::RegisterFactory(kModeBrowse, nullptr);
    AModeTable::RegisterFactory(kModeExport, nullptr);
  }
  // Posts one event and handles the queue. It stops after 1000 events, or when an event is not
  // handled, so events that keep posting others cannot hang the case.
  void Post(std::uint32_t type, std::uint32_t flags = 0) {
    AFirmwareEvent event{type, 0, AFirmwareEvent::ParamFromInt(0)};
    event.flags = flags;
    firmware_.PostEvent(event);
    for (int guard = 0; guard < 1000 && firmware_.GetQueuedEventCount() > 0; ++guard) {
      if (!firmware_.HandleNextEvent()) break;
    }
  }
};

TEST_F(SongModeLinks, PatternOverASongLoadsTheSelectedEntrysPatternAndGivesTheTransportBack) {
  WriteSong("Tour", {{"Alpha", 1}, {"Beta", 2}});
  ASSERT_TRUE(firmware_.ChangeMode(kModeSong, false));
  auto* song = dynamic_cast<ASongModeController*>(firmware_.GetCurrentModeController());
  ASSERT_NE(song, nullptr);
  // One step forward makes Beta's entry current, so Pattern must open on Beta.
  Post(kEventForwardOneBeat);  // the second entry is the current one
  ASSERT_EQ(song->GetSong()->GetEntryAtOffset(0)->patternFile, PatternFile("Beta"));
  ASSERT_EQ(GetActiveTransport(), &song->GetTransport());

  // The quick Pattern button opens Pattern as the song's child, with the current entry's pattern
  // loaded. The song drops its media and hands over the active transport.
  Post(kEventPatternButton, AFirmwareEventFlags::kQuick);
  auto* pattern = dynamic_cast<APatternModeController*>(song->GetChild());
  ASSERT_NE(pattern, nullptr) << TopQuestion();
  EXPECT_EQ(firmware_.GetCurrentModeController(), pattern);
  EXPECT_TRUE(pattern->IsActive());
  ASSERT_NE(pattern->GetCurrentPattern(), nullptr);
  EXPECT_EQ(pattern->GetCurrentPattern()->GetFile(), PatternFile("Beta"));
  EXPECT_TRUE(pattern->GetCurrentPattern()->IsLoaded());
  EXPECT_EQ(song->GetTransport().GetMedia(), nullptr) << "the song does not play under the pattern";
  EXPECT_EQ(GetActiveTransport(), &pattern->GetTransport());

  // When Pattern closes, the song is current again and its transport is active again.
  EXPECT_TRUE(pattern->RequestClose(1));
  DropQueued();
  EXPECT_EQ(song->GetChild(), nullptr);
  EXPECT_EQ(firmware_.GetCurrentModeController(), song);
  EXPECT_EQ(GetActiveTransport(), &song->GetTransport());
}

TEST_F(SongModeLinks, SongOverASavedPatternStartsItsEntryOnThatPattern) {
  // With no song open, Pattern mode shows Alpha, the first of the saved patterns.
  ASSERT_TRUE(firmware_.ChangeMode(kModePattern, false));
  auto* pattern = dynamic_cast<APatternModeController*>(firmware_.GetCurrentModeController());
  ASSERT_NE(pattern, nullptr);
  ASSERT_NE(pattern->GetCurrentPattern(), nullptr);
  const AHardwareFile shown = pattern->GetCurrentPattern()->GetFile();
  ASSERT_EQ(shown, PatternFile("Alpha"));

  // Over a saved pattern, the quick Song button opens a child Song whose one entry holds that
  // pattern, already loaded.
  Post(kEventSongButton, AFirmwareEventFlags::kQuick);
  auto* song = dynamic_cast<ASongModeController*>(pattern->GetChild());
  ASSERT_NE(song, nullptr) << TopQuestion();
  EXPECT_EQ(firmware_.GetCurrentModeController(), song);
  ASSERT_NE(song->GetSong(), nullptr);
  // Borrowed only so Entries() can read the child. It is cleared again because the pattern mode
  // owns the child and the fixture must not delete it.
  song_ = song;  // for Entries()
  EXPECT_EQ(Entries(), (Rows{"Alphax1", "x1"}));
  EXPECT_TRUE(song->GetSong()->GetEntryAtIndex(0)->loaded) << "the entry holds the pattern itself";
  song_ = nullptr;
}

}  // namespace

// The document flows of the editing modes with a small text document in real packs (a temporary HOME):
// the questions they ask (texts checked exactly), what is on disk after each answer, and a quit that
// arrives while a question is up.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "modes/sequencing/AEditableObjectController.h"
#include "modes/sequencing/AEditableObjectTraits.h"
#include "storage/AtomicFile.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"
#include "tests/modes/ModeTestSupport.h"

// The song and pattern instances build whole.
template class AEditableObjectController<ASong>;
// Explicit instantiation compiles every member of the template for these types, so a member that
// does not build for songs or patterns fails here even though no test below calls it.
template class AEditableObjectController<APattern>;

namespace {

using ModeTesting::BlankPage;

namespace fs = std::filesystem;

// A document of one line of text, kept in the patterns folder so that the save page lists its kind.
struct Note {
  // Save writes to this file's full path, and the flows compare it against UserFile or FactoryFile
  // to see where the document now lives.
  AHardwareFile file;
  std::string text;
  // Load sets this to false for a file on the factory filesystem, which sends a save of that note
  // to the name prompt instead of writing in place.
  bool writable = true;
  // The tests set this by hand after editing, because Load clears it; NeedsSave reads nothing
  // else.
  bool dirty = false;
};

}  // namespace

// The controller template reads these static members for Note; the texts below are what the tests
// compare exactly, such as kSavedText against the timed messages after a save.
template <>
struct AEditableObjectTraits<Note> {
  static constexpr const char* kObjectClass = "Note";
  // This name appears in the exception a default hook throws, as the last test checks: "needs a
  // controller of class NoteController".
  static constexpr const char* kControllerClass = "NoteController";
  // Shown when a flow is started with an empty prompt, as the name-exists test does.
  static constexpr const char* kNamePromptTitle = "Name your note";
  static constexpr const char* kSavedText = "Note saved successfully.";
  static constexpr const char* kNotSavedText = "Note could not be saved.";
  static constexpr const char* kLoadAnotherText = kLoadAnotherItemText;

  // The new note has empty text, is writable and is not dirty, from the struct's defaults.
  static Note* New(const AHardwareFile& file) { return new Note{file, ""}; }
  // A missing file returns false before the note is touched, so a failed load leaves the note's
  // text, file and flags as they were.
  static bool Load(Note& note, const AHardwareFile& file) {
    if (!file.Exists()) return false;
    note.text = TestSupport::ReadFile(file.GetReadablePath());
    note.file = file;
    const AHardwareFileManager* files = AHardwareFileManager::Instance();
    // Only the factory filesystem counts as read-only; any other filesystem is writable.
    note.writable = !(file.GetFilesystem() == files->GetFactoryFilesystem());
    note.dirty = false;
    return true;
  }
  // The dirty flag is cleared only after the write succeeds, so a refused or failed write leaves
  // the note dirty, which the failure tests expect.
  static bool Save(Note& note) {
    if (!note.writable) return false;
    if (!SaveFileAtomically(note.file.GetFullPath(), note.text)) return false;
    note.dirty = false;
    return true;
  }
  static AHardwareFile GetFile(const Note& note) { return note.file; }
  // The extension is forced on every new file, so a chosen name such as "Fresh" lands on disk as
  // Fresh.qdpt and shows in UserPatterns.
  static void SetFile(Note& note, const AHardwareFile& file) {
    note.file = file;
    note.file.SetExtension("qdpt");
  }
  static bool IsWritable(const Note& note) { return note.writable; }
  // Changing the flag marks the note dirty; setting the value it already has leaves the dirty flag
  // as it was.
  static void SetWritable(Note& note, bool writable) {
    if (note.writable != writable) note.dirty = true;
    note.writable = writable;
  }
  static bool NeedsSave(const Note& note) { return note.dirty; }
};

namespace {

// The fixture owns the journal, so it outlives the controller; the controller's destructor can
// still write to it, and alive tells the fixture whether the controller is still there to delete.
struct FlowJournal {
  std::vector<std::string> entries;
  bool alive = false;
  // A linear search over every entry; order does not matter here, unlike the exact vector
  // comparisons the tests make.
  bool Has(const std::string& entry) const {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
};

// The mode's own handling, which the flows do not use.
class StubController : public ModeTesting::QuietMode<AEditableObjectController<Note>> {
 public:
  StubController() : QuietMode(kModeSong, nullptr) {}
  // This text is embedded in kExitQuestion, so changing it changes what the exit and quit tests
  // expect.
  std::string GetSavePromptText() const override { return "Do you want to save your note?"; }
};

class NoteController : public StubController {
 public:
  // Paired with the destructor, which clears alive; Reset and the fixture's destructor read the
  // flag to learn whether the mode has left.
  explicit NoteController(FlowJournal& journal) : journal_(journal) { journal_.alive = true; }
  // As a mode's transport does, the controller holds on to the document it shows until it goes:
  // its last look reads the document, which must still be there.
  ~NoteController() override {
    // The entry is written only if shown_ is still set, that is, if neither the removed nor the
    // releasing hook has cleared it, so it records that the document outlived the controller.
    journal_.alive = false;
    if (shown_ != nullptr) journal_.entries.push_back("gone showing " + shown_->text);
  }

  // The controller owns the blank page on the stack of screens, so GetTopOwner returns it once
  // every dialog has closed.
  void Open() { AFirmware::Instance().PushScreen(&page_, this); }

  // The document is recorded by its base name, so "changed Beat_copy" appears after a copy is
  // named.
  void CurrentObjectChanged(Note* note) override {
    journal_.entries.push_back("changed " + Name(note));
    shown_ = note;
  }
  // Clears shown_ only when the removed document is the one shown; removing any other document
  // leaves it.
  void CurrentObjectRemoved(Note* note) override {
    journal_.entries.push_back("removed " + Name(note));
    if (note == shown_) shown_ = nullptr;
  }
  // Writes nothing to the journal, so a release does not show in the tests' entry lists, but it
  // keeps the destructor from reading a note that has already been released.
  void CurrentObjectReleasing(Note* note) override {
    if (note == shown_) shown_ = nullptr;
  }
  void RefreshObjectPaths(Note* note) override { journal_.entries.push_back("refresh " + Name(note)); }
  // The controller's page is removed before the base Leave runs.
  void Leave() override {
    journal_.entries.push_back("leave");
    AFirmware::Instance().RemoveScreen(&page_);
    StubController::Leave();
  }

 private:
  // A null note is printed as "(none)" so that a hook called without a document still leaves a
  // readable entry.
  static std::string Name(const Note* note) { return note != nullptr ? note->file.GetBaseName() : "(none)"; }
  FlowJournal& journal_;
  BlankPage page_;
  // Not owned: it points at the controller's current document and is cleared by the removed and
  // releasing hooks.
  const Note* shown_ = nullptr;
};

// How a write is made to fail: a folder that may not be written, or a disk that is full (a file-size
// limit: writing past it fails as on a full disk).
enum class Blocker { kReadOnlyFolder, kFullDisk };

// Scoped: the block holds from construction until destruction, so a test confines it to the single
// step that must fail.
class WriteBlock {
 public:
  WriteBlock(Blocker kind, const fs::path& folder) : kind_(kind), folder_(folder) {
    if (kind_ == Blocker::kReadOnlyFolder) {
      // Read and execute only: the folder's files can still be read and listed, but no file in it
      // can be created, renamed or removed.
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    } else {
      // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
      // process.
      oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &old_);
      rlimit limit = old_;
      // 16 bytes: the 10-byte "old" contents used below fit under this limit, while kLongText's
      // 2000 bytes do not.
      limit.rlim_cur = 16;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
  }
  // The folder gets back owner_all rather than whatever permissions it had before.
  ~WriteBlock() {
    if (kind_ == Blocker::kReadOnlyFolder) {
      fs::permissions(folder_, fs::perms::owner_all);
    } else {
      setrlimit(RLIMIT_FSIZE, &old_);
      std::signal(SIGXFSZ, oldHandler_);
    }
  }
  // Root writes into any folder.
  static bool Works(Blocker kind) { return kind == Blocker::kFullDisk || geteuid() != 0; }

 private:
  Blocker kind_;
  fs::path folder_;
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Gives each pass of a loop over both blockers a name in the failure trace.
const char* BlockerName(Blocker kind) { return kind == Blocker::kFullDisk ? "full disk" : "read-only folder"; }

// A body far longer than the file-size limit.
const std::string kLongText(2000, 'x');

class EditableObjectFlows : public ModeTesting::FirmwareOnTestThread<StorageTesting::StorageTest> {
 protected:
  // Both packs get a patterns folder so test files can be written into them, and the controller is
  // opened here so that every test starts with it as the top owner.
  EditableObjectFlows() {
    StartManager().SetUserPath(UserRoot().string());
    // Counts calls instead of quitting, so a test can check that a quit happens exactly once and
    // only after the answer.
    firmware_.Links().quitApplication = [this] { ++quits_; };
    fs::create_directories(UserRoot() / "patterns");
    fs::create_directories(FactoryRoot() / "patterns");
    controller_ = new NoteController(journal_);
    controller_->Open();
  }
  ~EditableObjectFlows() override {
    CloseEverything(OpenModes::kPop);
    // If a flow made the mode leave, the controller is already destroyed and alive is false, so it
    // must not be deleted a second time.
    if (journal_.alive) delete controller_;
  }

  // The default data folder: the quit handshake's state save reads the settings, which name it.
  fs::path UserRoot() const { return DefaultUserRoot(); }
  // The path on disk, as opposed to UserFile, which names the same note inside the pack with
  // backslashes.
  fs::path UserPattern(const std::string& name) const { return UserRoot() / "patterns" / (name + ".qdpt"); }
  AHardwareFile UserFile(const std::string& name) const {
    return AHardwareFile("patterns\\" + name + ".qdpt", AHardwareFileManager::Instance()->GetUserFilesystem());
  }
  AHardwareFile FactoryFile(const std::string& name) const {
    return AHardwareFile("patterns\\" + name + ".qdpt", AHardwareFileManager::Instance()->GetFactoryFilesystem());
  }
  // A note on disk, loaded as the current document and then edited.
  Note* OpenEdited(const AHardwareFile& file, const std::string& onDisk, const std::string& edited) {
    TestSupport::WriteFile(file.GetReadablePath(), onDisk);
    // Clearing the current document first keeps the load from asking whether to save a previous
    // edited note.
    controller_->SetCurrentObject(nullptr);
    EXPECT_TRUE(controller_->LoadObjectFromFile(file));
    Note* note = controller_->GetCurrentObject();
    // Load clears dirty, so the edit is marked dirty by hand, as an editor would.
    note->text = edited;
    note->dirty = true;
    // Entries from the load itself are dropped, so each test sees only what its own flow recorded.
    journal_.entries.clear();
    return note;
  }

  // The search is recursive, so a leftover temporary file in any subfolder would also appear in
  // the list.
  std::vector<std::string> UserPatterns() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(UserRoot() / "patterns"))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), UserRoot() / "patterns").string());
    // Sorted so the list can be compared with a fixed vector regardless of directory order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A fresh controller when the last one left, over an empty user pack.
  void Reset() {
    // Runs queued events first, so a leave that is still pending completes and alive is up to date
    // before it is read.
    RunQueued();
    if (!journal_.alive) {
      controller_ = new NoteController(journal_);
      controller_->Open();
    }
    controller_->SetCurrentObject(nullptr);
    // Deleting and recreating the folder empties the user pack; only a patterns folder that the
    // fixture itself builds is removed.
    fs::remove_all(UserRoot() / "patterns");
    fs::create_directories(UserRoot() / "patterns");
    journal_.entries.clear();
    quits_ = 0;
  }

  int quits_ = 0;
  FlowJournal journal_;
  NoteController* controller_ = nullptr;
};

// The question's text followed by its button labels, each after a '|'; the middle part is the
// controller's GetSavePromptText.
const std::string kExitQuestion = "\nExiting...\n\n\n\nDo you want to save your note?|No|Yes";
const std::string kLoadAnotherQuestion =
    "\nLoading another item...\n\n\n\nDo you want to save your changes before loading the new item?|No|Yes";
using ModeTesting::kNameExistsAlert;

// A writable note is saved without a name prompt; the same object stays current and one timed
// message appears.
TEST_F(EditableObjectFlows, SaveWritesAWritableDocumentInPlaceAndKeepsItCurrent) {
  Note* note = OpenEdited(UserFile("Beat"), "old", "new");
  EXPECT_TRUE(controller_->SaveObject(nullptr, &NoteController::OnSaveName, "Enter a name for the new note."));
  // Lets the queued message and hooks run before the checks.
  RunQueued();
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "new");
  EXPECT_EQ(ModeTesting::TimedMessages(), std::vector<std::string>{"Note saved successfully."});
  EXPECT_EQ(controller_->GetCurrentObject(), note);
  EXPECT_FALSE(note->dirty);
  EXPECT_EQ(journal_.entries, std::vector<std::string>{"changed Beat"});
  EXPECT_EQ(firmware_.GetTopOwner(), controller_);
}

TEST_F(EditableObjectFlows, AReadOnlyDocumentIsSavedAsACopyAndACancelledCopyLeavesNothingBehind) {
  Note* factory = OpenEdited(FactoryFile("Beat"), "factory", "edited");
  controller_->SaveObject(nullptr, &NoteController::OnSaveName, "Enter a name for the new note.");
  ASSERT_EQ(SavePrompt(), "Enter a name for the new note.");
  // The proposed name is the base name with "_copy" added.
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "Beat_copy");
  SaveAs("Beat_copy");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat_copy")), "edited");
  EXPECT_EQ(TestSupport::ReadFile(FactoryRoot() / "patterns/Beat.qdpt"), "factory");
  ASSERT_NE(controller_->GetCurrentObject(), nullptr);
  EXPECT_EQ(controller_->GetCurrentObject()->file, UserFile("Beat_copy"));
  EXPECT_EQ(journal_.entries, (std::vector<std::string>{"changed Beat_copy", "refresh Beat_copy"}));

  // The factory note again: its copy's name is taken now, so the next is "_copy2"; cancel drops it.
  factory = OpenEdited(FactoryFile("Beat"), "factory", "edited again");
  controller_->SaveObject(nullptr, &NoteController::OnSaveName, "Enter a name for the new note.");
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "Beat_copy2");
  // A cancelled copy leaves the factory note current, with its edit and dirty flag intact.
  CancelSavePage();
  EXPECT_EQ(UserPatterns(), std::vector<std::string>{"Beat_copy.qdpt"});
  EXPECT_EQ(controller_->GetCurrentObject(), factory);
  EXPECT_EQ(factory->text, "edited again");
  EXPECT_TRUE(factory->dirty);
  EXPECT_EQ(firmware_.GetTopOwner(), controller_);
}

TEST_F(EditableObjectFlows, ANameThatExistsIsRefusedWithTheAlertAndThenAskedForAgain) {
  TestSupport::WriteFile(UserPattern("Taken"), "keep me");
  OpenEdited(FactoryFile("Beat"), "factory", "edited");
  controller_->SaveObject(nullptr, &NoteController::OnSaveName, "");
  ASSERT_EQ(SavePrompt(), "Name your note");  // an empty prompt falls back to the title
  SaveAs("Taken");
  EXPECT_EQ(QuestionText(), kNameExistsAlert);
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Taken")), "keep me");
  // Yes dismisses the alert and reopens the name page with a new prompt.
  Yes();
  EXPECT_EQ(SavePrompt(), "Choose a new name.");
  SaveAs("Free");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Free")), "edited");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Taken")), "keep me");
  EXPECT_EQ(controller_->GetCurrentObject()->file, UserFile("Free"));
}

// The name field lets few of these through; the flows refuse them whatever typed them.
TEST_F(EditableObjectFlows, NamesThatCannotNameAFileAskAgainAndWriteNothing) {
  const AFilesystem user = AHardwareFileManager::Instance()->GetUserFilesystem();
  // The list covers an empty name, dot names, both path separators, a climb out of the folder, and
  // control characters.
  const std::vector<std::string> names = {"", ".", "..", "a/b", "a\\b", "..\\..\\x", "a\x01z", "tab\tname"};
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    Note* note = OpenEdited(FactoryFile("Beat"), "factory", "edited");
    // The callback is called directly, bypassing the name field, with a copy as the save flow
    // would make one.
    NoteController::OnSaveName(name, "USER", user, controller_, controller_->CopyObject(note));
    EXPECT_EQ(SavePrompt(), "Choose a new name.");
    CancelSavePage();
    NoteController::OnRenameName(name, "USER", user, controller_, note);
    EXPECT_EQ(SavePrompt(), "Choose a new name.");
    CancelSavePage();
    // After both refusals no file exists in the user pack.
    EXPECT_TRUE(UserPatterns().empty());
    EXPECT_EQ(firmware_.GetTopOwner(), controller_);
  }
  // A group is a folder name too.
  Note* note = OpenEdited(FactoryFile("Beat"), "factory", "edited");
  // The group is refused as a folder name even when the name itself is valid.
  NoteController::OnSaveName("Fine", "..", user, controller_, controller_->CopyObject(note));
  EXPECT_EQ(SavePrompt(), "Choose a new name.");
  CancelSavePage();
  EXPECT_TRUE(UserPatterns().empty());
}

TEST_F(EditableObjectFlows, RenameOntoAnExistingNameAsksAgainAndWritesNothing) {
  TestSupport::WriteFile(UserPattern("Other"), "other");
  Note* note = OpenEdited(UserFile("Beat"), "old", "renamed");
  controller_->PromptObjectName(note, &NoteController::OnRenameName, "Enter a new name for the note.");
  SaveAs("Other");
  // Rename has its own refusal text, different from the save flow's "Choose a new name."
  EXPECT_EQ(SavePrompt(), "Choose another name. An item with that name exists.");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Other")), "other");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "old");
  EXPECT_EQ(note->file, UserFile("Beat"));

  SaveAs("Fresh");
  // Beat.qdpt is gone after the rename, so the file moved instead of being copied.
  EXPECT_EQ(UserPatterns(), (std::vector<std::string>{"Fresh.qdpt", "Other.qdpt"}));
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Fresh")), "renamed");
  EXPECT_EQ(controller_->GetCurrentObject(), note);
  EXPECT_EQ(journal_.entries, (std::vector<std::string>{"changed Fresh", "refresh Fresh"}));
}

TEST_F(EditableObjectFlows, ARenameWhoseWriteFailsKeepsTheOldFile) {
  for (const Blocker kind : {Blocker::kReadOnlyFolder, Blocker::kFullDisk}) {
    SCOPED_TRACE(BlockerName(kind));
    if (!WriteBlock::Works(kind)) continue;
    // 2000 bytes against a 16-byte limit makes the full-disk write fail.
    Note* note = OpenEdited(UserFile("Beat"), "old", kLongText);
    controller_->PromptObjectName(note, &NoteController::OnRenameName, "Enter a new name for the note.");
    {
      // The inner scope lifts the block before the checks read the folder.
      const WriteBlock block(kind, UserRoot() / "patterns");
      SaveAs("Fresh");
    }
    EXPECT_EQ(UserPatterns(), std::vector<std::string>{"Beat.qdpt"});
    EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "old");
    EXPECT_EQ(note->file, UserFile("Beat"));
    EXPECT_TRUE(note->dirty);
    EXPECT_EQ(ModeTesting::TimedMessages().back(), "Note could not be saved.");
  }
}

TEST_F(EditableObjectFlows, ASaveOntoAnUnwritableOrFullDiskKeepsTheOldFileByteForByte) {
  for (const Blocker kind : {Blocker::kReadOnlyFolder, Blocker::kFullDisk}) {
    SCOPED_TRACE(BlockerName(kind));
    if (!WriteBlock::Works(kind)) continue;
    // Built with an explicit length of 10 so the embedded NUL stays in the string; the check
    // compares byte for byte.
    const std::string old = std::string("old\0bytes\n", 10);
    Note* note = OpenEdited(UserFile("Beat"), old, kLongText);
    {
      const WriteBlock block(kind, UserRoot() / "patterns");
      controller_->SaveObject(nullptr, &NoteController::OnSaveName, "Enter a name for the new note.");
    }
    // Runs after the block is lifted, so the timed message is shown without the limit in force.
    RunQueued();
    EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), old);
    EXPECT_EQ(UserPatterns(), std::vector<std::string>{"Beat.qdpt"});  // no temporary left behind
    EXPECT_EQ(ModeTesting::TimedMessages().back(), "Note could not be saved.");
    EXPECT_EQ(controller_->GetCurrentObject(), note);
    EXPECT_TRUE(note->dirty);
  }
}

TEST_F(EditableObjectFlows, DeleteAsksForAWritableDocumentAndRefusesAReadOnlyOne) {
  OpenEdited(FactoryFile("Beat"), "factory", "factory");
  EXPECT_TRUE(controller_->PromptDeleteObject());
  // A read-only note gets an alert with a single OK button; Yes presses it, and the factory file
  // stays.
  EXPECT_EQ(QuestionText(), "This item cannot be deleted.||OK");
  Yes();
  EXPECT_TRUE(fs::exists(FactoryRoot() / "patterns/Beat.qdpt"));

  Note* note = OpenEdited(UserFile("Mine"), "mine", "mine");
  EXPECT_TRUE(controller_->PromptDeleteObject());
  EXPECT_EQ(QuestionText(), "Are you sure you want to delete Mine?|No|Yes");
  No();
  EXPECT_EQ(controller_->GetCurrentObject(), note);
  EXPECT_TRUE(fs::exists(UserPattern("Mine")));
  // The second prompt is answered Yes: the file goes, nothing is current, and only the removed
  // hook fires.
  controller_->PromptDeleteObject();
  Yes();
  EXPECT_FALSE(fs::exists(UserPattern("Mine")));
  EXPECT_EQ(controller_->GetCurrentObject(), nullptr);
  EXPECT_EQ(journal_.entries, std::vector<std::string>{"removed Mine"});
}

// readOnly chooses the factory note; leaves is whether the controller should be gone afterwards;
// saved is the base name whose file should hold "unsaved work", and empty means nothing was
// written.
struct FlowCase {
  const char* name;
  bool readOnly;
  std::function<void()> answer;
  bool leaves;
  std::vector<std::string> userFiles;  // afterwards
  std::string saved;                   // what the written file holds, when one was written
};

TEST_F(EditableObjectFlows, EachAnswerOfTheExitQuestion) {
  const std::vector<FlowCase> cases = {
      {"No discards and leaves", false, [this] { No(); }, true, {"Beat.qdpt", "Taken.qdpt"}, ""},
      {"Yes saves in place and leaves", false, [this] { Yes(); }, true, {"Beat.qdpt", "Taken.qdpt"}, "Beat"},
      {"Yes on read-only leaves once named", true,
       [this] {
         Yes();
         EXPECT_EQ(SavePrompt(), "Enter a name for the new item:");
         SaveAs("Named");
       },
       true, {"Named.qdpt", "Taken.qdpt"}, "Named"},
      {"Yes on read-only, then cancel, stays", true,
       [this] {
         Yes();
         CancelSavePage();
       },
       false, {"Taken.qdpt"}, ""},
      {"Yes on read-only with a taken name stays", true,
       [this] {
         Yes();
         SaveAs("Taken");
         EXPECT_EQ(QuestionText(), kNameExistsAlert);
       },
       false, {"Taken.qdpt"}, ""},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty user pack and, if the last case made the mode leave, a new
    // controller.
    Reset();
    // Taken exists so that naming a copy "Taken" is refused.
    TestSupport::WriteFile(UserPattern("Taken"), "taken");
    Note* note = OpenEdited(c.readOnly ? FactoryFile("Beat") : UserFile("Beat"), "old", "unsaved work");
    // Returns false: the question is shown instead of the mode closing.
    EXPECT_FALSE(controller_->RequestClose(0));
    EXPECT_EQ(QuestionText(), kExitQuestion);
    EXPECT_EQ(controller_->GetCurrentObject(), nullptr);  // the question has the document
    c.answer();
    RunQueued();
    EXPECT_EQ(journal_.alive, !c.leaves);
    // The mode went while the document it showed was still there.
    if (c.leaves) {
      EXPECT_TRUE(journal_.Has("gone showing unsaved work"));
    }
    EXPECT_EQ(UserPatterns(), c.userFiles);
    EXPECT_EQ(TestSupport::ReadFile(UserPattern("Taken")), "taken");
    if (!c.saved.empty()) {
      EXPECT_EQ(TestSupport::ReadFile(UserPattern(c.saved)), "unsaved work");
    } else if (!c.readOnly) {
      EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "old");
    }
    if (!c.leaves) {
      ASSERT_NE(controller_->GetCurrentObject(), nullptr);
      EXPECT_EQ(controller_->GetCurrentObject(), note);
      EXPECT_EQ(note->text, "unsaved work");
      EXPECT_TRUE(note->dirty);
      // The name screen or alert may still be up; once it is gone the mode is the controller's again.
      while (Question() != nullptr || SavePage() != nullptr) {
        if (SavePage() != nullptr) {
          CancelSavePage();
        } else {
          Yes();
        }
      }
      EXPECT_EQ(firmware_.GetTopOwner(), controller_);
    }
  }
}

TEST_F(EditableObjectFlows, AQuitWithAnUnsavedDocumentAsksFirstAndQuitsOnlyAfterTheAnswer) {
  OpenEdited(UserFile("Beat"), "old", "unsaved work");
  // The quit is held by the exit question; quitApplication is not called until the answer.
  firmware_.RequestShutdown(0);
  EXPECT_EQ(QuestionText(), kExitQuestion);
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(firmware_.IsShutdownPending());
  Yes();
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(journal_.alive);
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "unsaved work");

  // A failed save keeps the mode and drops the quit.
  Reset();
  Note* note = OpenEdited(UserFile("Beat"), "old", kLongText);
  firmware_.RequestShutdown(0);
  {
    // The folder argument is used only by the read-only blocker; the size limit applies to the
    // whole process.
    const WriteBlock block(Blocker::kFullDisk, UserRoot());
    Yes();
  }
  RunQueued();
  EXPECT_EQ(quits_, 0);
  // A failed save cancels the pending shutdown rather than leaving it waiting.
  EXPECT_FALSE(firmware_.IsShutdownPending());
  EXPECT_TRUE(journal_.alive);
  EXPECT_EQ(controller_->GetCurrentObject(), note);
  EXPECT_EQ(ModeTesting::TimedMessages().back(), "Note could not be saved.");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "old");

  // Cancelling the name screen of a read-only document drops the quit as well.
  Reset();
  OpenEdited(FactoryFile("Beat"), "old", "unsaved work");
  firmware_.RequestShutdown(0);
  Yes();
  CancelSavePage();
  EXPECT_EQ(quits_, 0);
  EXPECT_FALSE(firmware_.IsShutdownPending());
  // A cancel leaves the shutdown neither pending nor held.
  EXPECT_FALSE(firmware_.IsShutdownHeld());
  EXPECT_TRUE(journal_.alive);
}

TEST_F(EditableObjectFlows, LoadingAnotherDocumentSavesTheOldOneWithoutReplacingTheNewOne) {
  // Unchanged: no question.
  TestSupport::WriteFile(UserPattern("Other"), "other");
  // An unchanged note: loading another document asks nothing.
  OpenEdited(UserFile("Beat"), "old", "old")->dirty = false;
  EXPECT_TRUE(controller_->LoadObjectFromFile(UserFile("Other")));
  EXPECT_EQ(Question(), nullptr);

  // Yes on a read-only document: the loaded one stays current, the named copy is written.
  OpenEdited(FactoryFile("Beat"), "factory", "edited");
  EXPECT_TRUE(controller_->LoadObjectFromFile(UserFile("Other")));
  EXPECT_EQ(QuestionText(), kLoadAnotherQuestion);
  ASSERT_NE(controller_->GetCurrentObject(), nullptr);
  // The question is asked after the new document has already become current, so the old one is
  // saved from the question's copy.
  EXPECT_EQ(controller_->GetCurrentObject()->file, UserFile("Other"));
  Yes();
  EXPECT_EQ(SavePrompt(), "Enter a name for the new item:");
  // This test does not call Reset, and nothing has created Taken yet, so this first save with the
  // name succeeds.
  SaveAs("Taken");  // does not exist yet
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Taken")), "edited");
  EXPECT_EQ(controller_->GetCurrentObject()->file, UserFile("Other"));
  EXPECT_EQ(controller_->GetCurrentObject()->text, "other");

  // A name that exists asks again, still for the old document; a cancel asks the question again.
  OpenEdited(FactoryFile("Beat"), "factory", "edited twice");
  controller_->LoadObjectFromFile(UserFile("Other"));
  Yes();
  SaveAs("Taken");
  EXPECT_EQ(QuestionText(), kNameExistsAlert);
  Yes();
  EXPECT_EQ(SavePrompt(), "Choose a new name.");
  CancelSavePage();
  // A cancelled name page brings back the load-another question instead of dropping the old
  // document.
  EXPECT_EQ(QuestionText(), kLoadAnotherQuestion);
  Yes();
  SaveAs("Second");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Second")), "edited twice");
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Taken")), "edited");
  EXPECT_EQ(controller_->GetCurrentObject()->file, UserFile("Other"));

  // Yes on a writable document saves it in place; No leaves the file as it was.
  OpenEdited(UserFile("Beat"), "old", "saved before loading");
  controller_->LoadObjectFromFile(UserFile("Other"));
  Yes();
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "saved before loading");
  OpenEdited(UserFile("Beat"), "old", "thrown away");
  controller_->LoadObjectFromFile(UserFile("Other"));
  // No discards the edit; the file keeps its old contents and the loaded note stays current.
  No();
  EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "old");
  EXPECT_EQ(controller_->GetCurrentObject()->file, UserFile("Other"));
}

// A quit while a flow's dialog is up waits for the dialog; then the controller asks about its document,
// and the file on disk is either as it was or wholly saved.
TEST_F(EditableObjectFlows, AQuitWhileADialogIsUpWaitsForItAndTheDocumentSurvives) {
  // open puts a dialog up over the controller; answer clears it, and may leave a name page that
  // the loop below cancels.
  struct DialogCase {
    const char* name;
    std::function<void()> open;
    std::function<void()> answer;
  };
  const std::vector<DialogCase> cases = {
      {"delete question", [this] { controller_->PromptDeleteObject(); }, [this] { No(); }},
      {"rename page", [this] {
         controller_->PromptObjectName(controller_->GetCurrentObject(), &NoteController::OnRenameName, "");
       },
       [this] { SaveAs("Taken"); }},  // refused: the page comes back; cancelled below
      {"name-exists alert",
       [this] {
         // A copy saved as a new object under a taken name raises the name-exists alert, which is
         // the dialog this case leaves up.
         controller_->PromptObjectName(controller_->CopyObject(controller_->GetCurrentObject()),
                                       &NoteController::OnNewObjectName, "");
         SaveAs("Taken");
       },
       [this] { Yes(); }},
      {"timed message", [this] { ShowTimedMessage("Saving...", 1); }, [this] { RunQueued(); }},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    TestSupport::WriteFile(UserPattern("Taken"), "taken");
    OpenEdited(UserFile("Beat"), "old", "unsaved work");
    c.open();
    // The dialog owns the top screen, which is the precondition for holding the quit.
    ASSERT_NE(firmware_.GetTopOwner(), controller_);
    firmware_.RequestShutdown(0);
    EXPECT_TRUE(firmware_.IsShutdownHeld());
    EXPECT_EQ(quits_, 0);
    EXPECT_TRUE(journal_.alive);
    c.answer();
    // Whatever page the answer left up is cancelled (a cancel drops the quit: asked again below).
    while (SavePage() != nullptr) CancelSavePage();
    // If a cancel dropped the quit and no question is up, the quit is asked for again so the exit
    // question appears.
    if (!firmware_.IsShutdownPending() && Question() == nullptr) firmware_.RequestShutdown(0);
    EXPECT_EQ(QuestionText(), kExitQuestion);
    EXPECT_EQ(quits_, 0);
    // Nothing has been written while the dialog and the question were up.
    EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "old");
    Yes();
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(TestSupport::ReadFile(UserPattern("Beat")), "unsaved work");
    EXPECT_EQ(TestSupport::ReadFile(UserPattern("Taken")), "taken");
  }
}

TEST_F(EditableObjectFlows, AHookLeftToTheDefaultIsAContractBreach) {
  // A bare stub with none of NoteController's hooks, separate from the fixture's controller.
  StubController bare;  // it forgot its hooks
  Note note{UserFile("Beat"), ""};
  try {
    bare.CurrentObjectChanged(&note);
    FAIL() << "no exception";
  } catch (const AImplementationException& e) {
    // The message names the template, the hook's signature, and the trait's kControllerClass.
    EXPECT_NE(std::string(e.what()).find("AEditableObjectController<Note>::CurrentObjectChanged(Note*) needs a "
                                         "controller of class NoteController."),
              std::string::npos)
        << e.what();
  }
}

}  // namespace

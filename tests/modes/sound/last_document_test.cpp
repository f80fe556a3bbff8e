// The document each mode remembers across a restart, after it was saved under a new name: the
// document the mode starts on and the new document, each saved under a name, a copy, a rename; and
// after the quit's question about unsaved work was answered, with a save under a name, a save in
// place or "No". Every step ends in a quit and a start of the firmware as the program does them (the
// settings written, read back, the mode opened on what they name), on the build's factory content
// and a private HOME.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "documents/ADrumkit.h"
#include "documents/AEffectPreset.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "firmware/AModeTable.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASongModeController.h"
#include "modes/sound/AEffectsModeController.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/ASoundModes.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFileManager.h"
#include "support/TestSupport.h"
#include "tests/modes/sequencing/FactoryFirmwareTest.h"

namespace {

namespace fs = std::filesystem;

// A kind of document and the mode that remembers it.
struct Kind {
  const char* name;
  int modeId;
  std::uint32_t button;  // the mode button; an effect bus's button names the bus
  const char* bus;       // the effect bus, or null
  const char* folder;    // the folder of the user's documents of the kind
  const char* extension;
  // The new document left unsaved at the quit ("No") is what the next start opens again; otherwise
  // the first document of the mode's list is (which one that is depends on the order of the packs,
  // listed by their folders' paths: the test's home and the build folder).
  bool reopensNew;
};

std::ostream& operator<<(std::ostream& out, const Kind& kind) { return out << kind.name; }

const Kind kKinds[] = {
    {"song", kModeSong, kEventSongButton, nullptr, "songs", "qdsn", true},
    {"pattern", kModePattern, kEventPatternButton, nullptr, "patterns", "qdpt", false},
    {"kit", kModeKit, kEventKitButton, nullptr, "drumkits", "qddk", false},
    {"instrument", kModeInstrument, kEventInstrumentButton, nullptr, "instruments", "qddk", false},
    {"delay preset", kModeDelayBus, kEventEffectBusButton, "delay", "effects\\delay", "qdep", true},
    {"freak preset", kModeFreakBus, kEventEffectBusButton, "freak", "effects\\freak", "qdep", true},
};

// The file of the document the mode's flows stand on, whatever the kind.
template <typename Controller>
bool ReadFileOf(AModeController* mode, AHardwareFile& file) {
  auto* controller = dynamic_cast<Controller*>(mode);
  if (controller == nullptr || controller->GetCurrentObject() == nullptr) return false;
  file = controller->GetCurrentObject()->GetFile();
  return true;
}

class LastDocument : public SequencingTesting::FactoryFirmwareTest,
                     public ::testing::WithParamInterface<Kind> {
 protected:
  ~LastDocument() override {
    StopFirmware();
    for (int mode : {kModeKit, kModeInstrument, kModeSample, kModeDelayBus, kModeReverbBus, kModeFreakBus,
                     kModeCompEqBus, kModeVolume, kModeSystem})
      AModeTable::RegisterFactory(mode, nullptr);
  }

  const Kind& Of() const { return GetParam(); }

  // A start as the program's: the start mode the settings name, then the kind's mode (an effect bus
  // over it).
  void Start() {
    firmware_ = std::make_unique<AFirmware>();
    // Once the firmware exists: the effects modes give it their links.
    Modes::RegisterSoundModes();
    ConnectEngineFacade(firmware_->Links());
    quits_ = 0;
    firmware_->Links().quitApplication = [this] { ++quits_; };
    ASSERT_TRUE(firmware_->Init()) << firmware_->GetStartUpFailure();
    firmware_->EnterStartMode();
    ASSERT_TRUE(WaitOnFirmwareThread([this] { return firmware_->GetCurrentModeController() != nullptr; }));
    ASSERT_TRUE(Idle());
    if (firmware_->GetCurrentModeId() != Of().modeId) {
      AFirmwareEvent press{Of().button, 0, 0};
      if (Of().bus != nullptr) {
        press.param = AFirmwareEvent::TextParam(Of().bus);
        press.flags = AFirmwareEventFlags::kQuick;
      }
      firmware_->PostEvent(press);
    }
    ASSERT_TRUE(WaitOnFirmwareThread([this] { return firmware_->GetCurrentModeId() == Of().modeId; }))
        << Of().name << " mode did not open";
    ASSERT_TRUE(Idle());
  }

  // Nothing queued, and the mode's own page on top (no wait screen, no question).
  bool Idle() {
    return WaitOnFirmwareThread([this] {
      AModeController* mode = firmware_->GetCurrentModeController();
      return mode != nullptr && firmware_->GetQueuedEventCount() == 0 && firmware_->GetTopOwner() == mode;
    });
  }

  // The mode's document now (read on the firmware thread).
  AHardwareFile Shown() {
    return OnFirmwareThread([this] {
             AModeController* mode = firmware_->GetCurrentModeController();
             AHardwareFile file;
             if (!ReadFileOf<ASongModeController>(mode, file) &&
                 !ReadFileOf<APatternModeController>(mode, file) &&
                 !ReadFileOf<AKitModeController>(mode, file))
               ReadFileOf<AEffectsModeController>(mode, file);
             return file;
           })
        .value_or(AHardwareFile());
  }

  // The first document of the mode's list (a pattern, kit or instrument).
  AHardwareFile FirstListed() const {
    AHardwareFileManager* files = AHardwareFileManager::Instance();
    const std::unique_ptr<AFileListView> list = Of().modeId == kModePattern ? files->GetPatternList()
                                                : Of().modeId == kModeKit   ? files->GetKitList()
                                                                            : files->GetInstrumentList();
    list->SetIndex(0);
    return list->GetCurrentFile();
  }

  // The user's document of that name.
  AHardwareFile User(const std::string& name) const {
    return AHardwareFile(std::string(Of().folder) + "\\" + name + "." + Of().extension,
                         AHardwareFileManager::Instance()->GetUserFilesystem());
  }

  static AFirmwareEvent Event(std::uint32_t type, std::int32_t param = 0) {
    return AFirmwareEvent{type, 0, AFirmwareEvent::ParamFromInt(param)};
  }

  // The name page on top answered with the name on the user's pack.
  void Name(const std::string& name) {
    ASSERT_TRUE(WaitOnFirmwareThread([this, name] {
      auto* page = dynamic_cast<ACategorizedSaveScreen*>(firmware_->GetTopScreen());
      if (page == nullptr) return false;
      page->GetNameField().SetText(name);
      return true;
    })) << "no name page";
    Post(kEventSoftKey, 0);  // "User"
  }

  // The event, then the name page it opens answered with the name on the user's pack.
  void SaveUnder(const AFirmwareEvent& event, const std::string& name) {
    firmware_->PostEvent(event);
    ASSERT_NO_FATAL_FAILURE(Name(name));
    ASSERT_TRUE(WaitOnFirmwareThread([this] { return firmware_->GetCurrentModeId() == Of().modeId; }));
    ASSERT_TRUE(Idle());
    const AHardwareFile saved = User(name);
    ASSERT_TRUE(fs::exists(saved.GetFullPath())) << saved.GetPath();
    ASSERT_EQ(Shown(), saved) << "the mode goes on with the document saved";
  }

  // The new document. A bus's "New" is its soft key; the event would reach the pattern under the bus.
  void New() {
    firmware_->PostEvent(Of().bus != nullptr ? Event(kEventSoftKey, 2) : Event(kEventNew));
    ASSERT_TRUE(Idle());
  }

  // The mode's document marked changed, as an edit leaves it: the quit asks about it.
  void Edit() {
    ASSERT_TRUE(OnFirmwareThread([this] {
                  AModeController* mode = firmware_->GetCurrentModeController();
                  if (auto* song = dynamic_cast<ASongModeController*>(mode)) {
                    if (song->GetSong() == nullptr) return false;
                    song->GetSong()->SetDirty();
                  } else if (auto* pattern = dynamic_cast<APatternModeController*>(mode)) {
                    if (pattern->GetCurrentObject() == nullptr) return false;
                    pattern->GetCurrentObject()->SetDirty(true);
                  } else if (auto* kit = dynamic_cast<AKitModeController*>(mode)) {
                    kit->SetDirty(true);
                  } else if (auto* bus = dynamic_cast<AEffectsModeController*>(mode)) {
                    if (bus->GetCurrentObject() == nullptr) return false;
                    bus->GetCurrentObject()->MarkDirty();
                  } else {
                    return false;
                  }
                  return true;
                }).value_or(false));
  }

  // Quits as the program does when its window closes (nothing forced): the mode asks about the
  // unsaved document and gets the answer; a name, when given, answers the name page that "Yes" opens
  // on a document that cannot be written itself. The quit goes on (the restart shuts down).
  void QuitAnswering(unsigned key, const std::string& name = {}) {
    firmware_->RequestShutdown(0);
    ASSERT_TRUE(WaitOnFirmwareThread([this] {
      auto* question = dynamic_cast<AConfirmationScreen*>(firmware_->GetTopScreen());
      return question != nullptr && question->GetMessage().rfind(EditableObjectFlows::kExitPrefix, 0) == 0;
    })) << "no question about the unsaved document";
    Post(kEventSoftKey, static_cast<std::int32_t>(key));
    if (!name.empty()) {
      ASSERT_NO_FATAL_FAILURE(Name(name));
    }
    ASSERT_TRUE(TestSupport::WaitFor([this] { return quits_.load() > 0; })) << "the quit did not go on";
    if (!name.empty()) {
      EXPECT_TRUE(fs::exists(User(name).GetFullPath())) << User(name).GetPath();
    }
  }

  // Quits and starts again: the mode comes back on the document.
  void RestartExpecting(const AHardwareFile& expected) {
    StopFirmware();
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Shown(), expected) << "after the restart";
  }
};

TEST_P(LastDocument, ADocumentSavedUnderANewNameIsTheOneTheModeOpensAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // What the mode starts on (a factory document, or the new song), saved under a name: the user's
  // first document, which the list shows before those that follow.
  ASSERT_NO_FATAL_FAILURE(SaveUnder(Event(kEventSave), "Aaa"));
  ASSERT_NO_FATAL_FAILURE(RestartExpecting(User("Aaa")));

  // The new document, saved under a name (it cannot be written itself).
  ASSERT_NO_FATAL_FAILURE(New());
  ASSERT_NO_FATAL_FAILURE(SaveUnder(Event(kEventSave), "First"));
  ASSERT_NO_FATAL_FAILURE(RestartExpecting(User("First")));

  // A copy of it.
  ASSERT_NO_FATAL_FAILURE(SaveUnder(Event(kEventDuplicate), "Second"));
  ASSERT_NO_FATAL_FAILURE(RestartExpecting(User("Second")));

  // The copy renamed: the old file goes.
  ASSERT_NO_FATAL_FAILURE(SaveUnder(Event(kEventFile), "Third"));
  EXPECT_FALSE(fs::exists(User("Second").GetFullPath()));
  ASSERT_NO_FATAL_FAILURE(RestartExpecting(User("Third")));
}

TEST_P(LastDocument, TheDocumentTheQuitsQuestionEndsOnIsTheOneTheModeOpensAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // What the mode starts on (a factory document, or the new song) changed, and saved under a name in
  // the question.
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(QuitAnswering(AConfirmationScreen::kYesKey, "Aaa"));
  ASSERT_NO_FATAL_FAILURE(RestartExpecting(User("Aaa")));

  // The user's document changed: "Yes" writes it in place, "No" leaves its file as it was. Either
  // way it is the document that was open.
  for (const unsigned key : {AConfirmationScreen::kYesKey, AConfirmationScreen::kNoKey}) {
    SCOPED_TRACE(key == AConfirmationScreen::kYesKey ? "Yes" : "No");
    ASSERT_NO_FATAL_FAILURE(Edit());
    ASSERT_NO_FATAL_FAILURE(QuitAnswering(key));
    ASSERT_NO_FATAL_FAILURE(RestartExpecting(User("Aaa")));
  }

  // The new document changed, and saved under a name in the question.
  ASSERT_NO_FATAL_FAILURE(New());
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(QuitAnswering(AConfirmationScreen::kYesKey, "First"));
  ASSERT_NO_FATAL_FAILURE(RestartExpecting(User("First")));

  // The new document changed, and "No": nothing of it was saved.
  ASSERT_NO_FATAL_FAILURE(New());
  const AHardwareFile fresh = Shown();
  ASSERT_NO_FATAL_FAILURE(Edit());
  ASSERT_NO_FATAL_FAILURE(QuitAnswering(AConfirmationScreen::kNoKey));
  if (Of().reopensNew) {
    ASSERT_NO_FATAL_FAILURE(RestartExpecting(fresh));
  } else {
    StopFirmware();
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Shown(), FirstListed()) << "after the restart";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LastDocument, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (*c != ' ') name += *c;
                           }
                           return name;
                         });

}  // namespace

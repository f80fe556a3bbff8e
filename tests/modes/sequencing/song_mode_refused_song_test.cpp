// Song mode after a song file it could not read: the song that stays goes on being the one the
// transport plays, from wherever it is located. Real packs, an engine on a fake driver whose blocks
// the test runs, the controller driven on the test's thread.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/AMessage.h"
#include "documents/ABeatClock.h"
#include "documents/ADocumentTemplates.h"
#include "documents/ANoteEvent.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "documents/TransportTestSupport.h"
#include "firmware/AFirmware.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "modes/sequencing/ASongModeController.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"
#include "support/MidiTestBackend.h"
#include "support/TestSupport.h"
#include "tests/modes/ModeTestSupport.h"

namespace {

namespace fs = std::filesystem;

class RefusedSong : public ::testing::Test {
 protected:
  RefusedSong() {
    const AFilesystem factory(AFilesystem::kFactoryId, "Factory", std::string());
    fs::create_directories(install_.path() / "data");
    EXPECT_TRUE(WriteFilesystemIdentity(factory, (install_.path() / "data").string()));
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    InstallDocumentTemplates();
    Files().OpenSettingsDocument(UserRoot().string());
    fs::create_directories(UserRoot() / "songs");
    fs::create_directories(UserRoot() / "patterns");
    SetFirmwareEventPoster(
        [](const AFirmwareEvent& event) { return AFirmware::Instance().PostEvent(event); });
    previousSleep_ = SetTimedMessageSleep(&ModeTesting::RecordTimedMessage);
  }
  ~RefusedSong() override {
    song_.reset();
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

  static AHardwareFileManager& Files() { return *AHardwareFileManager::Instance(); }
  fs::path UserRoot() const { return home_ / "data"; }
  static AHardwareFile UserFile(const std::string& relative) {
    return AHardwareFile(relative, Files().GetUserFilesystem());
  }

  // A pattern of one note, and a song of these patterns each played the given number of times.
  static AHardwareFile WritePattern(const std::string& name) {
    APattern pattern;
    pattern.AddTrackNote(0, ANoteEvent(36, 0.5f, 0, 0, 0, 24));
    pattern.SetFile(UserFile("patterns\\" + name + ".qdpt"), false);
    std::string reason;
    EXPECT_TRUE(pattern.Save(true, &reason)) << reason;
    return pattern.GetFile();
  }
  static AHardwareFile WriteSong(const std::string& name,
                                 const std::vector<std::pair<std::string, int>>& entries) {
    const AHardwareFile file = UserFile("songs\\" + name + ".qdsn");
    ASong song(file);
    song.EnsureTrailingEmptyEntry();
    auto& list = song.GetEntries();
    for (const auto& [pattern, loops] : entries) {
      ASong::APatternEntry entry;
      entry.SetPatternFile(WritePattern(pattern));
      entry.RepeatCount = loops;
      list.insert(std::prev(list.end()), entry);
    }
    std::string reason;
    EXPECT_TRUE(song.Save(true, &reason)) << reason;
    return file;
  }

  // Song mode opened on its own, on the song.
  ASongModeController& OpenSong(const AHardwareFile& file) {
    song_ = std::make_unique<ASongModeController>(nullptr);
    song_->Activate();
    song_->LoadSongFile(file);
    DropQueued();
    return *song_;
  }
  bool Send(std::uint32_t type, std::int32_t param = 0) {
    AFirmwareEvent event{type, 0, AFirmwareEvent::ParamFromInt(param)};
    return song_->HandleEvent(event);
  }
  // A song position as a MIDI master sends it: ticks from the song's start.
  void Locate(float ticks) {
    AFirmwareEvent event{kEventSongPosition, 0, AFirmwareEvent::MessageParam(new AFloatMessage(ticks))};
    if (!song_->HandleEvent(event)) AFirmwareEvent::FreePayload(event);
  }
  void DropQueued() {
    AFirmwareEvent event;
    while (firmware_.TakeQueuedEvent(event)) AFirmwareEvent::FreePayload(event);
  }
  std::string TopQuestion() {
    auto* question = dynamic_cast<AConfirmationScreen*>(firmware_.GetTopScreen());
    return question != nullptr ? question->GetMessage() : "(none)";
  }
  void CloseAlerts() {
    while (auto* alert = dynamic_cast<AConfirmationScreen*>(firmware_.GetTopScreen())) alert->Abandon();
    DropQueued();
  }

  // Before anything that may open the MIDI system.
  TestSupport::ScopedMidiTestBackend midi_;
  juce::ScopedJuceInitialiser_GUI juce_;
  TestSupport::TempDir install_;
  // The rig's engine environment sets HOME and the install folder; the factory pack is the test's own.
  TransportTesting::TransportRig rig_;
  TestSupport::ScopedEnv installEnv_{"TAMBORO_INSTALL_DIR", install_.path().string()};
  fs::path home_ = fs::path(std::getenv("HOME"));
  AImageRegistry registry_;
  AFirmware firmware_;
  std::unique_ptr<ASongModeController> song_;
  ATimedMessageSleep previousSleep_ = nullptr;
};

// Refused (Browse's Load, or the file dropped from the file tree), a damaged song leaves the song
// that was loaded, which is still the transport's: located into its first entry's second pass and
// played, it plays from there, not from the entry's start.
TEST_F(RefusedSong, TheSongThatStaysIsTheTransportsAndPlaysFromWhereItIsLocated) {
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
    EXPECT_EQ(mode.GetTransport().GetMedia(), song) << "the song that stayed is not the transport's";

    Send(ASongModeController::kEventLoadEverything);
    const int pass = song->GetEntryAtIndex(0)->pattern.GetLengthTicks(true);
    ASSERT_GT(pass, 0);
    const int located = pass + ABeatClock::GetTicksPerBeat();  // a beat into Alpha's second pass
    Locate(static_cast<float>(located));
    Send(kEventPlay);
    EXPECT_TRUE(mode.GetTransport().IsPlaying());
    EXPECT_EQ(song->GetCurrentEntryIndex(), 0);
    EXPECT_EQ(song->GetPositionTicks(), located) << "Play started elsewhere than where the song was located";
    Send(kEventStop);
    EXPECT_FALSE(mode.GetTransport().IsPlaying());
    song_.reset();
    DropQueued();
  }
}

}  // namespace

// Stand-ins for the firmware tests: screens, mode controllers and lights without the real modes or
// panel, a recorder of notifications, and a fixture with its own HOME and install folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ALedManager.h"
#include "core/AFirmwareEvent.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeController.h"
#include "firmware/AModeTable.h"
#include "lcd/AScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "storage/AFilesystem.h"
#include "support/TestSupport.h"

namespace FirmwareTesting {

class TestScreen : public AScreen {
 public:
  explicit TestScreen(int layer = kLayerPage) { SetLayer(layer); }
  void Paint(ALcdCanvas&) override { ++paints; }
  std::atomic<int> paints{0};
};

// What the controllers did, readable from the test thread while the firmware thread runs.
class World {
 public:
  void Log(const std::string& entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(entry);
  }
  std::vector<std::string> GetLog() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  bool Logged(const std::string& entry) const {
    const auto log = GetLog();
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  void ClearLog() {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }
  void SetAlive(const void* controller, bool alive) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (alive) {
      alive_.insert(controller);
    } else {
      alive_.erase(controller);
    }
  }
  std::size_t AliveCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return alive_.size();
  }
  std::vector<const void*> Alive() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<const void*>(alive_.begin(), alive_.end());
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::set<const void*> alive_;
};

// How a test controller behaves.
struct ControllerOptions {
  bool refusesToClose = false;            // Exit without force shows a "save prompt" and keeps the mode
  std::set<int> acceptedChildModes;       // attach hooks that accept (besides the base's defaults)
  int savedEventType = kEventSave;        // the user saved: the document is clean, the mode stays
  int saveAndLeaveEventType = kEventNew;  // the user answered the prompt with save: the mode leaves
  int cancelEventType = kEventDelete;     // the user cancelled the prompt
  // The prompt is the real save page: choosing a location saves (and, when it prompted on exit, leaves);
  // its Cancel keeps the mode.
  bool savePageOnExit = false;
  int saveAsEventType = kEventFile;  // the user saves under a new name: the save page, the mode stays
};

// A mode controller of any mode: one page on the stack while active, a log of what happened to it.
class TestController : public AModeController {
 public:
  TestController(int modeId, AModeController* parent, World& world, const ControllerOptions& options)
      : AModeController(modeId, parent), world_(world), options_(options) {
    world_.SetAlive(this, true);
  }
  ~TestController() override {
    world_.Log(std::string("delete ") + GetModeName());
    world_.SetAlive(this, false);
  }

  void Activate() override {
    AModeController::Activate();
    AFirmware::Instance().PushScreen(&page_, this);
    world_.Log(std::string("activate ") + GetModeName());
  }
  bool Exit(int force) override {
    if (options_.refusesToClose && force == 0) {
      world_.Log(std::string("prompt ") + GetModeName());
      if (options_.savePageOnExit) ShowSavePage(true);
      return false;
    }
    LeaveNow();
    return true;
  }
  bool HandleControlEvent(const AFirmwareEvent& e) override {
    if (static_cast<int>(e.type) == options_.savedEventType) {
      options_.refusesToClose = false;
      world_.Log(std::string("saved ") + GetModeName());
      return true;
    }
    if (static_cast<int>(e.type) == options_.saveAndLeaveEventType) {
      world_.Log(std::string("save and leave ") + GetModeName());
      LeaveNow();
      return true;
    }
    if (static_cast<int>(e.type) == options_.cancelEventType) {
      world_.Log(std::string("cancel ") + GetModeName());
      AFirmware::Instance().CancelPendingClose();
      return true;
    }
    if (static_cast<int>(e.type) == options_.saveAsEventType && options_.savePageOnExit) {
      ShowSavePage(false);
      return true;
    }
    if (e.type == kEventRefresh) {
      world_.Log(std::string("refresh ") + GetModeName());
      return true;
    }
    return false;
  }
  void Paint(ALcdCanvas&) override {}
  void SelectPagePropertyAtIndex(int index) override { world_.Log("select " + std::to_string(index)); }
  int GetFirstSelectableIndex() override { return -4; }
  int GetSelectedIndex() override { return 0; }
  bool ApplyDataWheel(DataInfo*, bool, bool) override { return false; }

  bool CanHostChildMode(int modeId) override {
    return options_.acceptedChildModes.count(modeId) != 0 || AModeController::CanHostChildMode(modeId);
  }
  // The base refuses these four; a test controller accepts them when told to.
  bool AttachPatternChild(AModeController* c) override { return Accept(kModePattern, c); }
  bool AttachBrowseChild(AModeController* c) override { return Accept(kModeBrowse, c); }
  bool AttachKitChild(AModeController* c) override { return Accept(kModeKit, c); }
  bool AttachJammChild(AModeController* c) override { return Accept(kModeJamm, c); }

  TestScreen& Page() { return page_; }

 private:
  bool Accept(int mode, AModeController* child) {
    return options_.acceptedChildModes.count(mode) != 0 && AttachChildDefault(child);
  }
  void ShowSavePage(bool leaveWhenSaved) {
    ShowSaveScreen(nullptr, AHardwareFile(), &SavePageAnswered, this, leaveWhenSaved ? this : nullptr, "Name");
  }
  static void SavePageAnswered(const std::string& name, const std::string&, const AFilesystem& location,
                               void* target, void* leave) {
    auto* self = static_cast<TestController*>(target);
    if (location.IsNull()) {
      self->world_.Log(std::string("save cancelled ") + self->GetModeName());
      return;
    }
    self->options_.refusesToClose = false;
    self->world_.Log(std::string("saved as \"") + name + "\" " + self->GetModeName());
    if (leave != nullptr) self->LeaveNow();
  }
  void LeaveNow() {
    AFirmware::Instance().RemoveScreen(&page_);
    Leave();
  }

  World& world_;
  ControllerOptions options_;
  TestScreen page_;
};

// Deletes the controllers a test left open once the firmware no longer runs them.
inline void DeleteLeftControllers(World& world) {
  for (const void* c : world.Alive()) delete static_cast<TestController*>(const_cast<void*>(c));
}

// Registers a test controller factory for each given mode, per-mode options, and removes them again.
class ScopedFactories {
 public:
  ScopedFactories(World& world, std::vector<int> modes, std::map<int, ControllerOptions> options = {})
      : modes_(std::move(modes)), options_(std::move(options)) {
    for (int m : modes_) {
      AModeTable::RegisterFactory(m, [this, &world](const AModeRequest& r) -> AModeController* {
        lastRequest = r;
        // Browse Samples opens the browse controller, which reports the Browse mode.
        const int id = r.modeId == kModeBrowseSamples ? kModeBrowse : r.modeId;
        return new TestController(id, r.parent, world, options_[r.modeId]);
      });
    }
  }
  ~ScopedFactories() {
    for (int m : modes_) AModeTable::RegisterFactory(m, nullptr);
  }
  ControllerOptions& Options(int mode) { return options_[mode]; }
  AModeRequest lastRequest;

 private:
  std::vector<int> modes_;
  std::map<int, ControllerOptions> options_;
};

// A front-panel light without a panel.
class FakeLight : public ABlinkable {
 public:
  void SetLit(bool on, int flashMs) override {
    lit_ = on;
    if (!(on && flashMs > 0)) blinkMs_ = 0;
  }
  void StopFlash() override { blinkMs_ = 0; }
  bool IsActive() const override { return lit_; }
  void StartBlinkTimer(int periodMs) override { blinkMs_ = periodMs; }
  bool IsBlinking() const { return blinkMs_ > 0; }

 private:
  std::atomic<bool> lit_{false};
  std::atomic<int> blinkMs_{0};
};

// Records every message id broadcast under the given ids.
class MessageRecorder : public AListener {
 public:
  explicit MessageRecorder(std::vector<int> ids) : ids_(std::move(ids)) {
    for (int id : ids_) ANotificationCenter::AddListener(id, this);
  }
  ~MessageRecorder() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(n.messageId);
  }
  int Count(int id) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(received_.begin(), received_.end(), id));
  }
  std::vector<int> Received() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
  }

 private:
  std::vector<int> ids_;
  mutable std::mutex mutex_;
  std::vector<int> received_;
};

// Runs a reading on the firmware thread between two of its events. The firmware thread builds and
// replaces screens, patterns and mode controllers as it handles events; a test that reads them from
// its own thread may meet one that is being deleted. Run posts a refresh (the program posts those
// itself whenever a page wants drawing) and does the reading when the queue is drained after it.
class FirmwareThreadCall : public AListener {
 public:
  FirmwareThreadCall() { ANotificationCenter::AddListener(kMessageQueueDrained, this); }
  ~FirmwareThreadCall() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  FirmwareThreadCall(const FirmwareThreadCall&) = delete;
  FirmwareThreadCall& operator=(const FirmwareThreadCall&) = delete;

  // False when the firmware thread did not come to it within the time-out; it then never runs.
  bool Run(AFirmware& firmware, std::function<void()> call,
           std::chrono::milliseconds timeout = TestSupport::kThreadWaitTimeout) {
    if (caller_.load() == std::this_thread::get_id()) {  // a reading inside a reading: already there
      call();
      return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    call_ = std::move(call);
    ran_ = false;
    firmware_ = &firmware;
    // A dialog that shows takes the events queued before it without handling them: the refresh is
    // posted again until the reading has run.
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool ran = false;
    while (!ran && std::chrono::steady_clock::now() < end) {
      AFirmwareEvent refresh;
      refresh.type = kEventRefresh;
      firmware.PostEvent(refresh);
      ran = ran_changed_.wait_for(lock, std::chrono::milliseconds(250), [this] { return ran_; });
    }
    call_ = nullptr;
    firmware_ = nullptr;
    return ran;
  }

  void HandleMessage(const ANotification&) override {
    // The call runs under the lock, so a Run that timed out has taken it back before it returns.
    // Some handlers announce a drained queue in the middle of an event (a wait screen shown): the
    // reading waits for the queue to be empty, which it is not while the refresh is still in it.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!call_ || firmware_ == nullptr || firmware_->GetQueuedEventCount() != 0) return;
    caller_ = std::this_thread::get_id();
    call_();
    caller_ = std::thread::id();
    call_ = nullptr;
    ran_ = true;
    ran_changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ran_changed_;
  std::function<void()> call_;
  AFirmware* firmware_ = nullptr;
  bool ran_ = false;
  std::atomic<std::thread::id> caller_{};
};

// A firmware object of its own, with HOME, the desktop folders and the install folder (with a
// factory pack) in a temporary folder.
class FirmwareTest : public ::testing::Test {
 protected:
  FirmwareTest()
      : home_("HOME", (temp_ / "home").string()),
        xdgConfig_("XDG_CONFIG_HOME", (temp_ / "home/.config").string()),
        install_("TAMBORO_INSTALL_DIR", (temp_ / "install").string()) {
    std::filesystem::create_directories(temp_ / "home");
    std::filesystem::create_directories(temp_ / "install/data");
    WriteFilesystemIdentity(AFilesystem(AFilesystem::kFactoryId, "Factory", std::string()),
                            (temp_ / "install/data").string());
    firmware_ = std::make_unique<AFirmware>();
  }
  ~FirmwareTest() override {
    firmware_.reset();
    ALedManager::SetInstance(nullptr);
  }

  AFirmware& Firmware() { return *firmware_; }
  bool HasFirmware() const { return firmware_ != nullptr; }
  // Destroys the firmware object as the process does at exit.
  void DestroyFirmware() { firmware_.reset(); }

  // Dispatches what is queued, on the test thread (the firmware thread is not running).
  void RunQueued() {
    while (firmware_->GetQueuedEventCount() > 0) {
      if (!firmware_->HandleNextEvent()) return;
    }
  }

  // A light registry of its own with a fake light for each name.
  FakeLight& Light(const std::string& name) {
    if (ALedManager::Instance() == nullptr) ALedManager::SetInstance(std::make_unique<ALedManager>());
    auto& light = lights_[name];
    if (!light) {
      light = std::make_unique<FakeLight>();
      ALedManager::Instance()->RegisterLed(name, light.get());
    }
    return *light;
  }

  TestSupport::TempDir temp_;

 private:
  TestSupport::ScopedEnv home_;
  TestSupport::ScopedEnv xdgConfig_;
  TestSupport::ScopedEnv install_;
  std::map<std::string, std::unique_ptr<FakeLight>> lights_;
  std::unique_ptr<AFirmware> firmware_;
};

}  // namespace FirmwareTesting

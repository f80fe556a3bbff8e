// The firmware object: start-up and shut-down, the event queue and thread, dispatch, mode switching,
// the quit handshake and LCD painting.
#include "firmware/AFirmware.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <new>

#include "core/ACommand.h"
#include "core/AFirmwareEventSink.h"
#include "core/AKeyCodes.h"
#include "core/ALedManager.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/AMidiOutput.h"
#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "core/AReportFailure.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmwareEventActions.h"
#include "firmware/AFirmwareSampleServices.h"
#include "firmware/AMidiClockMaster.h"
#include "firmware/AMidiInput.h"
#include "firmware/AMidiRealtimeConsumer.h"
#include "firmware/AModeController.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "documents/ABeatClock.h"
#include "documents/ADocumentServices.h"
#include "documents/ADocumentTemplates.h"
#include "documents/ATransport.h"
#include "engine/audio/AEngineEventBroadcaster.h"
#include "engine/audio/DiskWriterDriver.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdLock.h"
#include "lcd/AModalDialog.h"
#include "lcd/AScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "platform/ThreadPriority.h"
#include "storage/AHardwareFileManager.h"

namespace {

std::atomic<AFirmware*> g_firmware{nullptr};

constexpr const char* kNewModeController = "New mode controller.";
constexpr int kThruTrack = 10;
constexpr int kSteadyLight = -1;

}  // namespace

AFirmware::AFirmware() {
  AFirmware* none = nullptr;
  g_firmware.compare_exchange_strong(none, this);
  // Modes never change under a name being typed, nor under the alert that a save page put up.
  links_.isNameEntryScreen = [this](const AScreen* top) {
    if (dynamic_cast<const ACategorizedSaveScreen*>(top) != nullptr) return true;
    return FindOwnerFromTop([](AFirmwareEventHandler& owner) {
             return dynamic_cast<ACategorizedSaveScreen*>(&owner) != nullptr;
           }) != nullptr;
  };
  // The LCD lies below the firmware: a cancelled save reaches the quit handshake through this hook.
  ACategorizedSaveScreen::SetCancelHook([] {
    if (AFirmware* firmware = g_firmware.load()) firmware->CancelPendingClose();
  });
}

AFirmware::~AFirmware() {
  if (initialised_) Shutdown();
  if (links_.destroyEngine) links_.destroyEngine();
  JoinFirmwareThread();  // a thread left running by a failed shut-down must not outlive its object
  ReleaseQueuedEvents();
  AFirmware* self = this;
  g_firmware.compare_exchange_strong(self, nullptr);
}

AFirmware& AFirmware::Instance() {
  if (AFirmware* firmware = g_firmware.load()) return *firmware;
  static AFirmware processFirmware;
  AFirmware* firmware = g_firmware.load();
  return firmware != nullptr ? *firmware : processFirmware;
}

void AFirmware::Trace(const char* service, bool created) {
  if (serviceTrace_) serviceTrace_(service, created);
}

// ---------------------------------------------------------------------------------------------------
// Start-up and shut-down

bool AFirmware::Init() {
  if (initialised_) return true;
  SetStartUpFailure(std::string());
  try {
    StartServices();
    thread_ = std::thread(&AFirmware::ThreadProc, this);
    firmwareThreadId_ = thread_.get_id();
    threadStarted_ = true;
  } catch (const std::exception& e) {
    SetStartUpFailure(e.what());
    ALog::Err(std::string("Firmware start-up failed: ") + e.what());
    if (links_.destroyEngine) links_.destroyEngine();
    return false;
  } catch (...) {
    SetStartUpFailure("unknown error");
    ALog::Err("Firmware start-up failed.");
    if (links_.destroyEngine) links_.destroyEngine();
    return false;
  }
  initialised_ = true;
  return true;
}

void AFirmware::StartServices() {
  stateSaved_ = false;  // a new run saves its state again
  quitModeName_.clear();
  canvas_ = std::make_unique<ALcdCanvas>();
  Trace("LCD canvas", true);
  imageRegistry_ = std::make_unique<AImageRegistry>();
  Trace("image registry", true);
  AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  Trace("hardware file manager", true);
  ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
  Trace("system settings", true);
  AHardwareFileManager::Instance()->OpenSettingsDocument();
  Trace("settings document", true);
  StartSettings();
  Trace("settings read", true);
  beatClock_ = std::make_unique<ABeatClock>();
  Trace("bar and beat clock", true);
  APortTimeService::SetInstance(std::make_unique<APortTimeService>());
  Trace("timer service", true);
  ALedManager::SetInstance(std::make_unique<ALedManager>());
  Trace("LED registry", true);
  StartMidi();
  AUndoBuffer::SetInstance(std::make_unique<AUndoBuffer>());
  Trace("undo buffer", true);
  // Engine errors become alerts; the broadcaster runs on the timer thread, where alerts may be shown.
  engineEventBroadcaster_ = std::make_unique<AEngineEventBroadcaster>(
      [](const std::string& text, const std::string& firstLabel, const std::string& secondLabel) {
        return ShowConfirmation(text, firstLabel, secondLabel, nullptr, nullptr, nullptr);
      });
  Trace("engine event broadcaster", true);
  if (links_.getEngine) {
    links_.getEngine();
    Trace("engine", true);
  }
  StartMidiClock();
  // The engine's tick loop reaches the active transport, which posts its end to the queue.
  SoundCore::SetTransportCalls(ATransport::EngineCalls());
  ATransport::SetSettingsReaders(
      [] {
        const ASystemSettings* settings = ASystemSettings::Instance();
        return settings != nullptr && settings->GetSlaveToMidiClock() != 0;
      },
      [] {
        const ASystemSettings* settings = ASystemSettings::Instance();
        return settings != nullptr ? settings->GetBeatIndicator() : 2;
      });
  // New patterns take the settings' resolution; a pattern loading its kit shows the wait screen.
  DocumentServices::SetSystemPpqReader([] {
    const ASystemSettings* settings = ASystemSettings::Instance();
    return settings != nullptr ? settings->GetPpq() : DocumentServices::kDefaultSystemPpq;
  });
  DocumentServices::SetWaitScreenShower(&ShowWaitScreen);
  // The edited sample reads the system settings; long sample edits show the LCD progress screen.
  InstallSampleServices();
  // A "New" template missing from the Factory pack is written when first asked for.
  InstallDocumentTemplates();
  // An export asked for at bit depth 0 is written at the settings' export bit depth.
  SoundCore::SetExportBitDepthReader([] {
    const ASystemSettings* settings = ASystemSettings::Instance();
    return settings != nullptr ? settings->GetExportBitDepth() : 16;
  });
  SetFirmwareEventPoster([](const AFirmwareEvent& event) { return AFirmware::Instance().PostEvent(event); });
  RestoreSavedState();
  Trace("firmware state", true);
  ASystemSettings* settings = ASystemSettings::Instance();
  settings->StartDevices();
  Trace("devices", true);
  std::vector<std::string> errors = AHardwareFileManager::Instance()->GetInitializationErrors();
  for (const std::string& text : settings->GetInitializationErrors()) errors.push_back(text);
  // A settings file that could not be read is told on the LCD too: the user's settings are gone from
  // this run, though their file was kept. The alert stays above the start mode's pages.
  if (const std::string alert = AHardwareFileManager::Instance()->GetSettingsAlert(); !alert.empty())
    ShowConfirmation(alert, "", "OK", nullptr, nullptr, nullptr);
  const std::lock_guard<std::mutex> lock(errorsMutex_);
  initializationErrors_ = errors;
}

void AFirmware::StartMidi() {
  // What a failed start-up left goes first: PortMidi belongs to one MIDI input at a time.
  AMidiInput::SetInstance(nullptr);
  AMidiOutput::SetInstance(nullptr);
  AMidiInput::SetInstance(std::make_unique<AMidiInput>());
  Trace("MIDI input", true);
  AMidiOutput::SetInstance(std::make_unique<AMidiOutput>());
  Trace("MIDI output", true);
}

void AFirmware::StartMidiClock() {
  clockMaster_ = std::make_unique<AMidiClockMaster>();
  Trace("MIDI clock master", true);
  clockFollower_ = std::make_unique<AMidiRealtimeConsumer>();
  clockFollower_->Register();
  Trace("MIDI clock follower", true);
  // The follower hears every message before controller mode does.
  AMidiInput* input = AMidiInput::Instance();
  input->AddConsumer(clockFollower_.get());
  input->AddConsumer(&controllerModeConsumer_);
  Trace("MIDI consumers", true);
}

void AFirmware::SetMidiClockOutEnabled(bool enabled) {
  if (clockMaster_ != nullptr) clockMaster_->SetRunning(enabled);
}

void AFirmware::SetSlaveToMidiClock(bool follow) {
  if (clockFollower_ != nullptr) clockFollower_->SetEnabled(follow);
}

void AFirmware::StartSettings() {
  ASystemSettings* settings = ASystemSettings::Instance();
  settings->Load();
  // The front panel sets its master-volume slider.
  ANotificationCenter::Broadcast(kMessageMasterVolumeAtStart, new AFloatMessage(settings->GetMasterVolume()));
}

void AFirmware::Shutdown() {
  if (!initialised_) return;
  if (IsOnFirmwareThread()) {
    // Joining itself would never return; the application shuts down from the GUI thread.
    ALog::Err("Firmware::Shutdown called on the firmware thread; ignored.");
    return;
  }
  initialised_ = false;
  JoinFirmwareThread();
  ReleaseQueuedEvents();
  CancelPendingClose();
  StopServices();
}

namespace {

// Shut-down goes on past a step that fails, so that every later service is still deleted.
template <class Step>
void RunShutdownStep(const char* what, Step step) {
  RunReportingFailure("Firmware shut-down", what, step);
}

}  // namespace

void AFirmware::StopServices() {
  RemoveSampleServices();
  if (links_.stopTransport) RunShutdownStep("stopping the transport", [&] { links_.stopTransport(); });
  RunShutdownStep("popping the screens", [&] { PopAllScreens(); });
  {
    const ALcdLock lock;
    canvas_.reset();
  }
  Trace("LCD canvas", false);
  StopMidi();
  if (engineEventBroadcaster_ != nullptr) {
    RunShutdownStep("stopping the engine event broadcaster", [&] { engineEventBroadcaster_->Stop(); });
    engineEventBroadcaster_.reset();
    Trace("engine event broadcaster", false);
    // An engine error may have put up an alert after the screens were popped; none can come now.
    RunShutdownStep("popping late alerts", [&] { PopAllScreens(); });
  }
  if (ASystemSettings* settings = ASystemSettings::Instance()) {
    RunShutdownStep("saving the system settings", [&] {
      if (!settings->Save()) ALog::Err("The system settings could not be saved.");
    });
  }
  ASystemSettings::SetInstance(nullptr);
  Trace("system settings", false);
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) {
    RunShutdownStep("saving the settings document", [&] { files->CloseSettingsDocument(); });
    Trace("settings document", false);
  }
  AHardwareFileManager::SetInstance(nullptr);
  Trace("hardware file manager", false);
  beatClock_.reset();
  Trace("bar and beat clock", false);
  imageRegistry_.reset();
  Trace("image registry", false);
  ALedManager::SetInstance(nullptr);
  Trace("LED registry", false);
  AMidiInput::SetInstance(nullptr);
  Trace("MIDI input", false);
  AMidiOutput::SetInstance(nullptr);
  Trace("MIDI output", false);
  APortTimeService::SetInstance(nullptr);
  Trace("timer service", false);
  AUndoBuffer::SetInstance(nullptr);
  Trace("undo buffer", false);
}

void AFirmware::StopMidi() {
  if (AMidiInput* input = AMidiInput::Instance()) {
    RunShutdownStep("removing the MIDI consumers", [&] {
      input->RemoveConsumer(clockFollower_.get());
      input->RemoveConsumer(&controllerModeConsumer_);
      input->CloseAll();
    });
    Trace("MIDI consumers", false);
  }
  if (clockFollower_ != nullptr) {
    clockFollower_.reset();
    Trace("MIDI clock follower", false);
  }
  if (clockMaster_ != nullptr) {
    RunShutdownStep("stopping the MIDI clock master", [&] { clockMaster_->SetRunning(false); });
    clockMaster_.reset();
    Trace("MIDI clock master", false);
  }
  if (AMidiOutput* output = AMidiOutput::Instance()) {
    RunShutdownStep("closing the MIDI outputs", [&] { output->CloseAll(); });
    Trace("MIDI output ports", false);
  }
}

void AFirmware::JoinFirmwareThread() {
  if (!thread_.joinable() || IsOnFirmwareThread()) return;
  PostQuit();  // the thread may have taken a quit already; a second one is released with the queue
  thread_.join();
  threadStarted_ = false;
  firmwareThreadId_ = std::thread::id();
}

void AFirmware::ReleaseQueuedEvents() {
  std::vector<AFirmwareEvent> left;
  {
    const std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.drain([&](const AFirmwareEvent& e) { left.push_back(e); });
  }
  for (const AFirmwareEvent& e : left) AFirmwareEvent::FreePayload(e);
}

void AFirmware::SetStartUpFailure(const std::string& text) {
  const std::lock_guard<std::mutex> lock(errorsMutex_);
  startUpFailure_ = text;
}

std::string AFirmware::GetStartUpFailure() const {
  const std::lock_guard<std::mutex> lock(errorsMutex_);
  return startUpFailure_;
}

std::vector<std::string> AFirmware::GetInitializationErrors() const {
  const std::lock_guard<std::mutex> lock(errorsMutex_);
  return initializationErrors_;
}

// ---------------------------------------------------------------------------------------------------
// The quit handshake

void AFirmware::RequestShutdown(int force) {
  if (threadStarted_ && !IsOnFirmwareThread()) {
    // The controllers belong to the firmware thread: the handshake runs there, in queue order.
    PostEvent(AFirmwareEvent{kEventShutdownRequest, static_cast<std::uint32_t>(force)});
    return;
  }
  TryShutdown(force);
}

void AFirmware::RequestForcedShutdown(const std::string& cause) {
  {
    const std::lock_guard<std::mutex> lock(errorsMutex_);
    forcedQuitCause_ = cause;
  }
  RequestShutdown(1);
}

std::vector<std::string> AFirmware::GetUnsavedDocuments() const {
  std::vector<std::string> documents;
  for (const Entry& entry : GetEntriesFromTop()) {
    const auto* controller = dynamic_cast<const AModeController*>(entry.owner);
    if (controller == nullptr) continue;
    for (const std::string& document : controller->GetUnsavedDocuments())
      if (std::find(documents.begin(), documents.end(), document) == documents.end())
        documents.push_back(document);
  }
  return documents;
}

void AFirmware::TryShutdown(int force) {
  std::string cause;
  {
    const std::lock_guard<std::mutex> lock(errorsMutex_);
    cause.swap(forcedQuitCause_);
  }
  // Said before the forced quit drops the work, while the controllers still hold it.
  if (!cause.empty())
    for (const std::string& document : GetUnsavedDocuments()) ALog::Err(cause + ": not saved: " + document);
  if (force == 0 && IsDialogOnStack()) {
    // Closing now would skip whatever the dialog is asking about, an unsaved document above all.
    shutdownHeld_ = true;
    return;
  }
  shutdownHeld_ = false;
  bool refused = false;
  CloseModeControllers(refused, force);
  if (refused) {
    RequestLcdRefresh();
    return;
  }
  if (threadStarted_) {
    PostQuit();
    // On the firmware thread the loop ends when it takes the quit event after this one; the thread is
    // joined by Shutdown.
    if (!IsOnFirmwareThread()) JoinFirmwareThread();
  }
  if (links_.quitApplication) links_.quitApplication();
}

bool AFirmware::CloseModeControllers(bool& refused, int force) {
  // Named before anything closes, so that the state names the mode the user quit from, also when a
  // question about unsaved work holds the quit.
  if (!stateSaved_ && quitModeName_.empty()) quitModeName_ = GetTopModeName();
  refused = false;
  AModeController* refuser = nullptr;
  while (AFirmwareEventHandler* owner = GetTopOwner()) {
    if (auto* dialog = dynamic_cast<AModalDialog*>(owner)) {
      if (force == 0) {
        // A question raised while closing is the user's to answer; the quit goes on once it has gone.
        shutdownHeld_ = true;
        refused = true;
        return true;
      }
      // A forced quit asks nothing: the dialog goes unanswered and the modes under it still close, or
      // they would outlive the services they use.
      dialog->Abandon();
      if (GetTopOwner() == owner) break;
      continue;
    }
    auto* controller = dynamic_cast<AModeController*>(owner);
    if (controller == nullptr) break;
    if (!controller->RequestClose(force) || GetTopOwner() == controller) {
      refused = true;
      refuser = controller;
      break;
    }
  }
  if (refuser != nullptr) {
    // One retry at a time, and quitting supersedes a mode change that waited for the same answer.
    if (pendingShutdown_ != nullptr) eventActions_.Remove(pendingShutdown_);
    DropPendingModeChange();
    auto* retry = new AFirmwareShutdownEventAction(*this, refuser);
    eventActions_.Add(retry);
    pendingShutdown_ = retry;
    return true;
  }
  // Saved once every mode has closed: a bus's preset is the one its mode left with, a preset saved
  // under a name in the quit's question included.
  if (!stateSaved_) {
    if (AHardwareFileManager* files = AHardwareFileManager::Instance()) {
      if (!files->SaveFirmwareState([this](TiXmlElement& element) { return SaveState(element); }))
        ALog::Err("The firmware state could not be saved.");
    }
    quitModeName_.clear();
  }
  return true;
}

bool AFirmware::IsDialogOnStack() const {
  return FindOwnerFromTop([](AFirmwareEventHandler& owner) {
           return dynamic_cast<AModalDialog*>(&owner) != nullptr;
         }) != nullptr;
}

void AFirmware::RunHeldShutdown() {
  if (!shutdownHeld_ || IsDialogOnStack()) return;
  // The held request stands for every earlier one: a retry still waiting would only ask twice.
  if (pendingShutdown_ != nullptr) eventActions_.Remove(pendingShutdown_);
  pendingShutdown_ = nullptr;
  TryShutdown(0);
}

void AFirmware::CancelPendingClose() {
  shutdownHeld_ = false;
  quitModeName_.clear();  // a later quit names the mode it starts from
  if (pendingShutdown_ != nullptr) eventActions_.Remove(pendingShutdown_);
  pendingShutdown_ = nullptr;
  DropPendingModeChange();
}

void AFirmware::DropPendingModeChange() {
  if (pendingModeChange_ != nullptr) eventActions_.Remove(pendingModeChange_);
  pendingModeChange_ = nullptr;
}

void AFirmware::WaitForLeave(AModeController* refuser, int modeId, bool quick) {
  DropPendingModeChange();
  auto* retry = new APendingModeChangeEventAction(*this, refuser, modeId, quick);
  eventActions_.Add(retry);
  pendingModeChange_ = retry;
}

// ---------------------------------------------------------------------------------------------------
// Thru, the screen stack queries, LCD painting

void AFirmware::ToggleThru() {
  const bool on = !thru_;
  if (!links_.setInputMonitoring) throw AEngineException();
  links_.setInputMonitoring(on);
  thru_ = on;
  SetTrackLed(kThruTrack, on, kSteadyLight);
}

void AFirmware::BroadcastQueueDrained() { ANotificationCenter::Broadcast(kMessageQueueDrained); }

void AFirmware::PopAllScreens() {
  while (AFirmwareEventHandler* owner = GetTopOwner()) {
    // A dialog still open goes unanswered: whoever asked hears "no", no choice or "cancelled", and a
    // dialog that owns itself is freed (a reusable wait screen only closes).
    if (auto* dialog = dynamic_cast<AModalDialog*>(owner)) {
      dialog->Abandon();
      continue;
    }
    PopScreen();
    owner->Deactivate();
  }
}

AModeController* AFirmware::GetCurrentModeController() const {
  return dynamic_cast<AModeController*>(FindOwnerFromTop(
      [](AFirmwareEventHandler& h) { return dynamic_cast<AModeController*>(&h) != nullptr; }));
}

int AFirmware::GetCurrentModeId() const {
  const AModeController* controller = GetCurrentModeController();
  return controller != nullptr ? controller->GetModeId() : kModeNone;
}

bool AFirmware::IsModeOnStack(const int& modeId) const {
  return FindOwnerFromTop([&](AFirmwareEventHandler& h) {
           const auto* c = dynamic_cast<AModeController*>(&h);
           return c != nullptr && c->GetModeId() == modeId;
         }) != nullptr;
}

bool AFirmware::IsCurrentModeEditing() const {
  const auto lock = LockStack();
  const AModeController* controller = GetCurrentModeController();
  return controller != nullptr && controller->IsEditing();
}

bool AFirmware::IsTopModeEditing() const {
  const auto lock = LockStack();
  const auto* controller = dynamic_cast<const AModeController*>(GetTopOwner());
  return controller != nullptr && controller->IsEditing();
}

juce::Image* AFirmware::LockLcdImage() {
  if (canvas_ == nullptr || !canvas_->GetImage().isValid()) return nullptr;
  ALcdLock::Mutex().lock();
  return &canvas_->GetImage();
}

void AFirmware::UnlockLcdImage() { ALcdLock::Mutex().unlock(); }

void AFirmware::PaintLcd() {
  const juce::MessageManagerLock messageManagerLock;
  const ALcdLock lcdLock;
  const auto stackLock = LockStack();
  AScreen* top = GetTopScreen();
  if (top != nullptr && canvas_ != nullptr) top->Paint(*canvas_);
}

// ---------------------------------------------------------------------------------------------------
// The queue, the thread and dispatch

bool AFirmware::IsOnFirmwareThread() const { return firmwareThreadId_.load() == std::this_thread::get_id(); }

bool AFirmware::PostEvent(const AFirmwareEvent& event) {
  {
    const std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(event);
  }
  queueCondition_.notify_one();
  return true;
}

std::size_t AFirmware::GetQueuedEventCount() const {
  const std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_.size();
}

bool AFirmware::TakeQueuedEvent(AFirmwareEvent& event) {
  const std::lock_guard<std::mutex> lock(queueMutex_);
  if (queue_.empty()) return false;
  event = queue_.front();
  queue_.pop_front();
  return true;
}

bool AFirmware::SendRealtimeEvent(const AFirmwareEvent& event) {
  return OfferToOwners([&](AFirmwareEventHandler& owner) { return owner.HandleRealtimeEvent(event); });
}

void AFirmware::PostQuit() { PostEvent(AFirmwareEvent{kEventQuit}); }

void AFirmware::PostCursorStep(int step) {
  PostEvent(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(step)});
}

void AFirmware::PostDataWheelStep(int step, std::uint32_t flags) {
  const std::uintptr_t payload = AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, static_cast<float>(step)});
  PostEvent(AFirmwareEvent{kEventDataWheelStep, 0, payload, 0, flags});
}

bool AFirmware::HandleNavigationKey(const AFirmwareEvent& keyPress) {
  if (keyPress.type != kEventKeyPress) return false;
  const int key = keyPress.IntParam();
  if (key == AKeyCode::kTab) {
    PostCursorStep((keyPress.flags & AFirmwareEventFlags::kShift) != 0 ? -1 : 1);
    return true;
  }
  if (key == AKeyCode::kUp) {
    PostDataWheelStep(1, keyPress.flags);
    return true;
  }
  if (key == AKeyCode::kDown) {
    PostDataWheelStep(-1, keyPress.flags);
    return true;
  }
  return false;
}

void AFirmware::ThreadProc() {
  Platform::SetCurrentThreadPriority(Platform::ThreadPriority::AboveNormal);
  while (HandleNextEvent()) {
  }
}

void AFirmware::ReportDispatchFailure(const AFirmwareEvent& event, const std::string& text) {
  // A handler that throws has not taken its event, so its payload is still the dispatcher's.
  AFirmwareEvent::FreePayload(event);
  if (!text.empty()) ALog::Out(text);
}

bool AFirmware::HandleNextEvent() {
  AFirmwareEvent event;
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueCondition_.wait(lock, [&] { return !queue_.empty(); });
    event = queue_.front();
    queue_.pop_front();
  }
  if (event.type == kEventQuit) return false;
  try {
    DispatchEvent(event);
  } catch (const std::bad_alloc&) {
    ReportDispatchFailure(event, std::string());
  } catch (const ATamboroException& e) {
    ReportDispatchFailure(event, std::string("Firmware::HandleNextEvent caught exception: \n\t") + e.what());
  } catch (const std::exception& e) {
    ReportDispatchFailure(event,
                          std::string("Firmware::HandleNextEvent: std::exception caught: ") + e.what());
  } catch (...) {
    ReportDispatchFailure(event, "Firmware::HandleNextEvent: unknown exception.");
  }
  try {
    RunHeldShutdown();
  } catch (const std::exception& e) {
    ALog::Out(std::string("Firmware::HandleNextEvent: the held quit failed: ") + e.what());
  }
  bool drained = false;
  {
    const std::lock_guard<std::mutex> lock(queueMutex_);
    drained = queue_.empty();
  }
  if (drained) BroadcastQueueDrained();
  return true;
}

bool AFirmware::DispatchEvent(const AFirmwareEvent& event) {
  if (event.type == kEventEdit && (event.flags & AFirmwareEventFlags::kEditOrAudition) != 0) {
    AFirmwareEvent decided = event;
    decided.flags &= ~AFirmwareEventFlags::kEditOrAudition;
    if (IsTopModeEditing()) decided.type = kEventAudition;
    return DispatchEvent(decided);
  }
  if (event.type == kEventShutdownRequest) {
    TryShutdown(static_cast<int>(event.arg));
    return true;
  }
  if (HandleModeEvent(event)) return true;
  if (OfferToOwners([&](AFirmwareEventHandler& owner) { return owner.HandleEvent(event); })) return true;
  if (eventActions_.HandleEvent(event)) return true;
  if (HandleBuiltInEvent(event)) return true;
  AFirmwareEvent::FreePayload(event);
  return false;
}

bool AFirmware::HandleBuiltInEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventEffectBusButton:
      // Only a plain press switches the bus; the quick and held-pad variants belong to the switching.
      if (event.flags != 0 || !links_.toggleEffectBus) return false;
      links_.toggleEffectBus(event.BusName());
      return true;
    case kEventParameterButton:
      if (event.IntParam() != kThruTrack) return false;
      ToggleThru();
      return true;
    case kEventMasterLevel: {
      if (!links_.setInputMonitorLevel) throw AEngineException();
      const float* level = event.Payload<float>();
      links_.setInputMonitorLevel(level != nullptr ? *level : 0.0f);
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventAnnounce2510:
      ANotificationCenter::Broadcast(kMessageEvent91Reached);
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------------
// Mode switching

bool AFirmware::HandleModeEvent(const AFirmwareEvent& event) {
  const int modeId = ModeIdForEvent(event);
  bool quick = (event.flags & AFirmwareEventFlags::kQuick) != 0;
  if (modeId == kModeSample) {
    const int current = GetCurrentModeId();
    if (current == kModeKit || current == kModeInstrument) quick = event.HasHeldPads();
  }
  if (event.type == kEventEffectBusButton) return OpenEffectBus(event, quick);
  if (modeId == kModeNone) return false;
  return ChangeMode(modeId, quick);
}

bool AFirmware::ChangeMode(int modeId, bool quick) {
  if (modeId == kModeJamm && IsModeOnStack(kModeJamm)) return false;
  if (!quick && IsModeOnStack(modeId)) return false;
  if (links_.isNameEntryScreen && links_.isNameEntryScreen(GetTopScreen())) return false;

  AModeController* parent = GetCurrentModeController();
  const AModeTableEntry* row = AModeTable::FindRow(modeId);
  const bool ledWasLit = IsModeLedLit(modeId);
  SetModeLedBlinking(modeId, true);

  bool attach = quick;
  AModeRequest request;
  request.modeId = modeId;
  switch (modeId) {
    case kModeSong:
    case kModePattern:
    case kModeKit:
    case kModeInstrument:
    case kModeSample:
      break;
    case kModeExport:
      if (parent == nullptr) throw AAllocationException(kNewModeController);
      [[fallthrough]];
    case kModeJamm:
    case kModeBrowse:
    case kModeBrowseSamples:
    case kModeVolume:
      request.parent = parent;
      attach = true;
      break;
    case kModeSystem:
      attach = true;
      break;
    case kModeDelayBus:
    case kModeReverbBus:
    case kModeFreakBus:
    case kModeCompEqBus:
      if (!quick) throw AAllocationException(kNewModeController);
      break;
    default:
      throw AAllocationException(kNewModeController);
  }

  AModeController* controller = nullptr;
  try {
    if (modeId >= kModeDelayBus && modeId <= kModeCompEqBus) {
      controller = CreateEffectsModeController(modeId, row->name);
    } else {
      controller = AModeTable::Create(request);
    }
  } catch (const std::bad_alloc&) {
    throw AAllocationException(kNewModeController);
  }
  if (controller == nullptr) throw AAllocationException(kNewModeController);

  if (parent == nullptr) {
    controller->Activate();
    ANotificationCenter::Broadcast(kMessageModeChanged);
    return true;
  }
  if (attach) {
    if (parent->AttachChild(controller)) {
      ANotificationCenter::Broadcast(kMessageModeChanged);
    } else {
      delete controller;
      SetModeLedBlinking(modeId, false);
      SetModeLed(modeId, ledWasLit);
    }
    return true;
  }

  // Replacing: the whole chain of the outermost controller closes first. When it keeps its mode (its
  // document is unsaved and the user is asked), the new controller is not activated behind its back:
  // the change waits until that controller has left, and is dropped when the user cancels. A child
  // that keeps its mode while the outermost goes holds the change up the same way.
  AModeController* outermost = parent->GetOutermost();
  ShowWaitScreen(kChangingModeText, kEventCloseWaitScreen);
  const bool closed = outermost->RequestClose(0);
  AModeController* keeper = outermost;
  if (closed && !IsOwnerOnStack(outermost)) keeper = GetCurrentModeController();
  if (keeper != nullptr) {
    delete controller;
    SetModeLedBlinking(modeId, false);
    SetModeLed(modeId, ledWasLit);
    PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
    WaitForLeave(keeper, modeId, quick);
    return true;
  }
  controller->Activate();
  PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
  ANotificationCenter::Broadcast(kMessageModeChanged);
  return true;
}

bool AFirmware::OpenEffectBus(const AFirmwareEvent& event, bool quick) {
  if (!quick) return false;
  auto* top = dynamic_cast<AModeController*>(GetTopOwner());
  if (top == nullptr) return false;
  const std::string name = event.BusName() != nullptr ? event.BusName() : "";
  AModeController* controller = CreateEffectsModeController(EffectBusModeId(name), name);
  if (!top->AttachChild(controller)) delete controller;
  return true;
}

AModeController* AFirmware::CreateEffectsModeController(int modeId, const std::string& busName) {
  AModeRequest request;
  request.modeId = modeId;
  request.busName = busName;
  request.preset = &effectBusPresets_[busName];
  AModeController* controller = nullptr;
  try {
    controller = AModeTable::Create(request);
  } catch (const std::bad_alloc&) {
    throw AAllocationException(kNewModeController);
  }
  if (controller == nullptr) throw AAllocationException(kNewModeController);
  return controller;
}

void AFirmware::SetEffectBusPreset(const std::string& busName, const AHardwareFile& file) {
  effectBusPresets_[busName] = file;
}

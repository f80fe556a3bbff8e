// The firmware object: the runtime of the simulated device.
//
// Design note
// - One object for the process (Instance). It creates the process-wide services in a fixed order
//   (Init) and deletes them in the reverse order (Shutdown); it owns the firmware event queue and the
//   firmware thread, is the stack of LCD screens, switches modes, and runs the quit handshake.
// - Threads: Init and Shutdown run on the GUI thread. Every event is handled on the firmware thread,
//   one at a time; any thread may post events, and realtime events are offered at once on the
//   sender's thread. The quit handshake (which asks the mode controllers whether they may close) runs
//   on the firmware thread too: a request from another thread is queued, so controllers are never
//   called from two threads at once.
// - Shutdown joins the firmware thread before anything is deleted, and releases the payloads of
//   events that were still queued behind the quit event.
// - Lock order: the GUI framework's message-manager lock, the LCD lock, the screen-stack lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/AEventAction.h"
#include "core/AFirmwareEvent.h"
#include "core/ARingQueue.h"
#include "firmware/AControllerModeMidiConsumer.h"
#include "firmware/AFirmwareLinks.h"
#include "lcd/AScreenManager.h"
#include "storage/AHardwareFile.h"

class ABeatClock;
class AEngineEventBroadcaster;
class AImageRegistry;
class ALcdCanvas;
class AMidiClockMaster;
class AMidiRealtimeConsumer;
class AModeController;
class TiXmlElement;

namespace juce {
class Image;
}

class AFirmware : public AScreenManager {
 public:
  static constexpr const char* kChangingModeText = "Changing Mode...";

  AFirmware();
  // Shuts down when still initialised, destroys the engine and releases whatever is still queued.
  ~AFirmware() override;

  // The process's firmware object: the one constructed first and still alive, else a static one made
  // on first use.
  static AFirmware& Instance();

  // Filled by the parts of the program before Init.
  AFirmwareLinks& Links() { return links_; }

  // Creates the services and starts the firmware thread; true at once when already initialised.
  // False when start-up failed (the services made so far stay; no thread runs).
  bool Init();
  // Joins the firmware thread, then stops and deletes everything Init made. Nothing when not initialised.
  void Shutdown();
  bool IsInitialised() const { return initialised_; }
  // Started and not yet joined (it may have taken the quit event already).
  bool IsFirmwareThreadRunning() const { return threadStarted_; }

  // The application's quit request (and the retry after a controller that refused has left).
  void RequestShutdown(int force);
  // A quit that asks nothing (a signal): forced, and before anything closes, each document still
  // unsaved is named on standard error after `cause` ("SIGTERM").
  void RequestForcedShutdown(const std::string& cause);
  // The unsaved documents of the mode controllers on the stack, top first. Firmware thread.
  std::vector<std::string> GetUnsavedDocuments() const;
  // The handshake: closes the controllers from the top; when none refuses, posts the quit event and
  // asks the application to quit. While a dialog is on the screen stack (a save page, a question, a
  // wait or progress screen) a request that is not forced is held instead and nothing closes: the
  // handshake runs once the last dialog has left the stack.
  void TryShutdown(int force);
  // Closes the controllers from the top, then saves the state once; refused when one keeps its mode.
  bool CloseModeControllers(bool& refused, int force);
  // The user cancelled a save prompt: the shut-down or mode change that waited for that controller to
  // leave is dropped. Firmware thread.
  // A held quit is dropped as well.
  void CancelPendingClose();
  bool IsShutdownPending() const { return pendingShutdown_ != nullptr; }
  bool IsShutdownHeld() const { return shutdownHeld_; }
  bool IsModeChangePending() const { return pendingModeChange_ != nullptr; }

  std::vector<std::string> GetInitializationErrors() const;
  // Why the last Init failed (the exception's text); empty after a good start.
  std::string GetStartUpFailure() const;

  // The MIDI clock master sends clock while on (the system settings switch it).
  void SetMidiClockOutEnabled(bool enabled);
  // The MIDI clock follower follows incoming clock while on.
  void SetSlaveToMidiClock(bool follow);
  AMidiClockMaster* GetMidiClockMaster() const { return clockMaster_.get(); }
  AMidiRealtimeConsumer* GetMidiClockFollower() const { return clockFollower_.get(); }
  AControllerModeMidiConsumer& GetControllerModeConsumer() { return controllerModeConsumer_; }

  bool IsThruOn() const { return thru_; }
  // Flips audio-input monitoring in the engine and the "thru" light.
  void ToggleThru();

  // Message 2200, empty.
  static void BroadcastQueueDrained();
  // Pops every screen that has an owner, deactivating the owner.
  void PopAllScreens();
  // Walking the stack from the top: the first owner that is a mode controller.
  AModeController* GetCurrentModeController() const;
  // That controller's mode; 16 when there is none.
  int GetCurrentModeId() const;
  bool IsModeOnStack(const int& modeId) const;
  bool IsCurrentModeEditing() const;
  // The owner of the top screen is a mode controller that shows its edit screen.
  bool IsTopModeEditing() const;

  // The LCD image for painting: with a canvas, takes the LCD lock and returns it; otherwise null and no
  // lock. Every non-null result is released with UnlockLcdImage. GUI thread.
  juce::Image* LockLcdImage();
  void UnlockLcdImage();
  // Draws the top screen into the canvas.
  void PaintLcd();
  ALcdCanvas* GetLcdCanvas() const { return canvas_.get(); }
  AEngineEventBroadcaster* GetEngineEventBroadcaster() const { return engineEventBroadcaster_.get(); }

  // The queue. PostEvent takes over the payload; any thread.
  bool PostEvent(const AFirmwareEvent& event);
  // Offers the event at once to the screen owners from the top; true when one took it (and its payload).
  // When none did, the payload still belongs to the caller.
  bool SendRealtimeEvent(const AFirmwareEvent& event);
  void PostQuit();
  void PostCursorStep(int step);
  void PostCursorPrevious() { PostCursorStep(-1); }
  void PostCursorNext() { PostCursorStep(1); }
  void PostDataWheelStep(int step, std::uint32_t flags);
  // Tab, Shift+Tab, Up and Down on the LCD become cursor and data-wheel steps; true when one was posted.
  bool HandleNavigationKey(const AFirmwareEvent& keyPress);
  std::size_t GetQueuedEventCount() const;
  // Takes the oldest queued event without dispatching it (its payload is the caller's); false when
  // the queue is empty. For tests that look at what was posted.
  bool TakeQueuedEvent(AFirmwareEvent& event);
  // Takes and dispatches one event (waiting for one); false when it was the quit event.
  bool HandleNextEvent();
  bool DispatchEvent(const AFirmwareEvent& event);

  // Mode switching.
  bool HandleModeEvent(const AFirmwareEvent& event);
  bool ChangeMode(int modeId, bool quick);
  bool OpenEffectBus(const AFirmwareEvent& event, bool quick);
  AModeController* CreateEffectsModeController(int modeId, const std::string& busName);
  void SetEffectBusPreset(const std::string& busName, const AHardwareFile& file);
  std::map<std::string, AHardwareFile> GetEffectBusPresets() const { return effectBusPresets_; }

  AEventActionList& GetEventActions() { return eventActions_; }

  // The state kept between runs (the "AFirmware" element of the settings document): the outermost
  // mode of the current mode (during a quit, of the mode the user quit from) and, per effect bus, its
  // preset file and whether it was on.
  // SaveState marks the state saved: the quit handshake saves it once per run. True.
  bool SaveState(TiXmlElement& element);
  // Sets the start mode, restores the effect-bus presets and switches the buses as they were.
  // Start-up only (before the firmware thread runs). True.
  bool RestoreState(const TiXmlElement& element);
  bool IsStateSaved() const { return stateSaved_; }
  // Makes sure the engine has a song, then posts the start-mode event (a mode button).
  void EnterStartMode();
  std::uint32_t GetStartModeEvent() const { return startModeEvent_; }

  // Tells which service step of start-up or shut-down just ran (created true, deleted false).
  using ServiceTrace = std::function<void(const std::string& service, bool created)>;
  void SetServiceTrace(ServiceTrace trace) { serviceTrace_ = std::move(trace); }

 private:
  friend class AFirmwareShutdownEventAction;
  friend class APendingModeChangeEventAction;

  void ThreadProc();
  bool IsOnFirmwareThread() const;
  void Trace(const char* service, bool created);
  void StartServices();
  void StartSettings();
  void StartMidi();
  void StartMidiClock();
  void StopMidi();
  void RestoreSavedState();
  // The outermost mode of the controller that owns the top screen; "Kit" when none does.
  std::string GetTopModeName() const;
  void RestoreEffectBus(const TiXmlElement& preset, const std::string& bus);
  void StopServices();
  void JoinFirmwareThread();
  void ReleaseQueuedEvents();
  void SetStartUpFailure(const std::string& text);
  void ReportDispatchFailure(const AFirmwareEvent& event, const std::string& text);
  bool HandleBuiltInEvent(const AFirmwareEvent& event);
  void WaitForLeave(AModeController* refuser, int modeId, bool quick);
  bool IsDialogOnStack() const;
  // Runs the held quit once no dialog is left on the stack. Firmware thread, between events.
  void RunHeldShutdown();
  void DropPendingModeChange();

  AFirmwareLinks links_;
  std::atomic<bool> thru_{false};

  // Room for the events of a MIDI burst: posting from the timer thread then never allocates.
  static constexpr std::size_t kQueueReserve = 1024;
  mutable std::mutex queueMutex_;
  std::condition_variable queueCondition_;
  ARingQueue<AFirmwareEvent> queue_{kQueueReserve};

  std::unique_ptr<ALcdCanvas> canvas_;
  std::unique_ptr<AImageRegistry> imageRegistry_;
  std::unique_ptr<ABeatClock> beatClock_;
  std::unique_ptr<AEngineEventBroadcaster> engineEventBroadcaster_;
  std::unique_ptr<AMidiRealtimeConsumer> clockFollower_;
  AControllerModeMidiConsumer controllerModeConsumer_;
  std::unique_ptr<AMidiClockMaster> clockMaster_;

  mutable std::mutex errorsMutex_;
  std::vector<std::string> initializationErrors_;
  std::string startUpFailure_;

  std::map<std::string, AHardwareFile> effectBusPresets_;
  std::atomic<std::uint32_t> startModeEvent_{kEventPatternButton};
  std::atomic<bool> stateSaved_{false};
  // The mode a quit started from, until the state is saved or the quit dropped. Firmware thread.
  std::string quitModeName_;
  std::atomic<bool> initialised_{false};
  std::thread thread_;  // GUI thread only (Init, Shutdown); others ask threadStarted_
  std::atomic<bool> threadStarted_{false};
  std::atomic<std::thread::id> firmwareThreadId_{};
  AEventActionList eventActions_;
  std::atomic<bool> shutdownHeld_{false};
  // Written on the firmware thread; atomic so that other threads may ask.
  // Why a forced quit was requested (RequestForcedShutdown); guarded by errorsMutex_.
  std::string forcedQuitCause_;
  std::atomic<AEventAction*> pendingShutdown_{nullptr};
  std::atomic<AEventAction*> pendingModeChange_{nullptr};
  ServiceTrace serviceTrace_;
};

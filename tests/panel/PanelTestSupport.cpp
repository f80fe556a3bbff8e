/*
 * Support for panel tests that run against a real X server. A global test environment starts the
 * JUCE GUI once, pre-interning X atoms and keeping its own display connection open for the whole
 * run. PumpUntil and PumpFor drive the framework's message queue by hand. RecordingFirmware keeps
 * every event posted or sent in real time in a mutex-guarded list, routes the process-wide event
 * poster to the latest recorder, and lends its LCD canvas under ALcdLock. XInput injects pointer
 * and key events through XTEST, and Snapshot and WritePng save pictures of components to an output
 * folder.
 */
#include "tests/panel/PanelTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "core/AFirmwareEventSink.h"
#include "core/AMessage.h"
#include "lcd/ALcdLock.h"
#include "documents/APadSampleChange.h"
#include "storage/StorageMessages.h"

// The framework's own step of its message loop (juce_linux_Messaging.cpp); the test programs pump
// with it because this build has no modal loops.
namespace juce {
// PumpUntil's inner loop relies on this returning false once no message is pending when passed
// true.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace PanelTest {

namespace {

// The framework, started once for the test program on its main thread.
class JuceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A bare X server (Xvfb without a window manager) may know the KDE override atom but not the
    // window-type atom that the framework then writes with it; known atoms keep it from failing.
    // The connection stays open: Xvfb forgets its atoms when its last client leaves.
    display_ = XOpenDisplay(nullptr);
    // Passing False for only-if-exists makes Xlib create each atom that the server does not know
    // yet. A failed connection skips this step, and the framework still starts.
    if (display_ != nullptr)
      for (const char* name :
           {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "WM_PROTOCOLS", "WM_TAKE_FOCUS",
            "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE"})
        XInternAtom(display_, name, False);
    gui_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
  }
  // The order matters. Animations are cancelled first, 50 ms of pumping lets their windows go,
  // then the framework shuts down, and the X connection closes last.
  void TearDown() override {
    // A drag's snap-back image is a window of its own: it goes while the display is still open,
    // not in the framework's shut-down after the window system has gone.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false);
    PumpFor(50);
    gui_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui_;
  Display* display_ = nullptr;
};

// Registered during static initialisation, so gtest, which owns the environment, runs SetUp before
// any test.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment());

// The recorder the global poster forwards to. It is atomic so the poster lambda can read it
// without taking the recorder's mutex.
std::atomic<RecordingFirmware*> gRecorder{nullptr};

}  // namespace

// Drains every pending message and then checks the condition. At the deadline it returns one last
// check, and otherwise it sleeps 1 ms between rounds. A timeout of 0 still drains once and checks
// twice.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (juce::dispatchNextMessageOnSystemQueue(true)) {
    }
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return condition();
    // Nothing pending: let the X server and the timers catch up.
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The condition is never true, so the call always pumps for the full time.
void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// For example, type 5 posted with param 2 and flags 16 gives "5 queued param 2 flags 0x10". Pad
// and velocity are added only for a non-negative pad, and text only when it is non-empty.
std::string Sent::Describe() const {
  std::ostringstream out;
  out << type << (realtime ? " realtime" : " queued") << " param " << param << " flags 0x" << std::hex
      << flags << std::dec;
  if (pad >= 0) out << " pad " << pad << " velocity " << velocity;
  if (!text.empty()) out << " text " << text;
  return out.str();
}

// The most recently constructed recorder takes over the poster. With no recorder set, the poster
// frees the payload itself and reports failure.
RecordingFirmware::RecordingFirmware() {
  gRecorder = this;
  // The LCD touch path posts through the process's poster.
  SetFirmwareEventPoster([](const AFirmwareEvent& event) {
    RecordingFirmware* recorder = gRecorder.load();
    if (recorder == nullptr) {
      AFirmwareEvent::FreePayload(event);
      return false;
    }
    return recorder->PostEvent(event);
  });
  canvas_.GetImage().clear(canvas_.GetImage().getBounds(), juce::Colours::black);
}

// The poster is removed before the pointer is cleared.
RecordingFirmware::~RecordingFirmware() {
  SetFirmwareEventPoster(nullptr);
  gRecorder = nullptr;
}

// Copies only what the event's payload kind carries. A zero param means there is no payload, so
// nothing is dereferenced. The lock is held only for the push.
void RecordingFirmware::Record(const AFirmwareEvent& event, bool realtime) {
  Sent s;
  s.type = event.type;
  s.flags = event.flags;
  s.realtime = realtime;
  switch (AFirmwareEvent::PayloadKindOf(event.type)) {
    case APayloadKind::kNone:
      s.param = event.IntParam();
      break;
    case APayloadKind::kConstantText:
      s.text = event.BusName() != nullptr ? event.BusName() : "";
      break;
    case APayloadKind::kPlain:
      if (event.param == 0) break;
      if (event.type == kEventPadDown || event.type == kEventPadUp) {
        s.pad = event.Payload<PadInfo>()->pad;
        s.velocity = event.Payload<PadInfo>()->velocity;
      } else if (event.type == kEventDataWheelPosition || event.type == kEventDataWheelStep) {
        s.value = event.Payload<DataInfo>()->absolute;
        s.change = event.Payload<DataInfo>()->delta;
      } else {
        s.value = *event.Payload<float>();
      }
      break;
    case APayloadKind::kMessage:
      if (event.param == 0) break;
      s.text = event.Payload<AMessage>()->ToString();
      if (const auto* change = dynamic_cast<const APadSampleChange*>(event.Payload<AMessage>()))
        s.dropPad = change->pad;
      break;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  sent_.push_back(s);
}

// Records the event, frees its payload and reports success; the event itself is never handled.
bool RecordingFirmware::PostEvent(const AFirmwareEvent& event) {
  Record(event, false);
  AFirmwareEvent::FreePayload(event);
  return true;
}

bool RecordingFirmware::SendRealtimeEvent(const AFirmwareEvent& event) {
  Record(event, true);
  // The payload's ownership passes to realtimeOwner when one is set, and its answer is returned.
  if (realtimeOwner) return realtimeOwner(event);
  return false;  // nobody takes it: the sender frees the payload
}

// Goes through PostEvent, so cursor steps are recorded as queued events.
void RecordingFirmware::PostCursorStep(int step) {
  PostEvent(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(step)});
}

// Without a canvas this returns null and takes no lock. Otherwise the caller holds the ALcdLock
// mutex and must release it through UnlockLcdImage, which is called only after a non-null result.
juce::Image* RecordingFirmware::LockLcdImage() {
  if (!hasCanvas) return nullptr;
  ALcdLock::Mutex().lock();
  return &canvas_.GetImage();
}

void RecordingFirmware::UnlockLcdImage() { ALcdLock::Mutex().unlock(); }

void RecordingFirmware::PaintLcd() {
  ++lcdPaints;
  screens_.Paint(canvas_);
}

AHardwareFile RecordingFirmware::ResolvePath(const std::string& diskPath) const {
  // Files under "/packs/user/" lie on a pack; everything else lies outside every pack.
  const std::string root = "/packs/user/";
  // The rfind at position 0 is a prefix test. For example, "/packs/user/a.wav" becomes "a.wav" on
  // filesystem "2" named "User".
  if (diskPath.rfind(root, 0) != 0) return AHardwareFile();
  return AHardwareFile(diskPath.substr(root.size()), AFilesystem("2", "User", std::string()));
}

// Uses the fixed packs list unless realStorage is set, in which case the panel link is asked.
std::vector<AFilesystem> RecordingFirmware::GetMountedPacks() const {
  if (!realStorage) return packs;
  AFirmwarePanelLink link;
  return link.GetMountedPacks();
}

// Swaps the list out under the lock, leaving it empty for the next round. Peek copies it instead.
std::vector<Sent> RecordingFirmware::Take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Sent> taken;
  taken.swap(sent_);
  return taken;
}

std::vector<Sent> RecordingFirmware::Peek() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::size_t RecordingFirmware::Count() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return sent_.size();
}

std::size_t RecordingFirmware::CountOf(std::uint32_t type) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.type == type; }));
}

// --- XTEST -------------------------------------------------------------------------------------------

XInput::XInput() { display_ = XOpenDisplay(nullptr); }

XInput::~XInput() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

// XSync waits until the server has processed the fake events, so the pumping that follows can
// already see them.
void XInput::Sync() {
  if (display_ != nullptr) XSync(static_cast<Display*>(display_), False);
}

void XInput::MoveTo(juce::Point<int> p) {
  auto* d = static_cast<Display*>(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), p.x, p.y, CurrentTime);
  Sync();
}

void XInput::Button(bool down) {
  // X button 1 is the primary mouse button.
  XTestFakeButtonEvent(static_cast<Display*>(display_), 1, down ? True : False, CurrentTime);
  Sync();
}

// Each step is followed by 30 ms of pumping, so the framework sees the move before the press and
// the press before the release.
void XInput::Click(juce::Point<int> p) {
  MoveTo(p);
  PumpFor(30);
  Button(true);
  PumpFor(30);
  Button(false);
  PumpFor(30);
}

void XInput::Key(const char* keysym, bool down) {
  auto* d = static_cast<Display*>(display_);
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  Sync();
}

// Returns early, without any effect, when the component has no window or there is no display. Each
// wait allows up to 1 s, and a timeout is not reported.
void XInput::Focus(juce::Component& component) {
  juce::ComponentPeer* peer = component.getPeer();
  if (peer == nullptr || display_ == nullptr) return;
  const auto window = reinterpret_cast<Window>(peer->getNativeHandle());
  // Keys go where the pointer is when it lies inside the focused window.
  MoveTo(component.getScreenBounds().getCentre());
  XSetInputFocus(static_cast<Display*>(display_), window, RevertToParent, CurrentTime);
  Sync();
  PumpUntil([&] { return peer->isFocused(); }, 1000);
  component.grabKeyboardFocus();
  PumpUntil([&] { return component.hasKeyboardFocus(true); }, 1000);
}

void XInput::Tap(const char* keysym) {
  Key(keysym, true);
  PumpFor(20);
  Key(keysym, false);
  PumpFor(20);
}

// --- Pictures -------------------------------------------------------------------------------------------

juce::Image Snapshot(juce::Component& component) {
  // The snapshot includes the component's children and is taken at scale 1.
  return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

std::filesystem::path OutputFolder() {
  const char* configured = std::getenv("TAMBORO_TEST_OUTPUT_DIR");
  // The environment variable is used only when it is set and non-empty. Errors from creating the
  // folder are ignored.
  std::filesystem::path folder = configured != nullptr && *configured != '\0'
                                     ? std::filesystem::path(configured)
                                     : std::filesystem::path(::testing::TempDir()) / "tamboro-panel";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

void WritePng(const juce::Image& image, const std::string& name) {
  const juce::File file(juce::String((OutputFolder() / (name + ".png")).string()));
  // JUCE's FileOutputStream appends to an existing file, so the old picture is deleted first.
  // Nothing is written if the stream fails to open.
  file.deleteFile();
  juce::FileOutputStream out(file);
  juce::PNGImageFormat png;
  if (out.openedOk()) png.writeImageToStream(image, out);
}

}  // namespace PanelTest

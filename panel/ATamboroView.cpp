// The front panel's input: pads, buttons, sliders, the computer keyboard and the window's commands
// become firmware events; notifications refresh the mode icons and the master level.
#include "panel/ATamboroView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

#include "core/AFirmwareEvent.h"
#include "core/ALatencyProbe.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANumericHelpers.h"
#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "documents/APadSampleChange.h"
#include "firmware/AComputerKeyboard.h"
#include "firmware/ASystemSettings.h"
#include "panel/AAboutBox.h"
#include "panel/ALevelMeter.h"
#include "panel/AMultiRootFileTree.h"
#include "panel/APanelFirmware.h"
#include "panel/APanelLookAndFeels.h"
#include "panel/ASimLCD.h"
#include "panel/ASystemSettingsWindow.h"
#include "panel/ATamboroBackground.h"

namespace {

namespace Flags = AFirmwareEventFlags;
namespace Cmd = APanelCommand;

// The bus names that event 19 points to: constant texts, never freed.
constexpr const char kDelay[] = "delay";
constexpr const char kReverb[] = "reverb";
constexpr const char kCompEq[] = "compEq";
constexpr const char kFreak[] = "freak";

// The letters that play pads 0-12, like a piano's keys.
constexpr const auto& kPadKeys = AComputerKeyboard::kPadKeys;

constexpr double kMasterUnity = 100.0;
constexpr double kMasterCurve = 4.388513;    // slider position to gain
constexpr double kMasterInverse = 0.227868;  // gain to slider position
constexpr double kDialStep = 0.04167;        // 24 steps a turn

// Modes of the mode menu, as GetCurrentModeId reports them.
enum Mode {
  kSong = 0,
  kPattern = 1,
  kJamm = 2,
  kKit = 3,
  kInstrument = 4,
  kSample = 5,
  kDelayBus = 11,
  kReverbBus = 12,
  kFreakBus = 13,
  kCompEqBus = 14
};

bool FromKeys(const juce::ApplicationCommandTarget::InvocationInfo& info) {
  return info.invocationMethod == juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress;
}

template <class T>
std::uintptr_t Payload(const T& value, const char* failure) {
  auto* payload = new (std::nothrow) T(value);
  if (payload == nullptr) throw AAllocationException(failure);
  return reinterpret_cast<std::uintptr_t>(payload);
}

}  // namespace

// Binds firmware_ to the link this constructor makes, which relies on ownedFirmware_ being
// initialized before firmware_; the view then owns the firmware it talks to.
ATamboroView::ATamboroView()
    : ownedFirmware_(std::make_unique<AFirmwarePanelLink>()), firmware_(*ownedFirmware_) {
  Build();
}

// Uses firmware that someone else owns; ownedFirmware_ stays empty, and the firmware has to stay
// alive for as long as the view posts to it.
ATamboroView::ATamboroView(APanelFirmware& firmware) : firmware_(firmware) { Build(); }

// Shared by both constructors. It wires children, listeners and keyboard focus, then enters the
// start mode and syncs the controls with the firmware's state.
void ATamboroView::Build() {
  setName("Tamboro view");
  CreateChildren();
  addChangeListener(this);
  // A skin can finish loading after this call, so the callback repaints the whole panel when its
  // image arrives.
  background_->onSkinApplied = [this] { repaint(); };
  // Without a settings instance the background keeps whatever skin it has by default.
  if (const ASystemSettings* settings = ASystemSettings::Instance()) {
    std::string pack, skin;
    settings->GetFlarnMode(pack, skin);
    background_->SetSkin(pack, skin);
  }
  ANotificationCenter::AddListener(kMessageMasterVolumeAtStart, this);
  ANotificationCenter::AddListener(kMessageEngineSoundStarted, this);
  ANotificationCenter::AddListener(kMessageModeChanged, this);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
  setSize(kWidth, kHeight);
  // A double click puts the slider back at 100, which GainToSlider maps to a gain of exactly 1.
  master_->setDoubleClickReturnValue(true, kMasterUnity);
  // Notifying: the first change rounds and stores the level once.
  master_->setValue(GainToSlider(firmware_.GetMasterVolume()), juce::sendNotificationSync);
  // The tree reads its roots from the firmware, so it can only be made once firmware_ is bound.
  fileTree_ = std::make_unique<AMultiRootFileTreeView>(firmware_);
  addAndMakeVisible(fileTree_.get());
  // Placed once here, not by the layout.
  fileTree_->setBounds(11, 65, 196, 557);
  ANotificationCenter::AddListener(kMessagePadSampleDropped, this);

  // Pads and buttons report to buttonStateChanged and buttonClicked; the pads need the state
  // changes to see presses and releases as they happen.
  for (auto& pad : pads_) pad->addListener(this);
  for (juce::Button* b : {static_cast<juce::Button*>(roll_.get()), static_cast<juce::Button*>(hold_.get()),
                          static_cast<juce::Button*>(song_.get()), static_cast<juce::Button*>(pattern_.get()),
                          static_cast<juce::Button*>(kit_.get()), static_cast<juce::Button*>(inst_.get()),
                          static_cast<juce::Button*>(sample_.get()), static_cast<juce::Button*>(freak_.get()),
                          static_cast<juce::Button*>(delay_.get()), static_cast<juce::Button*>(reverb_.get()),
                          static_cast<juce::Button*>(bang_.get()), static_cast<juce::Button*>(flarn_.get()),
                          static_cast<juce::Button*>(jamm_.get()), static_cast<juce::Button*>(tempo_.get())})
    b->addListener(this);
  // These three groups route their presses through this view's perform, the same path the window's
  // commands take.
  bank_->SetCommandTarget(this);
  muteSolo_->SetCommandTarget(this);
  transport_->SetCommandTarget(this);

  // Initialization errors are read only after the start mode has been entered.
  firmware_.EnterStartMode();
  const std::vector<std::string> errors = firmware_.GetInitializationErrors();
  if (!errors.empty()) {
    juce::String text;
    for (const std::string& e : errors) text << juce::String(e) << "\n";
    // Nothing waits on it: a run without a user never hangs here. Once it goes, the keys come to the
    // panel again: without a window manager nobody hands the keyboard back to the main window.
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::WarningIcon, "Initialization Errors", text, {}, nullptr,
        juce::ModalCallbackFunction::create([view = SafePointer<ATamboroView>(this)](int) {
          juce::MessageManager::callAsync([view] {
            if (view != nullptr) view->TakeKeyboardBack();
          });
        }));
  }
  // 0.5 is the wheel's centre, the no-bend position; it is set without notification so that no
  // pitch event goes out at start.
  pitch_->setValue(0.5, juce::dontSendNotification);

  for (juce::Component* c :
       {static_cast<juce::Component*>(pitch_.get()),       static_cast<juce::Component*>(mod_.get()),
        static_cast<juce::Component*>(cursorDial_.get()),  static_cast<juce::Component*>(dataDial_.get()),
        static_cast<juce::Component*>(transport_.get()),   static_cast<juce::Component*>(bank_.get()),
        static_cast<juce::Component*>(mix_.get()),         static_cast<juce::Component*>(lcd_.get()),
        static_cast<juce::Component*>(cursorLeft_.get()),  static_cast<juce::Component*>(dataLeft_.get()),
        static_cast<juce::Component*>(cursorRight_.get()), static_cast<juce::Component*>(dataRight_.get()),
        static_cast<juce::Component*>(song_.get()),        static_cast<juce::Component*>(pattern_.get()),
        static_cast<juce::Component*>(kit_.get()),         static_cast<juce::Component*>(inst_.get()),
        static_cast<juce::Component*>(sample_.get()),      static_cast<juce::Component*>(jamm_.get()),
        static_cast<juce::Component*>(freak_.get()),       static_cast<juce::Component*>(delay_.get()),
        static_cast<juce::Component*>(reverb_.get()),      static_cast<juce::Component*>(bang_.get()),
        static_cast<juce::Component*>(flarn_.get()),       static_cast<juce::Component*>(roll_.get()),
        static_cast<juce::Component*>(hold_.get()),        static_cast<juce::Component*>(master_.get()),
        static_cast<juce::Component*>(edit_.get()),        static_cast<juce::Component*>(save_.get()),
        static_cast<juce::Component*>(exit_.get()),        static_cast<juce::Component*>(undo_.get()),
        static_cast<juce::Component*>(insertCopy_.get()),  static_cast<juce::Component*>(delete_.get()),
        static_cast<juce::Component*>(export_.get()),      static_cast<juce::Component*>(volume_.get())}) {
    // None of these controls keeps the keyboard, so key presses keep reaching the view, where
    // keyStateChanged and the LCD's key listener see them.
    c->setWantsKeyboardFocus(false);
    c->setMouseClickGrabsKeyboardFocus(false);
  }
  for (auto& pad : pads_) {
    pad->setWantsKeyboardFocus(false);
    pad->setMouseClickGrabsKeyboardFocus(false);
  }

  InstallImages();
  // The LCD gets every key event this view receives.
  addKeyListener(lcd_.get());
  setWantsKeyboardFocus(true);
  // The view holds focus for its whole panel, and tab order starts at the view itself.
  setFocusContainerType(FocusContainerType::keyboardFocusContainer);
  setExplicitFocusOrder(1);
  // -1 is none of the Mode values; the icon for the real mode comes with the change message sent
  // at the end of Build.
  ShowModeIcon(-1);
  // The meter polls from the start; timerCallback stops it once the output goes silent.
  startTimer(kMeterPeriodMs);

  // The Bang button stands for the compEq bus here, in the same way as in buttonClicked and
  // perform.
  const std::pair<ATextButton*, const char*> buses[] = {
      {freak_.get(), kFreak}, {delay_.get(), kDelay}, {reverb_.get(), kReverb}, {bang_.get(), kCompEq}};
  for (const auto& [button, bus] : buses)
    button->setToggleState(firmware_.IsBusEnabled(bus), juce::dontSendNotification);
  // The firmware thread may have entered the start mode before the view listened for mode changes
  // (a first start enters it while the window is being made): the icon and the file tree follow the
  // mode that is current by the time the GUI thread gets here.
  sendChangeMessage();
}

ATamboroView::~ATamboroView() {
  // First: no broadcast reaches the view while its children go.
  ANotificationCenter::RemoveListenerEverywhere(this);
  // Stops the meter polling before the meter and its labels are destroyed along with the other
  // children.
  stopTimer();
  // Stops a skin that finishes loading late from calling repaint on a view that is being torn
  // down.
  if (background_ != nullptr) background_->onSkinApplied = nullptr;
  // The box lets go of aboutLook_ before either of them is destroyed.
  if (aboutBox_ != nullptr) aboutBox_->setLookAndFeel(nullptr);
  aboutBox_.reset();
  // Drops a level or sound-start update that HandleMessage has queued but not yet delivered.
  cancelPendingUpdate();
  removeChangeListener(this);
  // Undoes the addKeyListener made in Build.
  if (lcd_ != nullptr) removeKeyListener(lcd_.get());
  // These sliders may carry look-and-feels that are destroyed with the view; clearing them first
  // means no slider points at a freed look.
  if (pitch_ != nullptr) pitch_->setLookAndFeel(nullptr);
  if (mod_ != nullptr) mod_->setLookAndFeel(nullptr);
  if (master_ != nullptr) master_->setLookAndFeel(nullptr);
}

// --- Posting ---------------------------------------------------------------------------------------

AFirmwareEvent ATamboroView::MakeEvent(std::uint32_t type, std::uintptr_t param, std::uint32_t flags) const {
  // Puts together the three fields every event carries; param is either a small integer, a text
  // pointer or a heap payload made by Payload.
  AFirmwareEvent e;
  e.type = type;
  e.param = param;
  e.flags = flags;
  return e;
}

// Queued delivery: the firmware handles the event in order with its other queued events.
void ATamboroView::PostEvent(std::uint32_t type, std::uintptr_t param, std::uint32_t flags) {
  firmware_.PostEvent(MakeEvent(type, param, flags));
}

void ATamboroView::SendRealtimeEvent(std::uint32_t type, std::uintptr_t param, std::uint32_t flags) {
  // Offers the event to the realtime path as soon as it happens, alongside the queued one that
  // PostEvent sends.
  OfferRealtime(firmware_, MakeEvent(type, param, flags));
}

void ATamboroView::SendPadEvent(std::uint32_t type, int pad, std::uint16_t velocity, std::uint32_t flags) {
  // The pad index is narrowed to 16 bits; only 0 to 12 reach this call.
  const PadInfo info{static_cast<std::uint16_t>(pad), velocity};
  const char* failure = "ATamboroView::perform - Failed to allocate PadInfo.";
  // Realtime then queued, each copy with its own payload.
  SendRealtimeEvent(type, Payload(info, failure), flags);
  PostEvent(type, Payload(info, failure), flags);
}

// --- Modifier flags ------------------------------------------------------------------------------------

std::uint32_t ATamboroView::HeldBits() const {
  // Keeps only the 13 pad bits, whether a pad is held by the mouse or by a key. Example: pads 0
  // and 3 held gives 0b1001, which is then moved up to kFirstHeldPadBit.
  return ((mouseHeldPads_ | keyHeldPads_) & 0x1FFFu) << Flags::kFirstHeldPadBit;
}

// Ctrl alone gives kCtrl and Alt adds kAltKey. Ctrl+Shift swaps kCtrl for kShiftHeld, so
// Ctrl+Shift+Alt gives kAltKey plus kShiftHeld, while Shift alone gives nothing. The held-pad bits
// are always added.
std::uint32_t ATamboroView::PadFlags(const juce::ModifierKeys& mods) const {
  std::uint32_t flags = 0;
  if (mods.isCtrlDown()) flags = Flags::kCtrl;
  if (mods.isAltDown()) flags += Flags::kAltKey;
  if (mods.isCtrlDown() && mods.isShiftDown()) flags = flags - Flags::kCtrl + Flags::kShiftHeld;
  return flags + HeldBits();
}

std::uint32_t ATamboroView::ModeFlags(const juce::ModifierKeys& mods) const {
  // Alt turns a mode button press into its quick variant; the held pads travel with it.
  return (mods.isAltDown() ? Flags::kQuick : 0u) + HeldBits();
}

std::uint32_t ATamboroView::DataFlags(const juce::ModifierKeys& mods) const {
  // The first match wins: Ctrl+Shift+Alt gives kCtrlShift, Alt+Shift gives kAltShift, Alt alone
  // gives kAlt, and Ctrl alone adds nothing beyond the held bits.
  std::uint32_t flags = 0;
  if (mods.isCtrlDown() && mods.isShiftDown())
    flags = Flags::kCtrlShift;
  else if (mods.isAltDown() && mods.isShiftDown())
    flags = Flags::kAltShift;
  else if (mods.isAltDown())
    flags = Flags::kAlt;
  return flags + HeldBits();
}

std::uint32_t ATamboroView::StepFlags(const juce::ModifierKeys& mods) const {
  // Like DataFlags, except that plain Alt adds nothing to a step from the data buttons.
  std::uint32_t flags = 0;
  if (mods.isCtrlDown() && mods.isShiftDown())
    flags = Flags::kCtrlShift;
  else if (mods.isAltDown() && mods.isShiftDown())
    flags = Flags::kAltShift;
  return flags + HeldBits();
}

// --- Commands --------------------------------------------------------------------------------------------

juce::ApplicationCommandTarget* ATamboroView::getNextCommandTarget() {
  // Commands this view does not handle go to the nearest parent component that is a command
  // target.
  return findFirstTargetParentComponent();
}

void ATamboroView::getAllCommands(juce::Array<juce::CommandID>& commands) {
  // Each of the 13 pads has its own press id and its own release id, laid out as kPadPress+0..12
  // and kPadRelease+0..12.
  for (int n = 0; n < 13; ++n) {
    commands.add(Cmd::kPadPress + n);
    commands.add(Cmd::kPadRelease + n);
  }
  const juce::CommandID rest[] = {Cmd::kPlay,
                                  Cmd::kStop,
                                  Cmd::kRecord,
                                  Cmd::kSeekToBeginning,
                                  Cmd::kSeekBackwards,
                                  Cmd::kSeekForwards,
                                  Cmd::kPitchBend,
                                  Cmd::kModulate,
                                  Cmd::kFunctionButton,
                                  Cmd::kFunctionButton + 1,
                                  Cmd::kFunctionButton + 2,
                                  Cmd::kFunctionButton + 3,
                                  Cmd::kBankUp,
                                  Cmd::kBankDown,
                                  Cmd::kMute,
                                  Cmd::kSolo,
                                  Cmd::kCursorButton,
                                  Cmd::kDataButton,
                                  Cmd::kNew,
                                  Cmd::kSave,
                                  Cmd::kFile,
                                  Cmd::kDelete,
                                  Cmd::kEditOrAudition,
                                  Cmd::kUndo,
                                  Cmd::kDuplicate};
  // Registers the transport, controller, file and edit commands in one call.
  commands.addArray(rest, static_cast<int>(std::size(rest)));
  // Registers every id from kSongMode to kFreakBus, covering the mode items and the bus items that
  // getCommandInfo and perform handle.
  for (int id = Cmd::kSongMode; id <= Cmd::kFreakBus; ++id) commands.add(id);
}

void ATamboroView::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) {
  using juce::KeyPress;
  using juce::ModifierKeys;
  const int ctrl = ModifierKeys::ctrlModifier;
  const int ctrlAlt = ModifierKeys::ctrlModifier | ModifierKeys::altModifier;
  // Read once, so the ticks and the active states below all agree on a single mode.
  const int mode = firmware_.GetCurrentModeId();
  // Every command is given 0 as its flags; only default keys, ticks and active states vary between
  // commands.
  const auto set = [&](const char* name, const char* description, const char* category) {
    info.setInfo(name, description, category, 0);
  };
  // The pad commands have no default keys here; keyStateChanged follows the pad letters on its
  // own.
  if (id >= Cmd::kPadPress && id <= Cmd::kPadPress + 12) {
    set("Pad Press", "Triggers sounds.", "Pads");
    return;
  }
  if (id >= Cmd::kPadRelease && id <= Cmd::kPadRelease + 12) {
    set("Pad Release", "Ends playing sounds.", "Pads");
    return;
  }
  // The name counts from 1, so kFunctionButton + 2 is shown as "Function Button 3".
  if (id >= Cmd::kFunctionButton && id <= Cmd::kFunctionButton + 3) {
    set(("Function Button " + std::to_string(id - Cmd::kFunctionButton + 1)).c_str(),
        "Select the parameter or function shown in the display above this button.", "Controllers");
    return;
  }
  switch (id) {
    case Cmd::kPlay:
      set("Play", "Play a song or pattern.", "Transport");
      info.addDefaultKeypress(KeyPress::spaceKey, 0);
      break;
    case Cmd::kRecord:
      set("Record", "Record a pattern, sample or export.", "Transport");
      info.addDefaultKeypress('r', ctrl);
      break;
    case Cmd::kStop:
      set("Stop", "Stop a song or pattern.", "Transport");
      info.addDefaultKeypress(KeyPress::spaceKey, 0);
      break;
    case Cmd::kSeekToBeginning:
      set("Seek to beginning", "Return to the start a song or pattern.", "Transport");
      info.addDefaultKeypress('0', 0);
      break;
    case Cmd::kSeekBackwards:
      set("Seek backwards", "Move play head to previous beat in a song or pattern.", "Transport");
      info.addDefaultKeypress('-', 0);
      break;
    case Cmd::kSeekForwards:
      set("Seek forwards", "Move play head to the next beat in a song or pattern.", "Transport");
      info.addDefaultKeypress('+', 0);
      break;
    case Cmd::kBankUp:
      set("Bank Up Button", "Changes which octave the pads will trigger by increasing the notes.", "Mix");
      break;
    case Cmd::kBankDown:
      set("Bank Down Button", "Changes which octave the pads will trigger by decreasing the notes.", "Mix");
      break;
    case Cmd::kMute:
      set("Mute Button", "Mutes any track pressed with this button.", "Mix");
      break;
    case Cmd::kSolo:
      set("Solo Button", "Solos any track pressed with this button.", "Mix");
      break;
    case Cmd::kCursorButton:
      set("Cursor Button", "Simulates cursor button press.", "Controllers");
      info.addDefaultKeypress(KeyPress::escapeKey, 0);
      break;
    case Cmd::kDataButton:
      set("Data Button", "Simulates data button press.", "Controllers");
      info.addDefaultKeypress(KeyPress::returnKey, 0);
      break;
    case Cmd::kPitchBend:
      set("Pitch bend", "Change the pitch of the current note(s).", "Controllers");
      info.addDefaultKeypress('b', 0);
      break;
    case Cmd::kModulate:
      set("Modulate", "Change the cutoff/center frequency of the current track's filter.", "Controllers");
      break;
    case Cmd::kNew:
      set("New", "Create a new file.", "File Menu");
      info.addDefaultKeypress('n', ctrl);
      break;
    case Cmd::kSave:
      set("Save", "Save the current file", "File Menu");
      info.addDefaultKeypress('s', ctrl);
      break;
    case Cmd::kFile:
      set("File", "Rename the current file", "File Menu");
      break;
    case Cmd::kDelete:
      set("Delete", "Delete the current file", "File Menu");
      break;
    case Cmd::kEditOrAudition:
      set(firmware_.IsTopModeEditing() ? "Audition" : "Edit", "Go to edit mode", "File Menu");
      info.addDefaultKeypress('e', ctrl);
      break;
    case Cmd::kUndo:
      set("Undo", "Undo most recent action", "Edit Menu");
      info.addDefaultKeypress('z', ctrl);
      break;
    case Cmd::kDuplicate:
      set("Duplicate", "Duplicate current file", "Edit Menu");
      info.addDefaultKeypress('d', ctrl);
      break;
    case Cmd::kSongMode:
      set("Song", "Enter Song Mode", "Mode Menu");
      info.addDefaultKeypress('1', ctrl);
      // Each mode item is ticked when its Mode value matches the current mode, so the menu marks
      // the page the firmware is on.
      info.setTicked(mode == kSong);
      break;
    case Cmd::kPatternMode:
      set("Pattern", "Enter Pattern Mode", "Mode Menu");
      info.addDefaultKeypress('2', ctrl);
      info.setTicked(mode == kPattern);
      break;
    case Cmd::kKitMode:
      set("Kit", "Enter Kit Mode", "Mode Menu");
      info.addDefaultKeypress('3', ctrl);
      info.setTicked(mode == kKit);
      break;
    case Cmd::kInstrumentMode:
      set("Instrument", "Enter Instrument Mode", "Mode Menu");
      info.addDefaultKeypress('4', ctrl);
      info.setTicked(mode == kInstrument);
      break;
    case Cmd::kSampleMode:
      set("Sample", "Enter Sample Mode", "Mode Menu");
      info.addDefaultKeypress('5', ctrl);
      info.setTicked(mode == kSample);
      break;
    case Cmd::kJammMode:
      set("Jamm", "Enter Jamm Mode", "Mode Menu");
      // Ctrl+D is Duplicate's: a second command on one key would never be reached.
      info.addDefaultKeypress('j', ctrl);
      // In Jamm the key leaves the page again, as the Jamm button does.
      info.setActive(mode == kPattern || mode == kJamm);
      info.setTicked(mode == kJamm);
      break;
    case Cmd::kKitQuickEdit:
      set("Kit Quick Edit", "Enter Kit Quick Edit Mode", "Mode Menu");
      info.addDefaultKeypress('3', ctrlAlt);
      // Kit Quick Edit is only offered while a pattern is being edited.
      info.setActive(mode == kPattern && firmware_.IsTopModeEditing());
      break;
    case Cmd::kPatternQuickCreate:
      set("Pattern Quick Create", "Enter Pattern Quick Create Mode", "Mode Menu");
      info.addDefaultKeypress('2', ctrlAlt);
      // Pattern Quick Create is offered from Kit and Instrument, and Song Quick Create from
      // Pattern and Jamm.
      info.setActive(mode == kKit || mode == kInstrument);
      break;
    case Cmd::kSongQuickCreate:
      set("Song Quick Create", "Enter Song Quick Create Mode", "Mode Menu");
      info.addDefaultKeypress('1', ctrlAlt);
      info.setActive(mode == kPattern || mode == kJamm);
      break;
    case Cmd::kDelayBus:
      set("Delay", "Edit Delay", "Mode Menu");
      info.setTicked(mode == kDelayBus);
      break;
    case Cmd::kReverbBus:
      set("Reverb", "Edit Reverb", "Mode Menu");
      info.setTicked(mode == kReverbBus);
      break;
    case Cmd::kBangBus:
      set("Bang", "Edit Bang", "Mode Menu");
      // The Bang item ticks on kCompEqBus, matching the compEq bus that perform posts for it.
      info.setTicked(mode == kCompEqBus);
      break;
    case Cmd::kFreakBus:
      set("Freak", "Edit Freak", "Mode Menu");
      info.setTicked(mode == kFreakBus);
      break;
    // An id that is not listed gets no info.
    default:
      break;
  }
}

bool ATamboroView::perform(const InvocationInfo& info) {
  const int id = info.commandID;
  // The modifiers of the key or click that invoked the command, as the window received them: asking the
  // display would make a pad wait for a round trip to the X server before its note goes out.
  const juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
  // The pad index is the offset from kPadPress, so kPadPress + 5 is pad 5.
  if (id >= Cmd::kPadPress && id <= Cmd::kPadPress + 12) {
    const int pad = id - Cmd::kPadPress;
    // 127 is full velocity; the flags carry the modifiers and the pads held at the moment of the
    // press.
    SendPadEvent(kEventPadDown, pad, 127, PadFlags(mods));
    // Clicks come in through invokeDirectly, which is not a key press, so they release through
    // PressPadFromMouse rather than through this timer.
    if (FromKeys(info)) {
      // A key has no release of its own here: the pad lets go 100 ms later, and shows held till then.
      GetPad(pad)->ShowPlayedFromKey(true);
      // If the view is deleted during the delay, the safe pointer becomes null and the release is
      // skipped.
      juce::Component::SafePointer<ATamboroView> self(this);
      juce::Timer::callAfterDelay(kKeyPadReleaseMs, [self, pad] {
        if (self == nullptr) return;
        // The delayed release carries no modifier or held-pad flags.
        self->SendPadEvent(kEventPadUp, pad, 0, 0);
        self->GetPad(pad)->ShowPlayedFromKey(false);
      });
    }
    return true;
  }
  if (id >= Cmd::kPadRelease && id <= Cmd::kPadRelease + 12) {
    // The release carries the modifiers and held pads of the moment the pad is let go.
    SendPadEvent(kEventPadUp, id - Cmd::kPadRelease, 0, PadFlags(mods));
    return true;
  }
  if (id >= Cmd::kFunctionButton && id <= Cmd::kFunctionButton + 3) {
    // The soft key index is 0 to 3, counted from kFunctionButton.
    PostEvent(kEventSoftKey, AFirmwareEvent::ParamFromInt(id - Cmd::kFunctionButton), 0);
    return true;
  }
  // Every posted command counts as handled.
  const auto post = [&](std::uint32_t type, std::uintptr_t param = 0, std::uint32_t flags = 0) {
    PostEvent(type, param, flags);
    return true;
  };
  // Transport keys already reach the firmware as key presses.
  const auto notFromKeys = [&](std::uint32_t type) { return FromKeys(info) ? true : post(type); };
  switch (id) {
    case Cmd::kPlay:
      return notFromKeys(kEventPlay);
    case Cmd::kRecord:
      return post(kEventRecord);
    case Cmd::kStop:
      return notFromKeys(kEventStop);
    case Cmd::kSeekToBeginning:
      return notFromKeys(kEventBackToStart);
    case Cmd::kSeekBackwards:
      return notFromKeys(kEventBackOneBeat);
    case Cmd::kSeekForwards:
      return notFromKeys(kEventForwardOneBeat);
    case Cmd::kBankUp:
      return post(kEventBankUp);
    case Cmd::kBankDown:
      return post(kEventBankDown);
    case Cmd::kMute:
      return post(kEventMuteButton);
    case Cmd::kSolo:
      return post(kEventSoloButton);
    case Cmd::kCursorButton:
      return post(kEventCursorButton);
    case Cmd::kDataButton:
      return post(kEventDataButton);
    case Cmd::kPitchBend:
    case Cmd::kModulate:
      return true;  // the sliders do the work
    case Cmd::kNew:
      return post(kEventNew);
    case Cmd::kSave:
      return post(kEventSave);
    case Cmd::kFile:
      return post(kEventFile);
    case Cmd::kDelete:
      return post(kEventDelete);
    case Cmd::kEditOrAudition:
      // Decided on the firmware thread: an Exit clicked just before is handled first.
      return post(kEventEdit, 0, Flags::kEditOrAudition);
    case Cmd::kUndo:
      return post(kEventUndo);
    case Cmd::kDuplicate:
      return post(kEventDuplicate);
    case Cmd::kSongMode:
      return post(kEventSongButton);
    case Cmd::kPatternMode:
      return post(kEventPatternButton);
    case Cmd::kKitMode:
      // Kit and Instrument take ModeFlags, so Alt with the key turns the command into its quick
      // variant; the other mode commands post no flags.
      return post(kEventKitButton, 0, ModeFlags(mods));
    case Cmd::kInstrumentMode:
      return post(kEventInstrumentButton, 0, ModeFlags(mods));
    case Cmd::kSampleMode:
      return post(kEventSampleButton);
    case Cmd::kJammMode:
      return post(kEventJammButton);
    case Cmd::kKitQuickEdit:
      // The quick commands always add kQuick, whichever modifiers are down.
      return post(kEventKitButton, 0, HeldBits() + Flags::kQuick);
    case Cmd::kPatternQuickCreate:
      return post(kEventPatternButton, 0, HeldBits() + Flags::kQuick);
    case Cmd::kSongQuickCreate:
      return post(kEventSongButton, 0, HeldBits() + Flags::kQuick);
    case Cmd::kDelayBus:
      // Bus commands from the menu or keys always post kQuick, whereas the bus buttons in
      // buttonClicked add it only when Alt is held.
      return post(kEventEffectBusButton, AFirmwareEvent::TextParam(kDelay), Flags::kQuick);
    case Cmd::kReverbBus:
      return post(kEventEffectBusButton, AFirmwareEvent::TextParam(kReverb), Flags::kQuick);
    case Cmd::kBangBus:
      return post(kEventEffectBusButton, AFirmwareEvent::TextParam(kCompEq), Flags::kQuick);
    case Cmd::kFreakBus:
      return post(kEventEffectBusButton, AFirmwareEvent::TextParam(kFreak), Flags::kQuick);
    default:
      // Returning false reports the id as not handled by this view.
      return false;
  }
}

// --- Notifications ---------------------------------------------------------------------------------------

void ATamboroView::HandleMessage(const ANotification& notification) {
  switch (notification.messageId) {
    case kMessagePadSampleDropped: {
      // The envelope holds an APadSampleChange for this message id.
      const APadSampleChange& change = notification.envelope.GetMessageAs<APadSampleChange>();
      // The firmware owns the copy; the envelope keeps its own.
      APadSampleChange* copy = change.Clone();
      // A failed clone throws instead of posting an event with no payload.
      if (copy == nullptr) throw AAllocationException("ATamboroView::HandleMessage - pad sample change.");
      PostEvent(kEventSampleDroppedOnPad, AFirmwareEvent::MessageParam(copy), 0);
      break;
    }
    case kMessageMasterVolumeAtStart:
      // Kept in an atomic and applied later on the message thread by handleAsyncUpdate, so this
      // handler does not touch the slider itself.
      masterAtStart_ = notification.envelope.GetMessageAs<AFloatMessage>().GetValue();
      triggerAsyncUpdate();
      break;
    case kMessageEngineSoundStarted:
      // Restarting the meter is left to handleAsyncUpdate, which runs on the message thread where
      // timers live.
      soundStarted_ = true;
      triggerAsyncUpdate();
      break;
    case kMessageModeChanged:
    case kMessageFilesystemChanged:
      // Change messages coalesce, so several mode or file changes in quick succession lead to a
      // single refresh in changeListenerCallback.
      sendChangeMessage();
      break;
    default:
      break;
  }
}

void ATamboroView::handleAsyncUpdate() {
  // The flag is cleared as it is read, so one sound start restarts the meter at most once, and
  // only when it is not stopped and not already running.
  if (soundStarted_.exchange(false) && !meterStopped_ && !isTimerRunning()) startTimer(kMeterPeriodMs);
  // -1 marks that no level is waiting; the exchange takes the level and clears it, so a later
  // update does not apply the same level twice.
  const float level = masterAtStart_.exchange(-1.0f);
  if (level < 0.0f) return;
  // Without notification, so sliderValueChanged does not write the level back to the firmware.
  master_->setValue(GainToSlider(level), juce::dontSendNotification);
  repaint(MasterTextArea());
}

void ATamboroView::changeListenerCallback(juce::ChangeBroadcaster* source) {
  // This view also listens to itself; any other broadcaster is ignored.
  if (source != this) return;
  ShowModeIcon(firmware_.GetCurrentModeId());
  RefreshFileTree();
}

// --- Sliders
// -------------------------------------------------------------------------------------------------

float ATamboroView::SliderToGain(double value) {
  // Raises position/100 to kMasterCurve, then rounds the gain to a whole decibel. Example: 100
  // gives 1.0, while 50 gives 0.5^4.3885, about 0.0477, before rounding.
  if (value <= 0.0) return 0.0f;  // silence, without rounding minus infinity into an integer
  const double gain = std::pow(value * 0.01, kMasterCurve);
  return static_cast<float>(DecibelsToGain(RoundHalfAwayFromZero(GainToDecibels(gain))));
}

double ATamboroView::GainToSlider(float gain) {
  // kMasterInverse is 1/kMasterCurve, so this undoes SliderToGain's curve: a gain of 1 gives 100,
  // and a gain of zero or below gives 0.
  return gain <= 0.0f ? 0.0 : kMasterUnity * std::pow(static_cast<double>(gain), kMasterInverse);
}

juce::String ATamboroView::MasterLevelText(float gain) {
  // Written as a negated comparison so that a NaN gain also shows as "-inf dB".
  if (!(gain > 0.0f)) return "-inf dB";
  const double db = GainToDecibels(gain);
  char text[32];
  std::snprintf(text, sizeof text, "%.0f dB", db);
  // The plus sign is shown only when the rounded text is not "0 dB". Example: 0.3 dB prints "0 dB"
  // with no sign, while 0.6 dB prints "+1 dB".
  return (db > 0.0 && juce::String(text) != "0 dB" ? "+" : "") + juce::String(text);
}

juce::String ATamboroView::PeakText(float decibels) {
  // Any peak not above kNoMaximum, NaN included, shows as "-inf". Otherwise one decimal is shown,
  // e.g. -12 gives "-12.0".
  if (!(decibels > AStereoLevelMeter::kNoMaximum)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%2.1f", static_cast<double>(decibels));
  return text;
}

juce::Rectangle<int> ATamboroView::MasterTextArea() const {
  const juce::Rectangle<int> s = master_->getBounds();
  // A strip 20 px high directly above the master slider, reaching 3 px further to the left while
  // keeping the slider's right edge. paint draws the level text here and repaints target it.
  return {s.getX() - 3, s.getY() - 20, s.getWidth() + 3, 20};
}

void ATamboroView::sliderValueChanged(juce::Slider* slider) {
  // Only the data dial reads these modifiers.
  const juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
  if (slider == pitch_.get()) {
    // The pitch wheel takes the realtime path, while modulation, cursor and data go through the
    // queue.
    SendRealtimeEvent(kEventPitchBendWheel, Payload(static_cast<float>(pitch_->getValue()), "pitch bend"), 0);
  } else if (slider == mod_.get()) {
    PostEvent(kEventModulationWheel, Payload(static_cast<float>(mod_->getValue()), "modulation"), 0);
  } else if (slider == cursorDial_.get()) {
    // Moving the cursor dial sets the data dial back to 0, so that the next data turn starts from
    // a known position.
    dataDial_->SetValueRecorded(0.0, juce::dontSendNotification);
    PostEvent(kEventCursorPosition, Payload(static_cast<float>(cursorDial_->getValue()), "cursor"), 0);
  } else if (slider == dataDial_.get()) {
    // Sends both the dial's position and its delta, which GetDelta supplies.
    const DataInfo info{static_cast<float>(dataDial_->getValue()), static_cast<float>(dataDial_->GetDelta())};
    PostEvent(kEventDataWheelPosition, Payload(info, "DataInfo for data event."), DataFlags(mods));
  } else if (slider == master_.get()) {
    // The firmware receives the gain rounded to whole decibels, and the text above the slider is
    // redrawn to match.
    firmware_.SetMasterVolume(SliderToGain(master_->getValue()));
    repaint(MasterTextArea());
  }
}

void ATamboroView::sliderDragEnded(juce::Slider* slider) {
  // Only the pitch wheel springs back: returning it to 0.5 with a synchronous notification sends a
  // centred pitch-bend event.
  if (slider == pitch_.get()) pitch_->setValue(0.5, juce::sendNotificationSync);
}

// --- Buttons
// ---------------------------------------------------------------------------------------------------

int ATamboroView::PadIndexOf(const juce::Button* button) const {
  // A linear search over the 13 pads; -1 means the button is not a pad.
  for (int n = 0; n < 13; ++n)
    if (pads_[static_cast<std::size_t>(n)].get() == button) return n;
  return -1;
}

void ATamboroView::PressPadFromMouse(int pad, bool down) {
  // The pad's bit in mouseHeldPads_, e.g. pad 4 is 0x10.
  const std::uint32_t bit = 1u << pad;
  // mousePressedPads_ holds the pads that have sent a press but no release yet, so a pad is never
  // pressed twice or released without having been pressed.
  auto pressed = std::find(mousePressedPads_.begin(), mousePressedPads_.end(), pad);
  if (down) {
    // Held before the press goes out, so its held bits include the pad itself.
    mouseHeldPads_ |= bit;
    if (pressed == mousePressedPads_.end()) {
      ALatencyProbe::MarkPadPress("mouse");
      mousePressedPads_.push_back(pad);
      // invokeDirectly with false runs perform synchronously, and not as a key press, so no timed
      // release gets scheduled.
      invokeDirectly(Cmd::kPadPress + pad, false);
    }
  } else {
    // Cleared before the release is invoked, so the release's held bits no longer include this
    // pad.
    mouseHeldPads_ &= ~bit;
    if (pressed != mousePressedPads_.end()) {
      mousePressedPads_.erase(pressed);
      invokeDirectly(Cmd::kPadRelease + pad, false);
    }
  }
  // Repainted so that the pad shows its new held state.
  GetPad(pad)->repaint();
}

void ATamboroView::buttonStateChanged(juce::Button* button) {
  // Button states also change on hover, so for pads only a change in isDown away from the held bit
  // counts.
  const bool down = button->isDown();
  if (const int pad = PadIndexOf(button); pad >= 0) {
    const bool held = (mouseHeldPads_ & (1u << pad)) != 0;
    if (down != held) PressPadFromMouse(pad, down);
    return;
  }
  // Roll and Hold send a down and an up event only when their pressed state really changes; hover
  // changes do nothing.
  if (button == roll_.get() && down != rollDown_) {
    rollDown_ = down;
    PostEvent(down ? kEventKey8Down : kEventKey8Up, 0, 0);
  } else if (button == hold_.get() && down != holdDown_) {
    holdDown_ = down;
    PostEvent(down ? kEventKey9Down : kEventKey9Up, 0, 0);
  } else if (button == delete_.get() && down != deleteDown_) {
    deleteDown_ = down;
    if (down) PostEvent(kEventShiftState, 0, 0);
  }
}

void ATamboroView::buttonClicked(juce::Button* button) {
  // The modifiers of the click as the window received it. Asking the display instead puts its mouse
  // buttons over those of the events still waiting, and on a busy machine a waiting click is lost.
  const juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
  // Computed once for every button; Jamm ignores it and posts no flags.
  const std::uint32_t modeFlags = ModeFlags(mods);
  const auto bus = [&](const char* name) {
    PostEvent(kEventEffectBusButton, AFirmwareEvent::TextParam(name), modeFlags);
  };
  // Each button maps to a single event. The bus buttons pass their bus name as a text param, and
  // Tap Tempo takes the realtime path.
  if (button == song_.get())
    PostEvent(kEventSongButton, 0, modeFlags);
  else if (button == pattern_.get())
    PostEvent(kEventPatternButton, 0, modeFlags);
  else if (button == kit_.get())
    PostEvent(kEventKitButton, 0, modeFlags);
  else if (button == inst_.get())
    PostEvent(kEventInstrumentButton, 0, modeFlags);
  else if (button == sample_.get())
    PostEvent(kEventSampleButton, 0, modeFlags);
  else if (button == jamm_.get())
    PostEvent(kEventJammButton, 0, 0);
  else if (button == delay_.get())
    bus(kDelay);
  else if (button == reverb_.get())
    bus(kReverb);
  else if (button == bang_.get())
    bus(kCompEq);
  else if (button == freak_.get())
    bus(kFreak);
  else if (button == tempo_.get())
    SendRealtimeEvent(kEventTapTempo, 0, 0);
  else if (button == flarn_.get()) {
    // The Flarn button only changes the skin; nothing goes to the firmware.
    background_->NextSkin();
    repaint();
  } else if (button == edit_.get())
    PostEvent(kEventEdit, 0, 0);
  else if (button == save_.get())
    PostEvent(kEventSave, 0, 0);
  else if (button == exit_.get())
    PostEvent(kEventAudition, 0, 0);
  else if (button == undo_.get())
    PostEvent(kEventUndo, 0, 0);
  else if (button == insertCopy_.get())
    PostEvent(kEventDuplicate, 0, 0);
  else if (button == delete_.get())
    PostEvent(kEventDelete, 0, 0);
  else if (button == export_.get())
    PostEvent(kEventExportButton, 0, 0);
  else if (button == volume_.get())
    PostEvent(kEventVolumeButton, 0, 0);
  else if (button == system_.get()) {
    ShowSystemSettings();
    // The settings window is not modal, so the tree is refreshed as soon as the window is shown,
    // not when it closes.
    RefreshFileTree();
  } else if (button == leftReset_.get()) {
    // Clears the peak label and the meter's maximum for one side, then redraws right away.
    leftPeak_->setText({}, juce::dontSendNotification);
    meter_->ResetMaxLeft();
    ShowMeter();  // the meter may be resting
  } else if (button == rightReset_.get()) {
    rightPeak_->setText({}, juce::dontSendNotification);
    meter_->ResetMaxRight();
    ShowMeter();
  } else if (button == cursorLeft_.get() || button == cursorRight_.get()) {
    // The cursor dial goes back to 0 without an event; the step itself goes out as -1 or +1
    // through PostCursorStep.
    cursorDial_->setValue(0.0, juce::dontSendNotification);
    firmware_.PostCursorStep(button == cursorLeft_.get() ? -1 : 1);
  } else if (button == dataLeft_.get() || button == dataRight_.get()) {
    // One click moves the dial by a step of 1/24. Example: 0.5 becomes 0.54167, and the event
    // carries that position with a delta of +1.
    const double step = button == dataLeft_.get() ? -kDialStep : kDialStep;
    dataDial_->SetValueRecorded(dataDial_->getValue() + step, juce::dontSendNotification);
    const DataInfo info{static_cast<float>(dataDial_->getValue()), step < 0.0 ? -1.0f : 1.0f};
    PostEvent(kEventDataWheelStep, Payload(info, "DataInfo for data event."), StepFlags(mods));
  }
  // The mode icons do nothing.
}

// --- Keyboard, painting, timer
// ---------------------------------------------------------------------------------

bool ATamboroView::keyStateChanged(bool) {
  // Rebuilds keyHeldPads_ from the keyboard's current state on every change, so a missed key event
  // cannot leave a pad stuck as held.
  const AComputerKeyboard& keyboard = AComputerKeyboard::Current();
  for (int n = 0; n < 13; ++n) {
    if (keyboard.IsKeyDown(kPadKeys[n]))
      keyHeldPads_ |= 1u << n;
    else
      keyHeldPads_ &= ~(1u << n);
  }
  // Not used: the LCD's key listener also sees the change (event 83).
  return false;
}

void ATamboroView::modifierKeysChanged(const juce::ModifierKeys& modifiers) {
  // Every modifier change sends the shift state; it is set only while Ctrl and Shift are down
  // together.
  PostEvent(kEventShiftState, 0, modifiers.isCtrlDown() && modifiers.isShiftDown() ? Flags::kShiftHeld : 0u);
}

void ATamboroView::visibilityChanged() {
  // Takes the keys whenever the panel appears, so the pad letters and the command keys work
  // without a click.
  if (isShowing()) grabKeyboardFocus();
}

void ATamboroView::TakeKeyboardBack() {
  // Does nothing while the panel is hidden, since a hidden component cannot hold focus.
  if (!isShowing()) return;
  // The window first (the X focus), then the panel inside it.
  if (juce::ComponentPeer* peer = getPeer()) peer->grabFocus();
  grabKeyboardFocus();
}

void ATamboroView::paint(juce::Graphics& g) {
  // Nothing under the LCD, which paints every pixel of its own.
  g.excludeClipRegion(lcd_->getBounds());
  g.fillAll(juce::Colours::black);
  // Without a valid skin image only the black fill shows.
  if (background_->GetImage().isValid()) g.drawImageAt(background_->GetImage(), 0, 0);
  g.setColour(juce::Colours::white);
  g.setFont(juce::Font(10.0f, juce::Font::bold));
  // The level text is drawn from the firmware's current volume each time, so it shows the rounded
  // level that was stored.
  g.drawText(MasterLevelText(firmware_.GetMasterVolume()), MasterTextArea(), juce::Justification::centred,
             false);
  // The probe is told only once the panel has been drawn with its skin.
  if (background_->GetImage().isValid()) ALatencyProbe::PanelDrawn();
}

void ATamboroView::timerCallback() {
  // Asked before the levels are read: once it says silent, any later sound sends 2403.
  if (!firmware_.IsOutputAudible()) stopTimer();
  // Updates once more even after stopping, so the labels show the last levels.
  ShowMeter();
}

void ATamboroView::ShowMeter() {
  // The meter is updated before its maxima are read; a peak above 0 dB shows in red.
  meter_->Update();
  const std::pair<juce::Label*, float> labels[] = {{leftPeak_.get(), meter_->GetMaxLeftDb()},
                                                   {rightPeak_.get(), meter_->GetMaxRightDb()}};
  for (const auto& [label, peak] : labels) {
    label->setText(PeakText(peak), juce::dontSendNotification);
    label->setColour(juce::Label::textColourId,
                     peak > 0.0f ? juce::Colour(0xFFFF0000) : juce::Colour(0xFFFFFFFF));
  }
}

// --- Skins, About box, settings window ---------------------------------------------------------

void ATamboroView::SelectSkin(const std::string& pack, const std::string& modeName) {
  // Unlike Build, repaints right away rather than waiting for onSkinApplied.
  background_->SetSkin(pack, modeName);
  repaint();
}

void ATamboroView::ShowAboutBox() {
  // One box at a time: the one shown before (closed or not) goes first, then its look.
  if (aboutBox_ != nullptr) {
    // The old box is removed and drops its look before being destroyed, so the old aboutLook_ can
    // be replaced at the next line with no component still using it.
    removeChildComponent(aboutBox_.get());
    aboutBox_->setLookAndFeel(nullptr);
    aboutBox_.reset();
  }
  aboutLook_ = std::make_unique<juce::LookAndFeel_V1>();
  aboutBox_ = std::make_unique<AAboutBox>();
  aboutBox_->setLookAndFeel(aboutLook_.get());
  // Centred in the view; this uses the box's own size, so the box must know its size when it is
  // made.
  aboutBox_->setTopLeftPosition(getWidth() / 2 - aboutBox_->getWidth() / 2,
                                getHeight() / 2 - aboutBox_->getHeight() / 2);
  addAndMakeVisible(aboutBox_.get());
}

void ATamboroView::ShowSystemSettings() {
  // Each click another window; it deletes itself when closed.
  auto* window = new ASystemSettingsWindow(firmware_.IsPlugIn());
  window->centreAroundComponent(this, window->getWidth(), window->getHeight());
  // Kept above the panel so it is not hidden behind it.
  window->setAlwaysOnTop(true);
  window->setVisible(true);
  window->toFront(true);
}

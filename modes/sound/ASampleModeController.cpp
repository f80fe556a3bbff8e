// Sample mode's controller: the soft-key items, construction, activation, the event table and the
// hand-overs from other threads. Choosing and loading samples is in ASampleModeFiles.cpp, the pages
// in ASampleModePages.cpp, recording in ASampleRecording.cpp, processing and the document flows in
// ASampleOperations.cpp.
#include "modes/sound/ASampleModeController.h"

#include <algorithm>
#include <map>

#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/ADSR.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "lcd/screens/ASampleScreens.h"
#include "modes/sequencing/ASampleModeOpener.h"
#include "modes/sound/ASampleModeInternal.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

// The property kind shared by every soft-key function item and by the placeholder of empty slots.
constexpr int kSoftKeyKind = APropertyKind::kStepsOfTen;
// The parameter button handled below: while armed its press is swallowed, otherwise it clears
// thruTurnedOn_ and is passed on.
constexpr int kThruParameter = 10;
// Soft-key numbers that turn the page instead of pressing an item; they are tested before the
// 0..kLastSoftKeyIndex range, so they never reach PressSoftKey.
constexpr int kPreviousPage = 5;
constexpr int kNextPage = 6;

// What arrives on another thread and is handed to the firmware thread as event 86.
enum HandOver : std::uint32_t { kHandOverControl = 1, kHandOverMount = 2, kHandOverInputGain = 3 };
// Event 86 is shared: HandleControlEvent returns false for any other arg, so other handlers still
// get their own event-86 payloads.
constexpr std::uint32_t kHandOverTag = 0x53414d50;  // the event's arg: this mode's hand-over

// Carries one hand-over across threads. PostHandOver allocates it and the posted event owns it; on
// the firmware thread HandleHandedOver reads it and HandleControlEvent frees it with FreePayload.
class AHandOverMessage : public AMessage {
 public:
  AHandOverMessage(int what, float value, float delta, std::string name)
      : AMessage(kMessageKindFloat), what_(what), value_(value), delta_(delta), name_(std::move(name)) {}
  // Used only for logging: the hand-over kind as a number, then the control name.
  std::string ToString() const override {
    return "Sample mode hand-over " + std::to_string(what_) + " " + name_;
  }
  int what_;
  float value_;
  float delta_;
  std::string name_;
};

// A function-local static, so it is ready whenever a soft key is first pressed. The constructor
// stores itself here and the destructor clears it only if it still holds itself.
std::atomic<ASampleModeController*>& Target() {
  static std::atomic<ASampleModeController*> target{nullptr};
  return target;
}

// The text function of soft-key items: any value shows as an empty string.
std::string NoText(int) { return std::string(); }

// Built once, on the first SoftKeys() call, and lives for the process. std::map nodes never move,
// so the pointers handed to page sets stay valid for as long as the table exists.
struct SoftKeyTable {
  ASampleNonProperty placeholder;
  std::map<std::string, ASampleSoftKeyFunction> functions;

  SoftKeyTable() {
    // Piecewise emplace builds each function in place inside its map node. A repeated label would
    // keep its first entry.
    auto add = [this](const char* label, ASampleSoftKeyFunction::Handler handler) {
      functions.emplace(std::piecewise_construct, std::forward_as_tuple(label),
                        std::forward_as_tuple(label, handler));
    };
    add("New", &ASampleModeController::NewSample);
    add("Edit", &ASampleModeController::ShowEditScreen);
    add("Browse", &ASampleModeController::BrowseSamples);
    add("File", &ASampleModeController::RenameSample);
    add("Record", &ASampleModeController::ShowRecordScreen);
    add("Reverse", &ASampleModeController::ReverseSample);
    add("Trim", &ASampleModeController::ShowTrimScreen);
    add("Normalize", &ASampleModeController::NormalizeSample);
    add("Amplify", &ASampleModeController::AmplifySample);
    add("Time Stretch", &ASampleModeController::TimeStretchSample);
    add("Pitch Shift", &ASampleModeController::PitchShiftSample);
    add("Autochop", &ASampleModeController::Autochop);
    add("OK", &ASampleModeController::ApplyTrim);
    add("Cancel", &ASampleModeController::CancelTrim);
  }
  // Returns a pointer into the map, or null for an unknown label.
  const ASampleSoftKeyFunction* Find(const std::string& label) const {
    auto it = functions.find(label);
    return it != functions.end() ? &it->second : nullptr;
  }
};

SoftKeyTable& SoftKeys() {
  static SoftKeyTable table;
  return table;
}

// Looks up a soft-key function by label and passes it on as its AProperty base, the form the page
// sets take.
const AProperty* Key(const char* label) { return SoftKeys().Find(label); }

}  // namespace

using namespace SampleModeInternal;

// ---------------------------------------------------------------------------------------------------
// Soft-key items

ASampleSoftKeyFunction::ASampleSoftKeyFunction(const std::string& name, Handler handler)
    : ASamplePropertyHandler(name, 0, 0, kSoftKeyKind, &NoText, nullptr, nullptr, true), handler_(handler) {}

// Reads the target at press time, so a press always acts on whichever controller is registered
// now. With no controller registered, the press does nothing.
void ASampleSoftKeyFunction::Press() const {
  if (ASampleModeController* target = ASampleModeController::SoftKeyTarget()) (target->*handler_)();
}

ASampleNonProperty::ASampleNonProperty()
    : ASamplePropertyHandler("", 0, 0, kSoftKeyKind, &NoText, nullptr, nullptr, false) {}

ASampleModeController* ASampleModeController::SoftKeyTarget() { return Target().load(); }

const ASampleSoftKeyFunction* ASampleModeController::FindSoftKeyFunction(const std::string& label) {
  return SoftKeys().Find(label);
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

ASampleModeController::ASampleModeController(const AHardwareFile* requestedFile, AModeController* parent)
    : AEditableObjectController<ASample>(kModeSample, parent) {
  // Gives the controller a current object, the empty sample, before Activate runs. Without a file
  // manager, none is set here.
  if (AHardwareFileManager* files = Files()) SetCurrentObject(LoadSampleFile(files->GetEmptySampleFile()));
  // A private instrument used for auditioning. Its verb and echo sends are set to 0 and its freak
  // send to 1.
  preview_ = std::make_shared<SoundCore::Instrument>(
      "", "", std::make_unique<SoundCore::ADSR>(0.0f, 0.0f, 1.0f, 1000.0f));
  preview_->set_send_level(SoundCore::Instrument::kVerbSend, 0.0f);
  preview_->set_send_level(SoundCore::Instrument::kEchoSend, 0.0f);
  preview_->set_send_level(SoundCore::Instrument::kFreakSend, 1.0f);

  const AProperty* placeholder = &SoftKeys().placeholder;
  // All four page sets are made with the same placeholder item.
  for (auto& set : pageSets_) set = std::make_unique<ASoftKeyPageSet>(placeholder);
  for (const char* label : {"File", "Edit", "New", "Browse"}) pageSets_[kAuditionScreen]->AddItem(Key(label));
  for (const char* label :
       {"Record", "Reverse", "Trim", "Normalize", "Amplify", "Time Stretch", "Pitch Shift", "Autochop"})
    pageSets_[kEditScreen]->AddItem(Key(label));
  // The record page holds the sample's record properties first, then the Edit and Autochop keys.
  pageSets_[kRecordScreen]->AddItems(ASample::RecordPropertiesBegin(), ASample::RecordPropertiesEnd());
  pageSets_[kRecordScreen]->AddItem(Key("Edit"));
  pageSets_[kRecordScreen]->AddItem(Key("Autochop"));
  // The trim page holds the sample's edit properties first, then Cancel and OK, in that order.
  pageSets_[kTrimScreen]->AddItems(ASample::EditPropertiesBegin(), ASample::EditPropertiesEnd());
  pageSets_[kTrimScreen]->AddItem(Key("Cancel"));
  pageSets_[kTrimScreen]->AddItem(Key("OK"));

  // Only a copy is kept, so the caller's file need not outlive the constructor.
  if (requestedFile != nullptr) requestedFile_ = *requestedFile;
  // The newest controller becomes the target of every soft-key function.
  Target().store(this);
  ANotificationCenter::AddListener(kMessageVolumePageChanged, this);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
  if (APortTimeService* timer = APortTimeService::Instance()) {
    timer->AddClient(this, kRecordTickMs);
    // The flag is set only once registration has happened, so LeaveTimerService never removes a
    // client that was never added.
    inTimerService_ = true;
  }
}

// Leaves the timer first, so OnTimer cannot run on a controller that is partly torn down, then
// stops listening for notifications. A running take is stopped on the engine before the screens
// go.
ASampleModeController::~ASampleModeController() {
  LeaveTimerService();
  ANotificationCenter::RemoveListenerEverywhere(this);
  if (recording_) OnEngine([] { Core::StopExport(); });
  AFirmware& firmware = AFirmware::Instance();
  for (ASampleScreen* screen :
       {static_cast<ASampleScreen*>(editScreen_), static_cast<ASampleScreen*>(auditionScreen_),
        static_cast<ASampleScreen*>(recordScreen_), static_cast<ASampleScreen*>(trimScreen_)}) {
    // Screens that were never made are skipped. The others are removed from the firmware before
    // they are deleted, so it never holds a freed screen.
    if (screen == nullptr) continue;
    firmware.RemoveScreen(screen);
    delete screen;
  }
  if (AHardwareFileManager* files = Files()) {
    for (const AHardwareFile& temp :
         {AHardwareFile(files->GetBackupSampleFile()), AHardwareFile(files->GetUndoSampleFile()),
          AHardwareFile(files->GetTempRecordingFile())}) {
      // Deleting each temporary file is tried on its own. A failure is only logged, so the
      // destructor never throws and the remaining files are still tried.
      try {
        temp.Delete();
      } catch (const ATamboroException& error) {
        ALog::Err(error.what());
      }
    }
  }
  ASampleModeController* self = this;
  // Clears the target only if it is still this controller, so a newer controller's registration
  // survives this one's destruction.
  Target().compare_exchange_strong(self, nullptr);
}

// Can be called more than once: after the first call it returns at once.
void ASampleModeController::LeaveTimerService() {
  if (!inTimerService_) return;
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
  inTimerService_ = false;
}

void ASampleModeController::MakeScreens() {
  // Each screen is made only while its pointer is null, so later activations reuse the same
  // screens. A failed nothrow allocation becomes an AAllocationException.
  if (recordScreen_ == nullptr) {
    recordScreen_ = new (std::nothrow) ARecordSampleScreen();
    if (recordScreen_ == nullptr) throw AAllocationException("Could not create the sample edit screen.");
    recordScreen_->SetInputGainControl("Inp. Gain", -9);
    recordScreen_->SetVerbSendControl("Verb Send", -10);
    recordScreen_->SetFreakSendControl("Freak Send", -11);
    recordScreen_->SetDelaySendControl("Delay Send", -12);
    recordScreen_->AddControlListener(this);
  }
  if (editScreen_ == nullptr) {
    editScreen_ = new (std::nothrow) AEditSampleScreen();
    if (editScreen_ == nullptr) throw AAllocationException("Could not create the sample edit screen.");
    editScreen_->SetWaveDisplayId(-7);
    editScreen_->AddControlListener(this);
  }
  if (trimScreen_ == nullptr) {
    trimScreen_ = new (std::nothrow) ATrimSampleScreen();
    if (trimScreen_ == nullptr) throw AAllocationException("Could not create the sample edit screen.");
    trimScreen_->SetWaveDisplayId(-9);
    trimScreen_->AddControlListener(this);
  }
  // Unlike the other three screens, the audition screen gets no control listener, so it hands over
  // no control changes.
  if (auditionScreen_ == nullptr) {
    auditionScreen_ = new (std::nothrow) AAuditionSampleScreen();
    if (auditionScreen_ == nullptr) throw AAllocationException("Could not create the sample screen.");
    auditionScreen_->SetInfoFieldId(-7);
  }
}

void ASampleModeController::Activate() {
  // The base activation runs before the list and the screens are set up.
  AEditableObjectController<ASample>::Activate();
  if (AHardwareFileManager* files = Files()) {
    list_ = files->GetSampleList();
    // The empty sample lies outside the samples folder: the cursor ends at its category's start.
    if (list_) list_->SelectFile(files->GetEmptySampleFile());
  }
  MakeScreens();
  if (GetParent() != nullptr) {
    // A child records or shows one file: the one it was made for, else a new sample.
    AHardwareFileManager* files = Files();
    // A child opened with no file gets a new sample file from the manager. Without a manager, it
    // opens the empty requestedFile_.
    if (requestedFile_.GetPath().empty() && files != nullptr) requestedFile_ = files->GetNewSampleFile();
    OpenSampleFile(requestedFile_);
  } else {
    requestedFile_ = AHardwareFile();
    // Takes the file under the list cursor, or -1 when there is no list. currentScreen_ is cleared
    // before ReturnFromScreen picks the page to show.
    TakeListFile(list_ ? list_->GetIndex() : -1);
    currentScreen_ = nullptr;
    LoadListFile();
    ReturnFromScreen();
    SelectPagePropertyAtIndex(kSecondRow);
  }
  SetModeLed(kModeSample, true);
}

// ---------------------------------------------------------------------------------------------------
// Events

void ASampleModeController::Paint(ALcdCanvas& canvas) {
  // Draws nothing while inactive or before any screen has been chosen.
  if (IsActive() && currentScreen_ != nullptr) currentScreen_->Paint(canvas);
}

bool ASampleModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
  // Pad events on the realtime path are consumed and their payload freed; every other event
  // returns false.
  if (event.type == kEventPadDown || event.type == kEventPadUp) {
    AFirmwareEvent::FreePayload(event);
    return true;
  }
  return false;
}

bool ASampleModeController::HandleControlEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventPlay:
      return HandlePlay();
    case kEventStop:
      HandleStop();
      return true;
    case kEventRecord:
      return HandleRecordButton();
    case kEventMmcRecordStrobe:
      // The strobe only starts a take and the exit only ends one, so a repeated MMC message never
      // flips the state back.
      if (!recording_) HandleRecordButton();
      return true;
    case kEventMmcRecordExit:
      if (recording_) HandleRecordButton();
      return true;
    case kEventNoteOff:
    case kEventNoteOn:
      AFirmwareEvent::FreePayload(event);
      return true;
    case kEventSoftKey: {
      const int key = event.IntParam();
      ASoftKeyPageSet* set = CurrentPageSet();
      // At least one page, so the modulo never divides by zero. Example: with 3 pages, Next from
      // page 2 goes to 0 and Previous from 0 goes to 2.
      const int pages = set != nullptr ? std::max(1, set->GetPageCount()) : 1;
      if (key == kNextPage) {
        RefreshSoftKeys((pageIndex_ + 1) % pages);
      } else if (key == kPreviousPage) {
        RefreshSoftKeys(pageIndex_ == 0 ? pages - 1 : pageIndex_ - 1);
      } else if (key >= 0 && key <= kLastSoftKeyIndex) {
        // Key numbers outside the range are still taken, but nothing happens.
        PressSoftKey(key);
      }
      return true;
    }
    case kEventFileChosen: {
      // A payload that is not an AFileMessage is ignored but still freed.
      if (auto* message = event.Payload<AMessage>(); message != nullptr) {
        if (auto* file = dynamic_cast<AFileMessage*>(message)) ChooseSampleFile(file->GetFile());
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      // A wheel the selection does not use is still this mode's: a parent below must not act on it.
      if (!HandleDataWheelEvent(event)) AFirmwareEvent::FreePayload(event);
      return true;
    case kEventDataButton:
      // Negative selections, the rows such as kNameRow (-8), have no item to press.
      if (selectedIndex_ >= 0) PressSoftKey(selectedIndex_);
      return true;
    case kEventPadDown:
    case kEventPadUp: {
      // The pad LED turns on for a pad-down and off for a pad-up.
      if (const PadInfo* pad = event.Payload<PadInfo>()) SetPadLed(pad->pad, event.type == kEventPadDown, -1);
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventDelete:
      DeleteSample();
      return true;
    case kEventEdit:
      ShowEditScreen();
      return true;
    case kEventAudition:
      ReturnFromScreen();
      return true;
    case kEventDuplicate:
      return DuplicateSample();
    case kEventSave:
      return SaveSample();
    case kEventUndo:
      UndoEdit();
      return true;
    case kEventFile:
      RenameSample();
      // Taken while this mode is a child, so that the parent below does not act on it again.
      return GetParent() != nullptr;
    case kEventNew:
      NewSample();
      return GetParent() != nullptr;
    case kEventParameterButton:
      if (event.IntParam() != kThruParameter) return false;
      // While armed, the press is taken and thru stays as the record arming set it.
      if (armed_) return true;
      thruTurnedOn_ = false;  // the user owns thru now
      return false;
    case kEventRefresh:
      // Returns false so that other handlers of the refresh also see it.
      ApplyRecordTick();
      return false;
    case kEventDataFolderChanged:
      RefreshSampleList();
      return false;
    case kEventObjectPayload86:
      if (event.arg != kHandOverTag) return false;
      // The payload is freed after handling, whatever kind the message carries.
      HandleHandedOver(event);
      AFirmwareEvent::FreePayload(event);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------------
// Hand-overs from other threads

void ASampleModeController::PostHandOver(int what, float value, float delta, const std::string& name) {
  // Can run on any thread; it only allocates and posts. A failed allocation drops the hand-over
  // silently.
  auto* message = new (std::nothrow) AHandOverMessage(what, value, delta, name);
  if (message == nullptr) return;
  AFirmwareEvent event{kEventObjectPayload86, kHandOverTag, AFirmwareEvent::MessageParam(message)};
  // The message is deleted here if posting fails, because no handler will ever free it.
  if (!AFirmware::Instance().PostEvent(event)) delete message;
}

// Runs on the notifying thread, so the work is only posted and never done here. Other message ids
// are ignored.
void ASampleModeController::HandleMessage(const ANotification& notification) {
  if (notification.messageId == kMessageFilesystemChanged) {
    PostHandOver(kHandOverMount, 0.0f, 0.0f, "");
  } else if (notification.messageId == kMessageVolumePageChanged) {
    PostHandOver(kHandOverInputGain, 0.0f, 0.0f, "");
  }
}

void ASampleModeController::HandleScreenControl(float value, float delta, std::string name) {
  PostHandOver(kHandOverControl, value, delta, name);
}

// A payload of another message type, or an unknown kind, does nothing.
void ASampleModeController::HandleHandedOver(const AFirmwareEvent& event) {
  const auto* message = dynamic_cast<const AHandOverMessage*>(event.Payload<AMessage>());
  if (message == nullptr) return;
  switch (message->what_) {
    case kHandOverControl:
      ApplyScreenControl(message->value_, message->delta_, message->name_);
      break;
    case kHandOverMount:
      RefreshSampleList();
      break;
    case kHandOverInputGain:
      ShowInputGain();
      break;
    default:
      break;
  }
}

// Does nothing if the record properties have no "Inp. Gain". Otherwise it shows the value, then
// redraws each visible soft-key slot that holds that property.
void ASampleModeController::ShowInputGain() {
  const auto it = ASample::FindRecordProperty("Inp. Gain");
  if (it == ASample::RecordPropertiesEnd()) return;
  ShowPropertyValue(*it);
  for (int slot = 0; slot < ASoftKeyPageSet::kKeyCount; ++slot)
    if (ItemAt(slot) == *it) SetSoftKey(*it, slot);
}

// Does nothing when there is no current sample.
void ASampleModeController::ApplyScreenControl(float value, float delta, const std::string& name) {
  ASample* sample = GetCurrentObject();
  if (sample == nullptr) return;
  const auto record = ASample::FindRecordProperty(name);
  if (record != ASample::RecordPropertiesEnd()) {
    ASamplePropertyHandler* property = *record;
    // Turns the fraction into whole steps. Example: a range of 0..99 gives a span of 100, so a
    // value of 0.25 adjusts by 25, and 0.004 truncates to 0.
    const int span = property->GetMaximum() - property->GetMinimum() + 1;
    property->AdjustBy(sample, static_cast<int>(static_cast<float>(span) * value));
  } else if (name == "Start.WaveDisplay") {
    (*ASample::FindEditProperty("Start Point"))->AdjustByFraction(sample, value);
  } else if (name == "End.WaveDisplay") {
    (*ASample::FindEditProperty("End Point"))->AdjustByFraction(sample, delta);
  } else {
    // Unknown control names return before any redraw or refresh.
    return;
  }
  RefreshSampleScreen();
  // Posts a refresh, on which HandleControlEvent also runs ApplyRecordTick.
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}

// ---------------------------------------------------------------------------------------------------
// Registration

void RegisterSampleMode() {
  // The plain Sample mode, with no file and the parent from the request. Activation is left to the
  // caller.
  AModeTable::RegisterFactory(kModeSample, [](const AModeRequest& request) -> AModeController* {
    return new ASampleModeController(nullptr, request.parent);
  });
  SetSampleModeOpener([](const AHardwareFile& file, AModeController* parent) -> AModeController* {
    // The opener activates the controller before returning it, so the requested file is already
    // open.
    auto* controller = new ASampleModeController(&file, parent);
    controller->Activate();
    return controller;
  });
}

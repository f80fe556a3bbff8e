// Sample mode's controller: construction, activation, choosing and loading samples, the pages and
// their soft keys, selection, data wheel and the event table.
#include "modes/sound/ASampleModeController.h"

#include <algorithm>
#include <map>

#include "core/ALedManager.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "core/AUtilities.h"
#include "firmware/AFirmware.h"
#include "firmware/AFirmwareEventActions.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/ADSR.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/ASampleScreens.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/AEditableObjectFlows.h"
#include "modes/sequencing/ASampleModeOpener.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

constexpr int kSoftKeyKind = APropertyKind::kStepsOfTen;
constexpr int kThruParameter = 10;
constexpr int kPreviousPage = 5;
constexpr int kNextPage = 6;

// What arrives on another thread and is handed to the firmware thread as event 86.
enum HandOver : std::uint32_t { kHandOverControl = 1, kHandOverMount = 2, kHandOverInputGain = 3 };
constexpr std::uint32_t kHandOverTag = 0x53414d50;  // the event's arg: this mode's hand-over

class AHandOverMessage : public AMessage {
 public:
  AHandOverMessage(int what, float value, float delta, std::string name)
      : AMessage(kMessageKindFloat), what_(what), value_(value), delta_(delta), name_(std::move(name)) {}
  std::string ToString() const override {
    return "Sample mode hand-over " + std::to_string(what_) + " " + name_;
  }
  int what_;
  float value_;
  float delta_;
  std::string name_;
};

std::atomic<ASampleModeController*>& Target() {
  static std::atomic<ASampleModeController*> target{nullptr};
  return target;
}

std::string NoText(int) { return std::string(); }

struct SoftKeyTable {
  ASampleNonProperty placeholder;
  std::map<std::string, ASampleSoftKeyFunction> functions;

  SoftKeyTable() {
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
  const ASampleSoftKeyFunction* Find(const std::string& label) const {
    auto it = functions.find(label);
    return it != functions.end() ? &it->second : nullptr;
  }
};

SoftKeyTable& SoftKeys() {
  static SoftKeyTable table;
  return table;
}

const AProperty* Key(const char* label) { return SoftKeys().Find(label); }

AHardwareFileManager* Files() { return AHardwareFileManager::Instance(); }

// Engine calls that must not stop the mode when the engine cannot be had.
template <typename Call>
void OnEngine(Call&& call) {
  try {
    call();
  } catch (const AEngineException& error) {
    ALog::Err(error.what());
  }
}

void SetLight(const char* name, bool lit) {
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(name, lit, -1);
}

float Fraction(const AProperty& property, int value) {
  const int span = property.GetMaximum() - property.GetMinimum();
  // A property without range stands at its start.
  return span != 0 ? static_cast<float>(value - property.GetMinimum()) / static_cast<float>(span) : 0.0f;
}

bool IsFunction(const AProperty* item) {
  return dynamic_cast<const ASampleSoftKeyFunction*>(item) != nullptr;
}

const ASamplePropertyHandler* AsPageProperty(const AProperty* item) {
  if (item == nullptr || IsFunction(item) || dynamic_cast<const ASampleNonProperty*>(item) != nullptr)
    return nullptr;
  return dynamic_cast<const ASamplePropertyHandler*>(item);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Soft-key items

ASampleSoftKeyFunction::ASampleSoftKeyFunction(const std::string& name, Handler handler)
    : ASamplePropertyHandler(name, 0, 0, kSoftKeyKind, &NoText, nullptr, nullptr, true), handler_(handler) {}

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
  if (AHardwareFileManager* files = Files()) SetCurrentObject(LoadSampleFile(files->GetEmptySampleFile()));
  preview_ = std::make_shared<SoundCore::Instrument>(
      "", "", std::make_unique<SoundCore::ADSR>(0.0f, 0.0f, 1.0f, 1000.0f));
  preview_->set_send_level(SoundCore::Instrument::kVerbSend, 0.0f);
  preview_->set_send_level(SoundCore::Instrument::kEchoSend, 0.0f);
  preview_->set_send_level(SoundCore::Instrument::kFreakSend, 1.0f);

  const AProperty* placeholder = &SoftKeys().placeholder;
  for (auto& set : pageSets_) set = std::make_unique<ASoftKeyPageSet>(placeholder);
  for (const char* label : {"File", "Edit", "New", "Browse"}) pageSets_[kAuditionScreen]->AddItem(Key(label));
  for (const char* label :
       {"Record", "Reverse", "Trim", "Normalize", "Amplify", "Time Stretch", "Pitch Shift", "Autochop"})
    pageSets_[kEditScreen]->AddItem(Key(label));
  pageSets_[kRecordScreen]->AddItems(ASample::RecordPropertiesBegin(), ASample::RecordPropertiesEnd());
  pageSets_[kRecordScreen]->AddItem(Key("Edit"));
  pageSets_[kRecordScreen]->AddItem(Key("Autochop"));
  pageSets_[kTrimScreen]->AddItems(ASample::EditPropertiesBegin(), ASample::EditPropertiesEnd());
  pageSets_[kTrimScreen]->AddItem(Key("Cancel"));
  pageSets_[kTrimScreen]->AddItem(Key("OK"));

  if (requestedFile != nullptr) requestedFile_ = *requestedFile;
  Target().store(this);
  ANotificationCenter::AddListener(kMessageVolumePageChanged, this);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
  if (APortTimeService* timer = APortTimeService::Instance()) {
    timer->AddClient(this, kRecordTickMs);
    inTimerService_ = true;
  }
}

ASampleModeController::~ASampleModeController() {
  LeaveTimerService();
  ANotificationCenter::RemoveListenerEverywhere(this);
  if (recording_) OnEngine([] { Core::StopExport(); });
  AFirmware& firmware = AFirmware::Instance();
  for (ASampleScreen* screen :
       {static_cast<ASampleScreen*>(editScreen_), static_cast<ASampleScreen*>(auditionScreen_),
        static_cast<ASampleScreen*>(recordScreen_), static_cast<ASampleScreen*>(trimScreen_)}) {
    if (screen == nullptr) continue;
    firmware.RemoveScreen(screen);
    delete screen;
  }
  if (AHardwareFileManager* files = Files()) {
    for (const AHardwareFile& temp :
         {AHardwareFile(files->GetBackupSampleFile()), AHardwareFile(files->GetUndoSampleFile()),
          AHardwareFile(files->GetTempRecordingFile())}) {
      try {
        temp.Delete();
      } catch (const ATamboroException& error) {
        ALog::Err(error.what());
      }
    }
  }
  ASampleModeController* self = this;
  Target().compare_exchange_strong(self, nullptr);
}

void ASampleModeController::LeaveTimerService() {
  if (!inTimerService_) return;
  if (APortTimeService* timer = APortTimeService::Instance()) timer->RemoveClient(this);
  inTimerService_ = false;
}

ASample* ASampleModeController::LoadSampleFile(const AHardwareFile& file) {
  if (file.GetPath().empty()) return nullptr;
  std::string reason;
  try {
    if (ASample* loaded = LoadObject(file)) return loaded;
  } catch (const AFileException& error) {
    ALog::Err(error.what());
    reason = error.what();
  }
  ShowLoadFailure(file, reason);
  return nullptr;
}

void ASampleModeController::MakeScreens() {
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
  if (auditionScreen_ == nullptr) {
    auditionScreen_ = new (std::nothrow) AAuditionSampleScreen();
    if (auditionScreen_ == nullptr) throw AAllocationException("Could not create the sample screen.");
    auditionScreen_->SetInfoFieldId(-7);
  }
}

void ASampleModeController::Activate() {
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
    if (requestedFile_.GetPath().empty() && files != nullptr) requestedFile_ = files->GetNewSampleFile();
    OpenSampleFile(requestedFile_);
  } else {
    requestedFile_ = AHardwareFile();
    TakeListFile(list_ ? list_->GetIndex() : -1);
    currentScreen_ = nullptr;
    LoadListFile();
    ReturnFromScreen();
    SelectPagePropertyAtIndex(kSecondRow);
  }
  SetModeLed(kModeSample, true);
}

// ---------------------------------------------------------------------------------------------------
// Choosing and loading samples

void ASampleModeController::TakeListFile(int position) {
  AHardwareFile file = list_ ? list_->GetCurrentFile() : AHardwareFile();
  if (position == 0 && list_ && position < list_->GetCount(AFileListView::Range::WholeView) &&
      !file.GetPath().empty()) {
    listFile_ = file;
    return;
  }
  if (AHardwareFileManager* files = Files()) listFile_ = files->GetNewSampleFile();
}

void ASampleModeController::LoadListFile() {
  ASample* loaded = LoadSampleFile(listFile_);
  if (loaded == nullptr) return;
  SetCurrentObject(loaded);
  CurrentObjectChanged(loaded);
}

bool ASampleModeController::LoadWithQuestion(const AHardwareFile& file) {
  ASample* current = GetCurrentObject();
  if (current != nullptr && ObjectIsDirty(current)) {
    ShowConfirmation(kLoadNewText, EditableObjectFlows::kNo, EditableObjectFlows::kYes, &OnLoadNewAnswer,
                     this, current);
    return true;
  }
  ASample* loaded = LoadSampleFile(file);
  // A file that cannot be read leaves the sample there was: nothing is lost for it, and nothing
  // loads that file later.
  if (loaded == nullptr) {
    if (current != nullptr && file == listFile_) listFile_ = current->GetFile();
    return false;
  }
  SetCurrentObject(loaded);
  CurrentObjectChanged(loaded);
  return true;
}

void ASampleModeController::OnLoadNewAnswer(bool answer, void* controller, void* object) {
  if (controller == nullptr || object == nullptr || !EditableObjectFlows::IsLiveController(controller))
    return;
  auto* self = dynamic_cast<ASampleModeController*>(static_cast<AModeController*>(controller));
  auto* sample = static_cast<ASample*>(object);
  if (self == nullptr || sample != self->GetCurrentObject()) return;
  if (!answer) {
    self->DiscardChanges(sample);
    self->LoadListFile();
    return;
  }
  if (sample->IsWritable() && sample->GetFile().IsMounted()) {
    // A save that fails keeps the sample and asks again rather than dropping the work.
    if (!self->ShowSaveResult(sample)) {
      ShowConfirmation(kLoadNewText, EditableObjectFlows::kNo, EditableObjectFlows::kYes, &OnLoadNewAnswer,
                       self, sample);
      return;
    }
    self->LoadListFile();
    return;
  }
  // A read-only or scratch sample: a copy with its recorded or processed audio is named while the
  // next sample loads; cancelling the name asks the question again about the copy.
  self->PromptReplacedCopyName(self->CopyObject(sample));
  self->LoadListFile();
}

void ASampleModeController::OpenSampleFile(const AHardwareFile& file) {
  requestedFile_ = file;
  AHardwareFileManager* files = Files();
  if (files != nullptr && file == files->GetNewSampleFile()) {
    TakeListFile(-1);
    LoadListFile();
  } else {
    if (list_) list_->SelectFile(file);
    listFile_ = file;
    LoadWithQuestion(listFile_);
    ReloadPreview(false);
  }
  if (IsActive()) ShowRecordScreen();
}

bool ASampleModeController::ChooseSampleFile(const AHardwareFile& file) {
  const bool held = list_ && list_->SelectFile(file);
  // A file the list does not hold (another folder of a pack) is still the one the user chose.
  listFile_ = held ? list_->GetCurrentFile() : file;
  LoadWithQuestion(listFile_);
  ReloadPreview(false);
  ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(file));
  return held;
}

void ASampleModeController::LoadCursorFile() {
  TakeListFile(0);
  LoadWithQuestion(listFile_);
  ReloadPreview(false);
}

void ASampleModeController::RefreshSampleList() {
  if (!list_) return;
  list_->Refresh();
  ASample* current = GetCurrentObject();
  if (current == nullptr || IsScratch(current) || ObjectIsDirty(current)) return;
  AHardwareFileManager* files = Files();
  if (files != nullptr && current->GetFile() == files->GetEmptySampleFile()) return;
  std::unique_ptr<AFileListView> probe = list_->Clone();
  if (probe->SelectFile(current->GetFile())) return;
  LoadCursorFile();
}

void ASampleModeController::CurrentObjectChanged(ASample* sample) {
  ReloadPreview(true);
  if (sample == nullptr) return;
  try {
    sample->MakeBackup();
  } catch (const AFileException& error) {
    ALog::Err(error.what());
  }
}

void ASampleModeController::CurrentObjectRemoved(ASample*) {
  // The flows took the file out of the list already; the cursor stands on its neighbour.
  LoadCursorFile();
}

void ASampleModeController::RefreshObjectPaths(ASample*) { RefreshSampleList(); }

void ASampleModeController::DiscardChanges(ASample* sample) {
  if (sample == nullptr) return;
  try {
    sample->SwapWithBackup();
  } catch (const AFileException& error) {
    ALog::Err(error.what());
  }
}

// ---------------------------------------------------------------------------------------------------
// Preview and pages

void ASampleModeController::ReloadPreview(bool reloadFile) {
  ASample* sample = GetCurrentObject();
  if (reloadFile && sample != nullptr) {
    try {
      sample->Reload();
    } catch (const AFileException& error) {
      ALog::Err(error.what());
    }
  }
  SoundCore::SamplePtr engineSample = sample != nullptr ? sample->GetCurrentSample() : nullptr;
  if (engineSample) {
    auto layer = std::make_shared<SoundCore::InstrumentLayer>(engineSample);
    OnEngine([] { Core::StopAllNotes(); });
    preview_->set_layer(layer, 0);
    tickRate_.store(sample->GetSampleRate() != 0 ? sample->GetSampleRate() : 44100);
  }
  if (currentScreen_ != nullptr) currentScreen_->SetSample(engineSample);
  RefreshSampleScreen();
}

void ASampleModeController::RefreshSampleScreen() {
  ASample* sample = GetCurrentObject();
  if (currentScreen_ == nullptr || sample == nullptr) return;
  const int rate = static_cast<int>(sample->GetSampleRate() != 0 ? sample->GetSampleRate() : 44100);
  currentScreen_->SetLengthText(sample->FormatLength());
  const std::int64_t left = std::max<std::int64_t>(0, kRecordableFrames - sample->GetFrameCount());
  currentScreen_->SetAvailableTimeText(FormatSampleTime(left, rate));
  currentScreen_->SetAvailableTimeValue(static_cast<float>(static_cast<double>(left) / kRecordableFrames));
  const AHardwareFile& file = sample->GetFile();
  currentScreen_->SetName(file.GetDisplayName());
  currentScreen_->SetGroup(ToUpper(sample->GetCategory()));
  currentScreen_->SetStorageLocation(file.GetFilesystem());
  currentScreen_->SetPointTexts(sample->FormatStartTime(), sample->FormatEndTime());
  currentScreen_->RefreshWave();
  if (sample->HasLoop()) currentScreen_->SetLoopMarkers(sample->GetLoopStart(), sample->GetLoopEnd());
  for (auto it = ASample::RecordPropertiesBegin(); it != ASample::RecordPropertiesEnd(); ++it)
    ShowPropertyValue(*it);
  RefreshSoftKeys(pageIndex_);
}

void ASampleModeController::ShowPropertyValue(const ASamplePropertyHandler* property) {
  ASample* sample = GetCurrentObject();
  if (property == nullptr || sample == nullptr || currentScreen_ == nullptr) return;
  const std::string& name = property->GetName();
  const int value = property->GetValue(sample);
  const float fraction = Fraction(*property, value);
  ASystemSettings* settings = ASystemSettings::Instance();
  if (name == "Inp. Gain") {
    currentScreen_->SetInputGainValue(fraction);
  } else if (name == "Freak Send") {
    currentScreen_->SetFreakSendValue(fraction);
    if (settings != nullptr) settings->SetInputFreakSend(value);
  } else if (name == "Delay Send") {
    currentScreen_->SetDelaySendValue(fraction);
    if (settings != nullptr) settings->SetInputDelaySend(value);
  } else if (name == "Verb Send") {
    currentScreen_->SetVerbSendValue(fraction);
    if (settings != nullptr) settings->SetInputVerbSend(value);
  } else if (name == "Start Point" || name == "End Point" || name == "Auto Trim") {
    currentScreen_->SetPointTexts(sample->FormatStartTime(), sample->FormatEndTime());
    currentScreen_->RefreshWave();
  } else if (name == "View") {
    currentScreen_->SetViewMode(value);
  }
}

ASampleScreen* ASampleModeController::GetScreen(Screen screen) const {
  switch (screen) {
    case kEditScreen:
      return editScreen_;
    case kAuditionScreen:
      return auditionScreen_;
    case kRecordScreen:
      return recordScreen_;
    case kTrimScreen:
      return trimScreen_;
    default:
      return nullptr;
  }
}

int ASampleModeController::GetCurrentScreenIndex() const {
  for (int i = 0; i < kScreenCount; ++i)
    if (currentScreen_ != nullptr && GetScreen(static_cast<Screen>(i)) == currentScreen_) return i;
  return -1;
}

ASoftKeyPageSet* ASampleModeController::CurrentPageSet() const {
  const int index = GetCurrentScreenIndex();
  return index >= 0 ? pageSets_[index].get() : nullptr;
}

void ASampleModeController::ShowSampleScreen(Screen screen) {
  ASampleScreen* next = GetScreen(screen);
  if (next != nullptr) {
    AFirmware& firmware = AFirmware::Instance();
    if (currentScreen_ != nullptr) firmware.RemoveScreen(currentScreen_);
    highlightedRow_ = 0;
    currentScreen_ = next;
    currentScreen_->InvalidateTree();
    firmware.PushScreen(currentScreen_, this);
    onRecordScreen_.store(screen == kRecordScreen);
  }
  if (currentScreen_ != nullptr) {
    ASample* sample = GetCurrentObject();
    currentScreen_->SetSample(sample != nullptr ? sample->GetCurrentSample() : nullptr);
  }
}

const AProperty* ASampleModeController::ItemAt(int slot) const {
  const ASoftKeyPageSet* set = CurrentPageSet();
  return set != nullptr ? set->GetItem(pageIndex_, slot) : nullptr;
}

void ASampleModeController::RefreshSoftKeys(int page) {
  ASoftKeyPageSet* set = CurrentPageSet();
  if (set == nullptr || page < 0 || page >= set->GetPageCount()) return;
  pageIndex_ = page;
  for (int slot = 0; slot < ASoftKeyPageSet::kKeyCount; ++slot) {
    const AProperty* item = set->GetItem(page, slot);
    SetSoftKey(item, slot);
    if (item != nullptr && !item->IsSelectable() && selectedIndex_ == slot) {
      selectedIndex_ = slot - 1;
      currentScreen_->SelectField(selectedIndex_ >= 0 ? selectedIndex_ : -1);
    }
  }
}

void ASampleModeController::SetSoftKey(const AProperty* item, int slot) {
  if (currentScreen_ == nullptr || item == nullptr) return;
  const auto key = static_cast<unsigned>(slot);
  const ASamplePropertyHandler* property = AsPageProperty(item);
  ASample* sample = GetCurrentObject();
  currentScreen_->SetSoftKeyEnabled(item->IsSelectable(), key);
  currentScreen_->SetSoftKeyLabelOnly(property == nullptr, key);
  currentScreen_->SetSoftKeyLabel(item->GetName(), key);
  if (property != nullptr && sample != nullptr) {
    currentScreen_->SetSoftKeyValueText(property->GetValueText(sample), key);
    if (currentScreen_ == recordScreen_)
      currentScreen_->SetSoftKeyFloatValue(Fraction(*property, property->GetValue(sample)), key);
  } else {
    currentScreen_->SetSoftKeyValueText("", key);
  }
  ShowPropertyValue(property);
}

bool ASampleModeController::IsScratch(const ASample* sample) {
  return sample != nullptr && sample->GetName() == ASample::kNewSampleName;
}

bool ASampleModeController::IsEditableOrScratch(const ASample* sample) const {
  return sample != nullptr && (sample->IsWritable() || IsScratch(sample));
}

void ASampleModeController::ShowAlert(const std::string& text) {
  ShowConfirmation(text, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
}

void ASampleModeController::PressSoftKey(int slot) {
  const AProperty* item = ItemAt(slot);
  if (item == nullptr) return;
  if (item->IsSelectable()) SelectPagePropertyAtIndex(slot);
  if (currentScreen_ == editScreen_ && !IsEditableOrScratch(GetCurrentObject())) {
    ShowAlert(kReadOnlyText);
    return;
  }
  if (const auto* function = dynamic_cast<const ASampleSoftKeyFunction*>(item))
    (this->*function->GetHandler())();
}

// ---------------------------------------------------------------------------------------------------
// Selection and the data wheel

void ASampleModeController::HighlightRow(int row, bool on) {
  if (currentScreen_ == nullptr) return;
  switch (row) {
    case kNameRow:
    case kNameRowAgain:
      currentScreen_->SelectName(on);
      break;
    case kSecondRow:
      currentScreen_->SelectGroup(on);
      break;
    default:
      break;
  }
}

void ASampleModeController::SelectPagePropertyAtIndex(int index) {
  if (currentScreen_ == nullptr) return;
  if (index < 0 && currentScreen_ == auditionScreen_ && index > kSecondRow) {
    if (selectedIndex_ >= 0) {
      index = kSecondRow;
    } else {
      index = 0;
    }
  }
  if (index < 0) {
    if (index != kNameRow && index != kSecondRow && index != kNameRowAgain) return;
    if (highlightedRow_ != 0) HighlightRow(highlightedRow_, false);
    currentScreen_->SelectField(-1);
    HighlightRow(index, true);
    highlightedRow_ = index;
    selectedIndex_ = index;
    return;
  }
  ASoftKeyPageSet* set = CurrentPageSet();
  if (set == nullptr || index > kLastSoftKeyIndex) return;
  const bool forward = index >= selectedIndex_;
  int slot = forward ? set->FindSelectableForward(index, pageIndex_)
                     : set->FindSelectableBackward(index, pageIndex_);
  // The search steps over empty keys in the direction of travel; none left selects nothing.
  if (slot < 0 || slot > kLastSoftKeyIndex) return;
  if (highlightedRow_ != 0) {
    HighlightRow(highlightedRow_, false);
    highlightedRow_ = 0;
  }
  currentScreen_->SelectField(slot);
  selectedIndex_ = slot;
}

void ASampleModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                            std::uint32_t interval, bool& relative) {
  if (selectedIndex_ < 0) return;
  const ASamplePropertyHandler* property = AsPageProperty(ItemAt(selectedIndex_));
  if (property == nullptr) return;
  ASample* sample = GetCurrentObject();
  const float value = sample != nullptr ? static_cast<float>(property->GetValue(sample)) : 0.0f;
  ScaleDataWheelDelta(info, flags, interval, relative, property->GetKind(), value, relative);
}

bool ASampleModeController::ApplyDataWheel(DataInfo* info, bool relative, bool) {
  if (info == nullptr) return false;
  const float amount = info->delta;
  if (selectedIndex_ == kNameRow) {
    if (!list_) return false;
    // Past the last file the cursor wraps to the first, and back.
    if (amount > 0.0f) {
      list_->Next(AFileListView::Range::WholeView, 1);
      if (list_->GetCurrentFile().GetPath().empty()) list_->MoveToFirst(AFileListView::Range::WholeView);
    } else {
      list_->Previous(AFileListView::Range::WholeView, 1);
    }
    TakeListFile(0);
    LoadCursorFile();
    return true;
  }
  if (selectedIndex_ == kSecondRow) {
    if (!list_) return false;
    const int steps = std::max(1, static_cast<int>(std::abs(amount)));
    const bool moved = amount > 0.0f ? list_->NextGroup(steps) : list_->PreviousGroup(steps);
    if (moved) {
      TakeListFile(0);
      LoadCursorFile();
    }
    return true;
  }
  if (selectedIndex_ >= 0 && IsEditing()) {
    const AProperty* item = ItemAt(selectedIndex_);
    const ASamplePropertyHandler* property = AsPageProperty(item);
    ASample* sample = GetCurrentObject();
    if (property == nullptr || sample == nullptr) return false;
    const_cast<ASamplePropertyHandler*>(property)->Adjust(sample, relative, amount);
    RefreshSampleScreen();
    SetSoftKey(item, selectedIndex_);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Screens reached by keys and buttons

void ASampleModeController::NewSample() {
  if (AHardwareFileManager* files = Files()) {
    const AHardwareFile scratch = files->GetNewSampleFile();
    // "New" starts from the scratch sample whatever the list holds.
    if (list_) list_->SelectFile(scratch);
    listFile_ = scratch;
    LoadWithQuestion(listFile_);
    ReloadPreview(false);
    ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(scratch));
  }
  ShowRecordScreen();
}

void ASampleModeController::BrowseSamples() { RequestBrowseSamplesMode(); }

void ASampleModeController::ShowEditScreen() {
  SetEditing(true);
  ShowSampleScreen(kEditScreen);
  SelectPagePropertyAtIndex(kNameRow);
  if (CurrentPageSet() != nullptr && CurrentPageSet()->GetPageCount() > 0) RefreshSoftKeys(0);
  RefreshSampleScreen();
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

void ASampleModeController::ShowTrimScreen() {
  SetEditing(true);
  ShowSampleScreen(kTrimScreen);
  SelectPagePropertyAtIndex(kNameRowAgain);
  RefreshSoftKeys(0);
  RefreshSampleScreen();
}

void ASampleModeController::FinishTrim(bool apply) {
  if (apply) {
    if (ASample* sample = GetCurrentObject()) {
      try {
        sample->TrimToPoints();
      } catch (const AFileException& error) {
        ShowAlert(std::string(ASample::kTrimFailedText) + error.what());
      }
    }
    ReloadPreview(true);
  }
  ReturnFromScreen();
}

void ASampleModeController::ReturnFromScreen() {
  SetLight("Record", false);
  if (GetParent() != nullptr && currentScreen_ != trimScreen_) {
    GetParent()->AddEventAction(new ADeleteChildOnDeactivateEventAction(GetParent()));
    RequestClose(0);
    ANotificationCenter::Broadcast(kMessageModeChanged);
    return;
  }
  Disarm();
  if (currentScreen_ != nullptr && currentScreen_ == trimScreen_) {
    SetEditing(true);
    ShowSampleScreen(kEditScreen);
  } else if (requestedFile_.GetPath().empty()) {
    SetEditing(false);
    onRecordScreen_.store(false);
    ShowSampleScreen(kAuditionScreen);
  } else {
    SetEditing(true);
    ShowSampleScreen(kRecordScreen);
  }
  if (highlightedRow_ != 0) HighlightRow(highlightedRow_, false);
  highlightedRow_ = 0;
  selectedIndex_ = kNameRow;
  if (currentScreen_ != nullptr) currentScreen_->SelectField(-1);
  pageIndex_ = 0;
  RefreshSoftKeys(0);
  ReloadPreview(false);
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

// ---------------------------------------------------------------------------------------------------
// Browse child

void ASampleModeController::LoadBrowsedFile(const AHardwareFile& file) {
  ChooseSampleFile(file);
  ReloadPreview(true);
}

void ASampleModeController::EditBrowsedFile(const AHardwareFile& file) {
  ChooseSampleFile(file);
  ShowEditScreen();
}

void ASampleModeController::OpenFileMenu(const AHardwareFile& file) {
  ChooseSampleFile(file);
  RenameSample();
}

bool ASampleModeController::AttachBrowseChild(AModeController* child) {
  auto* browse = dynamic_cast<ABrowseModeController*>(child);
  if (browse == nullptr) return false;
  browse->Activate();
  browse->Configure("BROWSE SAMPLES", ASampleScreen::kModeIcon, true);
  if (list_) {
    // Every category, the cursor staying on the current file.
    list_->SetCategoryFilter(AFileListView::kAnyCategory);
    if (!listFile_.GetPath().empty()) list_->SelectFile(listFile_);
    browse->SetFolder(*list_);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Events

void ASampleModeController::Paint(ALcdCanvas& canvas) {
  if (IsActive() && currentScreen_ != nullptr) currentScreen_->Paint(canvas);
}

bool ASampleModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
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
      const int pages = set != nullptr ? std::max(1, set->GetPageCount()) : 1;
      if (key == kNextPage) {
        RefreshSoftKeys((pageIndex_ + 1) % pages);
      } else if (key == kPreviousPage) {
        RefreshSoftKeys(pageIndex_ == 0 ? pages - 1 : pageIndex_ - 1);
      } else if (key >= 0 && key <= kLastSoftKeyIndex) {
        PressSoftKey(key);
      }
      return true;
    }
    case kEventFileChosen: {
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
      if (selectedIndex_ >= 0) PressSoftKey(selectedIndex_);
      return true;
    case kEventPadDown:
    case kEventPadUp: {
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
      if (armed_) return true;
      thruTurnedOn_ = false;  // the user owns thru now
      return false;
    case kEventRefresh:
      ApplyRecordTick();
      return false;
    case kEventDataFolderChanged:
      RefreshSampleList();
      return false;
    case kEventObjectPayload86:
      if (event.arg != kHandOverTag) return false;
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
  auto* message = new (std::nothrow) AHandOverMessage(what, value, delta, name);
  if (message == nullptr) return;
  AFirmwareEvent event{kEventObjectPayload86, kHandOverTag, AFirmwareEvent::MessageParam(message)};
  if (!AFirmware::Instance().PostEvent(event)) delete message;
}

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

void ASampleModeController::ShowInputGain() {
  const auto it = ASample::FindRecordProperty("Inp. Gain");
  if (it == ASample::RecordPropertiesEnd()) return;
  ShowPropertyValue(*it);
  for (int slot = 0; slot < ASoftKeyPageSet::kKeyCount; ++slot)
    if (ItemAt(slot) == *it) SetSoftKey(*it, slot);
}

void ASampleModeController::ApplyScreenControl(float value, float delta, const std::string& name) {
  ASample* sample = GetCurrentObject();
  if (sample == nullptr) return;
  const auto record = ASample::FindRecordProperty(name);
  if (record != ASample::RecordPropertiesEnd()) {
    ASamplePropertyHandler* property = *record;
    const int span = property->GetMaximum() - property->GetMinimum() + 1;
    property->AdjustBy(sample, static_cast<int>(static_cast<float>(span) * value));
  } else if (name == "Start.WaveDisplay") {
    (*ASample::FindEditProperty("Start Point"))->AdjustByFraction(sample, value);
  } else if (name == "End.WaveDisplay") {
    (*ASample::FindEditProperty("End Point"))->AdjustByFraction(sample, delta);
  } else {
    return;
  }
  RefreshSampleScreen();
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventRefresh});
}

// ---------------------------------------------------------------------------------------------------
// Registration

void RegisterSampleMode() {
  AModeTable::RegisterFactory(kModeSample, [](const AModeRequest& request) -> AModeController* {
    return new ASampleModeController(nullptr, request.parent);
  });
  SetSampleModeOpener([](const AHardwareFile& file, AModeController* parent) -> AModeController* {
    auto* controller = new ASampleModeController(&file, parent);
    controller->Activate();
    return controller;
  });
}

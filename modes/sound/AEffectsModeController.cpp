// The effects mode controller: the buses, opening a bus, its presets and effect list, the two pages,
// the firmware events, the saved state and the mode's registration.
#include "modes/sound/AEffectsModeController.h"

#include <tinyxml.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>

#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "documents/ADocumentXml.h"
#include "engine/audio/AEffectManager.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AModalDialog.h"
#include "lcd/screens/AEffectPresetScreen.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

constexpr const char* kModeElement = "Mode";
constexpr const char* kNameAttribute = "name";
constexpr const char* kBusAttribute = "bus";
constexpr const char* kPresetElement = "EffectPreset";
constexpr const char* kFileMessagePrefix = "EffectsModeController received file message: ";
// compEq joins its slot 4 and slot 3 names with this separator.
constexpr char kNameSeparator = ',';

EffectsApi::AEffectManager& Effects() { return EffectsApi::AEffectManager::Instance(); }

// The names of a joined list that name an effect: a slot without a plug-in gives an empty name.
std::vector<std::string> SplitEffectNames(const std::string& joined) {
  std::vector<std::string> names;
  std::stringstream stream(joined);
  std::string name;
  while (std::getline(stream, name, kNameSeparator)) {
    // Empty fields are dropped, so "a,,b" gives {a, b}, "a," gives {a}, and an empty string gives
    // no names at all.
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// The effect a freak preset plays once read: the last one of the freak list that it lists and
// runs (those it replaced are kept as read); the last one listed when it runs none of them.
std::string PlayedFreakEffect(const AEffectPreset& preset, const std::vector<std::string>& freakList) {
  // Walks the preset's effects from the back: the reverse of the end is the last effect, and the
  // reverse of the begin is the stop point.
  const auto last = std::make_reverse_iterator(preset.EffectsEnd());
  const auto none = std::make_reverse_iterator(preset.EffectsBegin());
  const auto played = std::find_if(last, none, [&](const std::string& name) {
    return !preset.HoldsEffectAsRead(name) &&
           std::find(freakList.begin(), freakList.end(), name) != freakList.end();
  });
  // Dereferencing last needs at least one effect, and both callers check GetEffectCount() first.
  // With effects {x, y} and neither of them matching, the result is y.
  return played != none ? *played : *last;
}

}  // namespace

// Three distinct tokens let HandleHandOver tell which kind of work a posted event carries.
AEffectsModeController::AEffectsModeController(int modeId, AModeController* parent)
    : AEditableObjectController<AEffectPreset>(modeId, parent),
      listToken_(NextDialogEventToken()),
      busToken_(NextDialogEventToken()),
      gaugeToken_(NextDialogEventToken()) {}

AEffectsModeController::~AEffectsModeController() {
  // Messages arrive on other threads: no call may reach this controller once its parts start to go.
  ANotificationCenter::RemoveListenerEverywhere(this);
  // The firmware must hold no pointer to the pages that the screen members free when they are
  // destroyed.
  AFirmware& firmware = AFirmware::Instance();
  if (auditionScreen_ != nullptr) firmware.RemoveScreen(auditionScreen_.get());
  if (editScreen_ != nullptr) firmware.RemoveScreen(editScreen_.get());
}

// --- the buses --------------------------------------------------------------------------------------

std::string AEffectsModeController::GetBusEffectNames(const std::string& bus) {
  // Delay uses slot 1, reverb uses slot 0 and freak uses slot 2. compEq gives slot 4 then slot 3.
  // An unknown bus gives an empty string, which splits into no names.
  if (bus == kDelayBus) return Effects().GetSlot1EffectName();
  if (bus == kReverbBus) return Effects().GetSlot0EffectName();
  if (bus == kFreakBus) return Effects().GetSlot2EffectName();
  if (bus == kCompEqBus) return Effects().GetSlot4EffectName() + kNameSeparator + Effects().GetSlot3EffectName();
  return std::string();
}

bool AEffectsModeController::IsBusEnabled(const std::string& bus) {
  const std::vector<std::string> names = SplitEffectNames(GetBusEffectNames(bus));
  // A bus whose slots hold no plug-in counts as off.
  if (names.empty()) return false;
  EffectsApi::AEffectManager& effects = Effects();
  // Only the first named effect's slot decides whether the bus is on.
  return effects.IsSlotEnabled(effects.SlotForEffectName(names.front()));
}

void AEffectsModeController::ToggleBus(const std::string& bus) {
  EffectsApi::AEffectManager& effects = Effects();
  bool on = false;
  // Each slot is flipped on its own, and on ends as the last slot's state. For compEq with slot 4
  // on and slot 3 off, a toggle leaves slot 4 off and slot 3 on, and the light is lit.
  for (const std::string& name : SplitEffectNames(GetBusEffectNames(bus))) {
    const int slot = effects.SlotForEffectName(name);
    effects.SetSlotEnabled(slot, !effects.IsSlotEnabled(slot));
    on = effects.IsSlotEnabled(slot);
  }
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(bus, on, 0);
  // Listeners, this controller included, react on the firmware thread through a posted hand-over.
  ANotificationCenter::Broadcast(kMessageEffectBusSwitched);
}

std::string AEffectsModeController::BusLabel(const std::string& bus) {
  // compEq is shown under its label; every other bus is shown under its own name.
  return bus == kCompEqBus ? kCompEqLabel : bus;
}

// --- opening a bus ----------------------------------------------------------------------------------

void AEffectsModeController::CreateScreens() {
  // Each page is made once and reused by OpenBus, Activate and both Show calls. A failed
  // allocation throws rather than leaving a null page.
  if (auditionScreen_ == nullptr) {
    auditionScreen_.reset(new (std::nothrow) AAuditionEffectPresetScreen());
    if (auditionScreen_ == nullptr)
      throw AAllocationException("AEffectsModeController could not make its audition page. Not enough resources");
  }
  if (editScreen_ == nullptr) {
    editScreen_.reset(new (std::nothrow) AEditEffectPresetScreen());
    if (editScreen_ == nullptr)
      throw AAllocationException("AEffectsModeController could not make its edit page. Not enough resources");
    // Only the edit page has gauges. Their changes reach this controller through
    // HandleScreenControl.
    editScreen_->SetPresetNameFieldId(kPresetNameFieldId);
    editScreen_->SetEffectNameFieldId(kEffectNameFieldId);
    editScreen_->SetGaugeOneId(kGaugeOneId);
    editScreen_->SetGaugeTwoId(kGaugeTwoId);
    editScreen_->AddGaugeListener(this);
  }
  // The audition page is the default until ReplaceScreen swaps pages.
  if (currentScreen_ == nullptr) currentScreen_ = auditionScreen_.get();
}

void AEffectsModeController::OpenBus(const std::string& bus, const AHardwareFile& presetFile) {
  CreateScreens();
  // On a first open presetList_ is still null, so SetBus skips the list refresh. The bus's list is
  // fetched next.
  SetBus(bus);
  if (presetList_ == nullptr) {
    AHardwareFileManager* files = AHardwareFileManager::Instance();
    if (files != nullptr) presetList_ = files->GetEffectPresetList(bus);
  }
  int start = 0;
  // An empty file means no preset was asked for. A file that is missing from the list also falls
  // back to index 0.
  if (presetList_ != nullptr && presetFile != AHardwareFile() && presetList_->SelectFile(presetFile))
    start = presetList_->GetIndex();
  SelectPreset(start);
}

void AEffectsModeController::SetBus(const std::string& bus) {
  busName_ = bus;
  UpdateBusHeader();
  // Keeps the list's cursor on the current preset, or moves it to the first entry.
  if (presetList_ != nullptr) RefreshPresetList();
  BuildEffectList();
}

void AEffectsModeController::BuildEffectList() {
  effectList_.clear();
  EffectsApi::AEffectManager& effects = Effects();
  // Other buses list exactly the names in their slots. Their index only moves, and the engine is
  // not switched.
  if (!IsFreakBus()) {
    // compEq: slot 4 first, then slot 3.
    effectList_ = SplitEffectNames(GetBusEffectNames(busName_));
    return;
  }
  // The freak bus offers the catalogue minus the effects held by the four fixed slots.
  std::vector<std::string> catalogue = effects.BuildEffectCatalogue();
  std::vector<std::string> used = {effects.GetSlot1EffectName(), effects.GetSlot0EffectName(),
                                   effects.GetSlot4EffectName(), effects.GetSlot3EffectName()};
  // set_difference needs both ranges sorted.
  std::sort(catalogue.begin(), catalogue.end());
  std::sort(used.begin(), used.end());
  // Each name a fixed slot uses takes away one equal catalogue entry.
  std::set_difference(catalogue.begin(), catalogue.end(), used.begin(), used.end(),
                      std::back_inserter(effectList_));
  // Slot 2's current effect is preselected. When that name is not in the list, for example because
  // it is empty, the first entry is used instead.
  if (!SelectEffectByName(effects.GetSlot2EffectName())) SelectEffectIndex(0);
}

void AEffectsModeController::RefreshPresetList() {
  presetList_->Refresh();
  AEffectPreset* preset = GetCurrentObject();
  // When the current preset's file is no longer listed, the first entry is selected. With no
  // preset, the cursor is left where Refresh put it.
  if (preset != nullptr && !presetList_->SelectFile(preset->GetFile())) SelectPreset(0);
}

// --- presets ----------------------------------------------------------------------------------------

void AEffectsModeController::CaptureValues() {
  // Copies the engine's current parameter values into the current preset.
  if (AEffectPreset* preset = GetCurrentObject()) preset->CaptureParameterValues();
}

bool AEffectsModeController::SelectPreset(int index) {
  // Index -1 means the bus's new preset file, and anything below that is refused.
  if (index < -1) return false;
  const int count = presetList_ != nullptr ? presetList_->GetCount(AFileListView::Range::Group) : 0;
  AHardwareFile file;
  // An index at or past the count also takes the new preset file. With 3 presets, index 5 loads
  // the new preset rather than failing.
  if (index >= 0 && index < count) {
    presetList_->SetIndex(index);
    file = presetList_->GetCurrentFile();
  } else {
    file = GetNewEffectPresetFile(busName_);
  }
  // The engine's parameters become the next preset's as it is read: the one replaced keeps its own.
  CaptureValues();
  if (!LoadObjectFromFile(file)) {
    // A preset that could not be read (the alert says why) leaves the one that was there (the list
    // stays on the file, so that the next step of the wheel goes past it); a mode that had none
    // takes the bus's new preset.
    if (GetCurrentObject() == nullptr) {
      // The retry with -1 cannot recurse again, because that branch only runs for other indexes.
      if (index != -1) return SelectPreset(-1);
      // Even the new preset failed, so the page is still redrawn with no preset.
      ShowPage(currentPage_);
    }
    return false;
  }
  // The bus's new preset may have been written just now, after the list was read: without it the
  // list could not select the preset shown, and the next refresh would replace it.
  if (presetList_ != nullptr && file.IsMounted() && !presetList_->SelectFile(file)) presetList_->AddFile(file);
  AEffectPreset* preset = GetCurrentObject();
  // The firmware keeps the bus's preset file up to date with every successful selection.
  AFirmware::Instance().SetEffectBusPreset(busName_, preset->GetFile());
  preset->SetBusName(busName_);
  if (IsFreakBus()) {
    // A preset with no effects plays the list's first entry.
    std::string name = effectList_.empty() ? std::string() : effectList_.front();
    if (preset->GetEffectCount() > 0) name = PlayedFreakEffect(*preset, effectList_);
    SelectEffectByName(name);
  } else {
    const std::size_t handlers = preset->GetHandlerCount();
    // Gives a delay, reverb or compEq preset every effect its bus's slots hold.
    AddMissingEffects();
    // The pages count the handlers of the effects just added too.
    if (preset->GetHandlerCount() != handlers) ShowPreset();
  }
  return true;
}

bool AEffectsModeController::SelectPresetFile(const AHardwareFile& file) {
  if (presetList_ == nullptr || !presetList_->SelectFile(file)) return false;
  return SelectPreset(presetList_->GetIndex());
}

void AEffectsModeController::SelectEffectIndex(int index) {
  // An index out of range, or the current index, changes nothing.
  if (index < 0 || index >= static_cast<int>(effectList_.size()) || index == currentEffectIndex_) return;
  AEffectPreset* preset = GetCurrentObject();
  if (preset != nullptr && currentEffectIndex_ >= 0 && currentEffectIndex_ < static_cast<int>(effectList_.size()))
    preset->RemoveEffect(effectList_[static_cast<std::size_t>(currentEffectIndex_)]);
  currentEffectIndex_ = index;
  if (!IsFreakBus()) return;
  const std::string& name = effectList_[static_cast<std::size_t>(index)];
  // The engine's freak slot switches first. An empty name adds nothing to the preset.
  Effects().SelectFreakEffect(name);
  if (preset != nullptr && !name.empty()) preset->AddEffect(name);
  // The new effect brings its own handlers, so the page count is recomputed and paging restarts at
  // the first page.
  ComputePageCount();
  ShowPage(0);
  ShowCurrentEffect();
}

bool AEffectsModeController::SelectEffectByName(const std::string& name) {
  const auto found = std::find(effectList_.begin(), effectList_.end(), name);
  // A name that is not in the list leaves the selection unchanged.
  if (found == effectList_.end()) return false;
  SelectEffectIndex(static_cast<int>(found - effectList_.begin()));
  return true;
}

void AEffectsModeController::AddMissingEffects() {
  // A freak preset holds only the effect chosen from the list, so filling it from the slots is
  // refused.
  if (IsFreakBus())
    throw AImplementationException(
        "AEffectsModeController::AddMissingEffects() - called when freak bus being edited.");
  AEffectPreset* preset = GetCurrentObject();
  if (preset == nullptr) return;
  std::vector<std::string> names = SplitEffectNames(GetBusEffectNames(busName_));
  // Names are added in sorted order rather than slot order, so a compEq preset's two effects are
  // not added slot 4 first. Names the preset already holds are skipped.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (std::find(preset->EffectsBegin(), preset->EffectsEnd(), name) == preset->EffectsEnd())
      preset->AddEffect(name);
  }
}

// --- showing ----------------------------------------------------------------------------------------

void AEffectsModeController::ShowPreset() {
  AEffectPreset* preset = GetCurrentObject();
  if (preset == nullptr || currentScreen_ == nullptr) return;
  ComputePageCount();
  // Each preset is shown from its first page.
  currentPage_ = 0;
  AFirmware::Instance().SetEffectBusPreset(busName_, preset->GetFile());
  currentScreen_->SetName(preset->GetName());
  currentScreen_->SetStorageLocation(preset->GetFile().GetFilesystem());
  if (IsFreakBus()) {
    if (preset->GetEffectCount() > 0) {
      const auto found =
          std::find(effectList_.begin(), effectList_.end(), PlayedFreakEffect(*preset, effectList_));
      currentEffectIndex_ = static_cast<int>(found - effectList_.begin());
      if (found == effectList_.end()) currentEffectIndex_ = static_cast<int>(effectList_.size()) - 1;
    } else {
      currentEffectIndex_ = 0;
    }
  }
  ShowCurrentEffect();
}

void AEffectsModeController::ShowCurrentEffect() {
  if (currentScreen_ == nullptr) return;
  // An out-of-range index keeps the previous effect name, but the page is still drawn.
  if (currentEffectIndex_ >= 0 && currentEffectIndex_ < static_cast<int>(effectList_.size()))
    currentScreen_->SetEffectName(effectList_[static_cast<std::size_t>(currentEffectIndex_)]);
  ShowPage(currentPage_);
}

void AEffectsModeController::UpdateBusHeader() {
  // Nothing is shown before the pages exist.
  if (currentScreen_ == nullptr) return;
  currentScreen_->SetBusState(BusLabel(busName_), IsBusEnabled(busName_));
}

void AEffectsModeController::ReplaceScreen(AEffectPresetScreen* screen) {
  AFirmware& firmware = AFirmware::Instance();
  // Only one page of this mode stays on the firmware's stack.
  if (currentScreen_ != nullptr) firmware.RemoveScreen(currentScreen_);
  currentScreen_ = screen;
  // The new page must not be null. It is invalidated so that it is drawn in full once pushed.
  currentScreen_->Invalidate();
  firmware.PushScreen(currentScreen_, this);
}

void AEffectsModeController::ShowAuditionScreen() {
  CreateScreens();
  // The editing flag is set before the page swap, so code that runs during the swap sees the new
  // mode.
  SetEditing(false);
  ReplaceScreen(auditionScreen_.get());
  UpdateBusHeader();
  SelectPageProperty(kPresetRow);
  ShowPreset();
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

void AEffectsModeController::ShowEditScreen() {
  CreateScreens();
  SetEditing(true);
  ReplaceScreen(editScreen_.get());
  UpdateBusHeader();
  SelectPageProperty(kPresetRow);
  // ShowPreset sets the page to 0 as well; this draws the first page before the preset's fields
  // are filled in.
  ShowPage(0);
  ShowPreset();
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

// --- keys -------------------------------------------------------------------------------------------

bool AEffectsModeController::HandleSoftKey(int key) {
  // On the audition page, key 0 renames, key 1 edits, key 2 starts the bus's new preset and opens
  // it for editing, and the on/off key toggles the bus. Every key is consumed.
  if (!IsEditing()) {
    switch (key) {
      case 0:
        RenamePreset();
        break;
      case 1:
        ShowEditScreen();
        break;
      case 2:
        SelectPreset(-1);
        ShowEditScreen();
        break;
      case kOnOffKey:
        ToggleBus(busName_);
        break;
      default:
        break;
    }
    return true;
  }
  if (key == kNextPageKey) {
    NextPage();
  } else if (key == kPreviousPageKey) {
    PreviousPage();
  } else if (key == kOnOffKey) {
    ToggleBus(busName_);
  } else {
    // On the edit page, any other key selects that property row.
    SelectPageProperty(key);
  }
  return true;
}

bool AEffectsModeController::HandleDelete() {
  // With no preset, the key is still consumed.
  if (GetCurrentObject() == nullptr) return true;
  // A whole preset can be deleted from the audition page or from the effect row. Other rows only
  // get an alert.
  if (!IsEditing() || selectedIndex_ == kEffectRow) {
    PromptDeleteObject();
  } else {
    ShowConfirmation(kCannotDeleteProperty, "", "OK", nullptr, nullptr, nullptr);
  }
  return true;
}

void AEffectsModeController::HandleAudition() {
  if (IsEditing()) {
    ShowAuditionScreen();
    return;
  }
  if (GetParent() == nullptr) return;
  RequestClose(0);  // may delete this controller
  // Broadcast is a static call, so it touches no member of a controller that may be gone.
  ANotificationCenter::Broadcast(kMessageModeChanged);
}

bool AEffectsModeController::DuplicatePreset() {
  // Captured first, so that the copy carries the engine's current values.
  CaptureValues();
  AEffectPreset* preset = GetCurrentObject();
  if (preset == nullptr) return false;
  return PromptObjectName(CopyObject(preset), &OnSaveName, kNewPresetPrompt);
}

bool AEffectsModeController::RenamePreset() {
  AEffectPreset* preset = GetCurrentObject();
  // Returning true consumes the key even though there is nothing to rename.
  if (preset == nullptr) return true;
  // A preset that cannot be written is renamed as a named copy.
  if (!preset->IsWritable()) return DuplicatePreset();
  CaptureValues();
  return PromptObjectName(preset, &OnRenameName, kRenamePrompt);
}

// --- the mode ---------------------------------------------------------------------------------------

void AEffectsModeController::Activate() {
  // The base class activates first. The pages exist before the audition page is shown, and the
  // listeners start last.
  AEditableObjectController<AEffectPreset>::Activate();
  CreateScreens();
  ShowAuditionScreen();
  ANotificationCenter::AddListener(kMessageEffectBusSwitched, this);
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
}

void AEffectsModeController::Leave() {
  // The bus keeps the preset the mode leaves with, a preset saved under a name in the save question
  // included: the firmware stores it once every mode has closed.
  if (AEffectPreset* preset = GetCurrentObject())
    AFirmware::Instance().SetEffectBusPreset(busName_, preset->GetFile());
  // Listening stops before the page goes, so no hand-over is posted for a page that is no longer
  // shown.
  ANotificationCenter::RemoveListener(kMessageEffectBusSwitched, this);
  ANotificationCenter::RemoveListener(kMessageFilesystemChanged, this);
  if (currentScreen_ != nullptr) AFirmware::Instance().RemoveScreen(currentScreen_);
  AEditableObjectController<AEffectPreset>::Leave();
}

bool AEffectsModeController::Exit(int force) {
  // The base class's save question then works on the engine's current values.
  CaptureValues();
  return AEditableObjectController<AEffectPreset>::Exit(force);
}

bool AEffectsModeController::AttachEffectsChild(AModeController* child) {
  auto* bus = dynamic_cast<AEffectsModeController*>(child);
  AModeController* parent = GetParent();
  // When false is returned, the caller keeps the child. This happens for a child that is not an
  // effects controller, for the same bus, or when there is no parent.
  if (bus == nullptr || bus->GetBusName() == busName_ || parent == nullptr) return false;
  // The other bus's controller takes this one's place under the parent.
  DetachChild();
  parent->CloseChild();  // may delete this controller
  if (!parent->AttachChild(child)) {
    // The parent refuses the bus: nobody else holds the child any more, and it was taken from the
    // caller, who must not delete it a second time.
    delete child;
  }
  // true means that the child was taken: it was either attached or deleted.
  return true;
}

void AEffectsModeController::Paint(ALcdCanvas& canvas) {
  // An inactive mode draws nothing, even when it has a page.
  if (IsActive() && currentScreen_ != nullptr) currentScreen_->Paint(canvas);
}

bool AEffectsModeController::HandleControlEvent(const AFirmwareEvent& event) {
  switch (event.type) {
    case kEventSoftKey:
      return HandleSoftKey(event.IntParam());
    case kEventKitButton:
    case kEventInstrumentButton:
    case kEventPatternButton:
    case kEventSongButton:
      // Kit, instrument, pattern and song buttons are consumed only on a quick press while a
      // parent exists; otherwise they pass to other handlers.
      return GetParent() != nullptr && (event.flags & AFirmwareEventFlags::kQuick) != 0;
    case kEventFileChosen: {
      auto* message = dynamic_cast<AFileMessage*>(event.Payload<AMessage>());
      if (message != nullptr) {
        const AHardwareFile file = message->GetFile();
        std::cout << kFileMessagePrefix << file.GetFullPath() << std::endl;
        SelectPresetFile(file);
      }
      // The payload is freed whether or not it held a file message.
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventBankUp:
      NextBank();
      return true;
    case kEventBankDown:
      PreviousBank();
      return true;
    case kEventCursorPosition:
    case kEventCursorStep:
      return HandleCursorEvent(event);
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
      // A wheel the selection does not use is still this mode's: the pages below must not act on it.
      if (!HandleDataWheelEvent(event)) AFirmwareEvent::FreePayload(event);
      return true;
    case kEventDataButton:
      // The data button acts as the soft key of the selected row. A negative index means that no
      // row is selected.
      if (selectedIndex_ >= 0) HandleSoftKey(selectedIndex_);
      return true;
    case kEventDelete:
      return HandleDelete();
    case kEventEdit:
      ShowEditScreen();
      return true;
    case kEventAudition:
      HandleAudition();
      return true;
    case kEventDuplicate:
      return DuplicatePreset();
    case kEventSave: {
      CaptureValues();
      // Values are captured first. A preset that has no file yet prompts for a name, and
      // OnSaveName finishes the save.
      return SaveObject(nullptr, &OnSaveName, kNewPresetPrompt);
    }
    case kEventFile:
      return RenamePreset();
    case kEventPassesDialogs:
      return HandleHandOver(event);
    default:
      // Unhandled event types pass on to other handlers.
      return false;
  }
}

// --- the document flows -----------------------------------------------------------------------------

void AEffectsModeController::CurrentObjectChanged(AEffectPreset*) { ShowPreset(); }

void AEffectsModeController::CurrentObjectRemoved(AEffectPreset*) {
  // The flow has taken the deleted file out of the list already: the mode goes on with the preset
  // that now stands at the list's cursor (the bus's new preset when none is left).
  SelectPreset(presetList_ != nullptr ? presetList_->GetIndex() : -1);
}

void AEffectsModeController::RefreshObjectPaths(AEffectPreset*) {
  // Keeps the list's cursor on the preset after its path changed.
  if (presetList_ != nullptr) RefreshPresetList();
}

// --- the saved state --------------------------------------------------------------------------------

void AEffectsModeController::SaveState(TiXmlElement& element) {
  // Writes a Mode element with the mode's name and bus. Its child holds the preset's file and
  // values.
  TiXmlElement mode(kModeElement);
  mode.SetAttribute(kNameAttribute, kModeStateName);
  mode.SetAttribute(kBusAttribute, busName_);
  if (AEffectPreset* preset = GetCurrentObject()) {
    // Captured first, so that the stored values are the engine's.
    preset->CaptureParameterValues();
    TiXmlElement stored(kPresetElement);
    XmlWriteHardwareFile(&stored, preset->GetFile());
    AEffectPreset::WriteToElement(preset, &stored);
    mode.InsertEndChild(stored);
  }
  element.InsertEndChild(mode);
  // The base class's state is written after this mode's element.
  AModeController::SaveState(element);
}

bool AEffectsModeController::RestoreState(TiXmlElement& element) {
  const TiXmlElement* stored = element.FirstChildElement(kPresetElement);
  // Without a stored preset element, nothing is restored and false is returned.
  if (stored == nullptr) return false;
  auto* preset = new (std::nothrow) AEffectPreset(*stored);
  if (preset == nullptr)
    throw AAllocationException("AEffectsModeController could not restore its effect preset. Not enough resources");
  // The restored preset then takes the engine's current parameter values.
  preset->CaptureParameterValues();
  const char* path = stored->Attribute(kXmlPathAttribute);
  const char* filesystem = stored->Attribute(kXmlFilesystemAttribute);
  // The file is set only for a non-empty path. A missing filesystem attribute becomes an empty
  // string.
  if (path != nullptr && *path != '\0')
    preset->SetFile(AHardwareFile(path, filesystem != nullptr ? filesystem : ""));
  // The preset takes this controller's current bus, not the bus attribute.
  preset->SetBusName(busName_);
  if (presetList_ != nullptr && preset->GetFile().IsMounted()) {
    try {
      // A failure to list the file is only logged, and the restore goes on.
      presetList_->AddFile(preset->GetFile());
    } catch (const std::exception& e) {
      std::cout << "The restored effect preset is not listed: " << e.what() << std::endl;
    }
  }
  SetCurrentObject(preset);
  ShowPreset();
  return true;
}

// --- other threads ----------------------------------------------------------------------------------

void AEffectsModeController::PostHandOver(std::int32_t token) {
  // The token travels as the event's parameter. HandleHandOver then does the work on the firmware
  // thread.
  AFirmwareEvent event;
  event.type = kEventPassesDialogs;
  event.param = AFirmwareEvent::ParamFromInt(token);
  AFirmware::Instance().PostEvent(event);
}

void AEffectsModeController::HandleMessage(const ANotification& notification) {
  if (notification.messageId == kMessageFilesystemChanged) PostHandOver(listToken_);
  if (notification.messageId == kMessageEffectBusSwitched) PostHandOver(busToken_);
}

void AEffectsModeController::HandleScreenControl(float, float change, std::string controlName) {
  {
    // Gauge changes can arrive on another thread, so the queue is guarded by gaugeMutex_.
    const std::lock_guard<std::mutex> lock(gaugeMutex_);
    gaugeChanges_.push_back({change, std::move(controlName)});
  }
  // One event is posted per change, but the first handler drains the whole queue. With two changes
  // queued, the first event applies both and the second applies none.
  PostHandOver(gaugeToken_);
}

bool AEffectsModeController::HandleHandOver(const AFirmwareEvent& event) {
  const std::int32_t token = event.IntParam();
  if (token == listToken_) {
    if (presetList_ != nullptr) RefreshPresetList();
    return true;
  }
  if (token == busToken_) {
    UpdateBusHeader();
    return true;
  }
  if (token == gaugeToken_) {
    std::vector<GaugeChange> changes;
    {
      const std::lock_guard<std::mutex> lock(gaugeMutex_);
      // Swapping holds the lock only briefly, and the changes are applied without it.
      changes.swap(gaugeChanges_);
    }
    for (const GaugeChange& change : changes) ApplyGaugeChange(change);
    return true;
  }
  // Tokens of other controllers are not this mode's to handle.
  return false;
}

// --- registration -----------------------------------------------------------------------------------

namespace Modes {

void RegisterEffectsModes() {
  const AModeFactory factory = [](const AModeRequest& request) -> AModeController* {
    // The unique_ptr frees the controller if OpenBus throws, for example when a page cannot be
    // allocated.
    auto controller = std::make_unique<AEffectsModeController>(request.modeId, nullptr);
    controller->OpenBus(request.busName, request.preset != nullptr ? *request.preset : AHardwareFile());
    // The caller owns the controller from here.
    return controller.release();
  };
  // One factory serves all four bus modes, and the request's bus name decides which bus opens.
  for (int mode : {kModeDelayBus, kModeReverbBus, kModeFreakBus, kModeCompEqBus})
    AModeTable::RegisterFactory(mode, factory);
  AFirmwareLinks& links = AFirmware::Instance().Links();
  // These static functions let the firmware toggle and query a bus without an open controller.
  links.toggleEffectBus = &AEffectsModeController::ToggleBus;
  links.isBusEnabled = &AEffectsModeController::IsBusEnabled;
}

}  // namespace Modes

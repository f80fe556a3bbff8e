// Kit mode's documents: the playing kit and the flows' current document, loading from the list, the
// last kit of each mode, the flows' texts and hooks, save, copy, rename, delete, clearing a pad or a
// layer, and the saved state.
#include <tinyxml.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "documents/ADocumentXml.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AFirmware.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AProgressScreen.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/AKitModeInternal.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

constexpr const char* kSettingsElement = "KitMode";
constexpr const char* kLastKitElement = "LastKit";
constexpr const char* kLastInstrumentElement = "LastInstrument";

}  // namespace

using namespace KitModeInternal;

// ---- the last kit ---------------------------------------------------------------------------------

void AKitModeController::RestoreLastKit() {
  AHardwareFile lastKit = Files() != nullptr ? Files()->GetNewKitFile() : AHardwareFile();
  AHardwareFile lastInstrument = Files() != nullptr ? Files()->GetNewInstrumentFile() : AHardwareFile();
  bool found = false;
  if (AHardwareFileManager* files = Files()) {
    if (std::unique_ptr<TiXmlElement> element = files->CopySettingsElement(kSettingsElement)) {
      if (const TiXmlElement* e = element->FirstChildElement(kLastInstrumentElement))
        AHardwareFile::ReadXml(e, lastInstrument);
      if (const TiXmlElement* e = element->FirstChildElement(kLastKitElement))
        AHardwareFile::ReadXml(e, lastKit);
      otherLastFile_ = instrumentMode_ ? lastKit : lastInstrument;
      const AHardwareFile& own = instrumentMode_ ? lastInstrument : lastKit;
      if (kitList_ != nullptr && kitList_->SelectFile(own)) {
        listed_ = 0;
        found = true;
      }
    }
  }
  // A kit handed over by a pattern track stays: loading the blank kit here would cut the track's kit
  // loose from what this mode edits.
  if (!found && givenFile_.GetPath().empty()) {
    LoadKitFile(BlankFile());
    listed_ = -1;
  }
}

AHardwareFile AKitModeController::OwnLastFile() const {
  const int count = kitList_ != nullptr ? kitList_->GetCount(AFileListView::Range::WholeView) : 0;
  if (listed_ >= 0 && listed_ < count) {
    if (!givenFile_.GetPath().empty()) return givenFile_;
    return kitList_->GetCurrentFile();
  }
  return BlankFile();
}

void AKitModeController::SaveLastKit() {
  AHardwareFileManager* files = Files();
  if (files == nullptr) return;
  TiXmlElement element(kSettingsElement);
  const AHardwareFile own = OwnLastFile();
  TiXmlElement first(instrumentMode_ ? kLastInstrumentElement : kLastKitElement);
  AHardwareFile::WriteXml(&first, own);
  TiXmlElement second(instrumentMode_ ? kLastKitElement : kLastInstrumentElement);
  AHardwareFile::WriteXml(&second, otherLastFile_);
  element.InsertEndChild(first);
  element.InsertEndChild(second);
  files->SaveSettingsElement(element);
}

// ---- kits -------------------------------------------------------------------------------------------

bool AKitModeController::SetKit(ADrumkit* kit) {
  ADrumkit* old = nullptr;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    old = kit_;
    kit_ = Retain(kit);
  }
  if (kit != nullptr && GetCurrentScreen() != nullptr) {
    dirty_ = false;
    RefreshKitName();
  } else if (kit != nullptr) {
    dirty_ = false;
  }
  ReleaseKit(old);
  return kit != nullptr;
}

void AKitModeController::CurrentObjectChanged(ADrumkit* kit) {
  ADrumkit* playing = AcquireKit();
  const bool same = playing == kit;
  ReleaseKit(playing);
  // The same kit written again keeps its unsaved state; ObjectSaved clears it when it was written.
  if (same) {
    RefreshKitName();
  } else {
    SetKit(kit);
  }
}

void AKitModeController::CurrentObjectRemoved(ADrumkit*) {
  LoadListKit(0);
  RefreshKitName();
}

void AKitModeController::RefreshObjectPaths(ADrumkit* kit) {
  if (kitList_ != nullptr && kit != nullptr) {
    kitList_->AddFile(kit->GetFile());
    // The blank kit has no place in the list; written under a name it is that file, as a copy or a
    // renamed kit is, and the kit the settings keep.
    if (kitList_->SelectFile(kit->GetFile())) listed_ = 0;
  }
  RefreshKitName();
}

bool AKitModeController::LoadKitFileNow(const AHardwareFile& file) {
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    hold_.ClearHeldPads();
  }
  Core::StopAllNotes();
  ShowWaitScreen(kLoadingSamplesText, kEventCloseWaitScreen);
  bool loaded = false;
  try {
    loaded = LoadObjectFromFile(file);
  } catch (...) {
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
    throw;
  }
  if (!loaded && GetCurrentObject() == nullptr) SetKit(nullptr);
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
  // A file that could not be read is not the document shown: the kit that stayed is.
  const ADrumkit* shown = GetCurrentObject();
  ANotificationCenter::Broadcast(kMessageDocumentFileChanged,
                                 new AFileMessage(loaded || shown == nullptr ? file : shown->GetFile()));
  return loaded;
}

bool AKitModeController::LoadKitFile(const AHardwareFile& file) {
  // The question about the old kit's changes comes once the new one is read (LoadObjectFromFile): a
  // kit that cannot be read asks nothing and leaves the old one.
  // A plug-in asks nothing: its host keeps the session.
  if (Core::IsPlugIn()) dirty_ = false;
  return LoadKitFileNow(file);
}

bool AKitModeController::LoadListKit(int index) {
  if (kitList_ != nullptr && index >= 0 && index < kitList_->GetCount(AFileListView::Range::WholeView)) {
    if (index != 0) kitList_->SetIndex(index);
    if (LoadKitFile(kitList_->GetCurrentFile())) {
      listed_ = 0;
      return true;
    }
    // The file could not be read (the alert says why): the kit that was there stays. The list stays
    // on the file, so that the next step of the wheel goes past it.
    if (GetCurrentObject() != nullptr) return false;
  }
  LoadKitFile(BlankFile());
  listed_ = -1;
  return true;
}

bool AKitModeController::SelectAndLoad(const AHardwareFile& file) {
  if (kitList_ == nullptr || !kitList_->SelectFile(file)) return false;
  LoadListKit(0);
  return true;
}

void AKitModeController::DataFolderChanged() {
  if (kitList_ == nullptr) return;
  kitList_->Refresh();
  ADrumkit* kit = AcquireKit();
  if (kit != nullptr && Files() != nullptr && !(kit->GetFile() == Files()->GetNewKitFile())) {
    const AHardwareFile wanted = givenFile_.GetPath().empty() ? kit->GetFile() : givenFile_;
    if (kitList_->SelectFile(wanted)) {
      listed_ = kitList_->GetIndex();
    } else {
      SelectAndLoad(kitList_->GetCurrentFile());
    }
  }
  ReleaseKit(kit);
}

void AKitModeController::SetDrumkit(ADrumkit* kit) {
  if (kit == nullptr) return;
  givenFile_ = kit->GetFile();
  instrumentMode_ = InstrumentPath(givenFile_);
  // The flows hold one reference as the current document, the playing kit another.
  SetCurrentObject(Retain(kit));
  SetKit(kit);
}

void AKitModeController::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageFilesystemChanged) return;
  // Packs come and go on the broadcasting thread; the lists and the kit belong to the firmware thread.
  AFirmware::Instance().PostEvent(AFirmwareEvent{kEventDataFolderChanged});
}

// ---- state ----------------------------------------------------------------------------------------------

void AKitModeController::SaveState(TiXmlElement& element) {
  TiXmlElement mode("Mode");
  mode.SetAttribute("name", "Kit");
  mode.SetAttribute("submode", instrumentMode_ ? "Instrument" : "Kit");
  if (ADrumkit* kit = AcquireKit()) {
    TiXmlElement info(ADrumkit::RootElementName());
    XmlWriteHardwareFile(&info, kit->GetFile());
    kit->WriteXml(&info);
    mode.InsertEndChild(info);
    ReleaseKit(kit);
  }
  element.InsertEndChild(mode);
  AModeController::SaveState(element);
}

bool AKitModeController::RestoreState(TiXmlElement& element) {
  if (GetParent() != nullptr) return true;
  const TiXmlElement* info = element.FirstChildElement(ADrumkit::RootElementName());
  if (info == nullptr) return true;
  try {
    ShowProgressScreen(kLoadingSamplesText, kMessageKitLoadingProgress, nullptr, nullptr, nullptr, true,
                       false);
    ADrumkit* kit = ADrumkit::ReadXml(info, kMessageKitLoadingProgress, nullptr, nullptr, nullptr);
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
    if (kit == nullptr) return true;
    const char* path = info->Attribute("path");
    const char* filesystem = info->Attribute("filesystem");
    kit->SetFile(AHardwareFile(path != nullptr ? path : "", filesystem != nullptr ? filesystem : ""));
    kit->SetWritable(false);
    if (kitList_ != nullptr) kitList_->AddFile(kit->GetFile());
    listed_ = 0;
    SetCurrentObject(kit);
    SetKit(kit);
  } catch (const AFileException&) {
    AFirmware::Instance().PostEvent(AFirmwareEvent{kEventCloseWaitScreen});
  }
  return true;
}

// ---- the flows' texts and hooks -------------------------------------------------------------------------

std::string AKitModeController::GetSavePromptText() const { return kSaveChangesText; }

std::string AKitModeController::GetLoadFailureText(const AHardwareFile& file,
                                                   const std::string& reason) const {
  return EditableObjectFlows::LoadFailureText(instrumentMode_ ? "instrument" : "kit", file, reason);
}

std::string AKitModeController::GetNamePromptTitle() const {
  return instrumentMode_ ? "Name your instrument" : "Name your drum kit";
}

std::string AKitModeController::GetCopyNamePrompt(bool leaving) const {
  if (leaving && !instrumentMode_) return "Name your drumkit";
  return GetNamePromptTitle();
}

const char* AKitModeController::GetSaveResultText(bool saved) const {
  if (instrumentMode_) return saved ? "Instrument saved successfully." : "Instrument could not be saved.";
  return saved ? "Kit saved successfully." : "Kit could not be saved.";
}

std::string AKitModeController::GetCannotDeleteText() const { return kCannotDeleteKitText; }

bool AKitModeController::ObjectIsDirty(const ADrumkit* kit) const {
  if (kit == nullptr) return false;
  ADrumkit* playing = AcquireKit();
  const bool current = playing == kit;
  ReleaseKit(playing);
  // A copy a flow holds is unsaved by nature.
  return current ? dirty_ : true;
}

void AKitModeController::ObjectSaved(ADrumkit* kit) {
  ADrumkit* playing = AcquireKit();
  if (playing == kit) dirty_ = false;
  ReleaseKit(playing);
}

void AKitModeController::DiscardChanges(ADrumkit* kit) {
  // A pattern track's kit: the track keeps playing the kit as its file has it.
  if (kit != nullptr && !givenFile_.GetPath().empty()) kit->Reload();
}

// ---- kit flows --------------------------------------------------------------------------------------------

bool AKitModeController::SaveKit() {
  if (GetCurrentObject() == nullptr) return false;
  bool askingName = false;
  SaveObject(nullptr, &OnSaveName, GetNamePromptTitle(), &askingName);
  return !askingName;
}

bool AKitModeController::CopyKitByName() {
  ADrumkit* current = GetCurrentObject();
  if (current == nullptr) return false;
  return PromptObjectName(CopyObject(current), &OnSaveName, GetNamePromptTitle());
}

bool AKitModeController::RenameKit() {
  ADrumkit* current = GetCurrentObject();
  if (current == nullptr) return false;
  if (!current->IsWritable()) return CopyKitByName();
  return PromptObjectName(current, &OnRenameName, GetNamePromptTitle());
}

void AKitModeController::DeleteOrClear() {
  ADrumkit* current = GetCurrentObject();
  if (current == nullptr) return;
  switch (selectedIndex_) {
    case kNameRow:
      if (!current->IsWritable()) {
        ShowConfirmation(kCannotDeleteKitText, "", EditableObjectFlows::kOk, nullptr, nullptr, nullptr);
      } else {
        ShowConfirmation(kDeletingPrefix + current->GetFile().GetBaseName() + "?", EditableObjectFlows::kNo,
                         EditableObjectFlows::kYes, &DiscardObject, this, current);
      }
      break;
    case kPadRow:
      if (SelectedInstrument(false) != nullptr)
        ShowConfirmation(kClearPadPrefix + PadText() + "?", EditableObjectFlows::kNo,
                         EditableObjectFlows::kYes, &OnClearPadAnswer, this, this);
      break;
    case kLayerRow: {
      SoundCore::InstrumentPtr instrument = SelectedInstrument(false);
      if (instrument != nullptr && instrument->get_layer(selectedLayer_) != nullptr)
        ShowConfirmation(kClearLayerPrefix + std::to_string(selectedLayer_ + 1) + " of " + PadText() + "?",
                         EditableObjectFlows::kNo, EditableObjectFlows::kYes, &OnClearLayerAnswer, this,
                         this);
      break;
    }
    default:
      break;
  }
}

void AKitModeController::OnClearPadAnswer(bool answer, void* target, void*) {
  if (!answer || !EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  ADrumkit* kit = self->AcquireKit();
  if (kit != nullptr) {
    Core::RemoveInstrument(kit, self->selectedNote_);
    self->dirty_ = true;
  }
  ReleaseKit(kit);
  self->RefreshScreen();
}

void AKitModeController::OnClearLayerAnswer(bool answer, void* target, void*) {
  if (!answer || !EditableObjectFlows::IsLiveController(target)) return;
  auto* self = static_cast<AKitModeController*>(target);
  ADrumkit* kit = self->AcquireKit();
  if (kit != nullptr) {
    const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(self->selectedNote_, false);
    const SoundCore::InstrumentLayerPtr layer =
        instrument != nullptr ? instrument->get_layer(self->selectedLayer_) : nullptr;
    if (layer != nullptr) {
      // Pads may be playing the instrument: a copy without the layer is exchanged for it.
      auto replacement = std::make_shared<SoundCore::Instrument>(*instrument);
      for (int slot = 0; slot < kLayerCount; ++slot) {
        if (instrument->get_layer(slot) == layer)
          replacement->set_layer(nullptr, static_cast<unsigned>(slot));
      }
      Core::SetKitInstrument(kit, self->selectedNote_, replacement);
      self->dirty_ = true;
    }
  }
  ReleaseKit(kit);
  if (self->sampleList_ != nullptr) self->sampleList_->MoveToFirst(AFileListView::Range::Group);
  self->RefreshScreen();
}

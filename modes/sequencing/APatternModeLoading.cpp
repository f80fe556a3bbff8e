// Pattern mode's loading: which file the pattern comes from, reading and installing it (with the
// selected track's kit and the transport), the pattern list, the last pattern and the factory's start
// pattern, the document flows' hooks and the saved state.
#include <tinyxml.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "documents/ADocumentXml.h"
#include "documents/ADrumkit.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AScreenManager.h"
#include "modes/sequencing/APatternModeController.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The new-pattern template's path on the User storage: the list never shows it.
AHardwareFile TemplateOnUser() {
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return AHardwareFile();
  return AHardwareFile(files->GetNewPatternFile().GetPath(), files->GetUserFilesystem());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The last pattern

void APatternModeController::RestoreLastPattern() {
  AHardwareFile last;
  bool found = false;
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) {
    if (std::unique_ptr<TiXmlElement> mode = files->CopySettingsElement(kSettingsElement)) {
      if (const TiXmlElement* element = mode->FirstChildElement(kLastPatternElement)) {
        AHardwareFile::ReadXml(element, last);
        found = !last.GetPath().empty();
      }
    }
  }
  if (patternList_) {
    if (!found || !patternList_->SelectFile(last)) patternList_->SelectFile(TemplateOnUser());
  }
  listIndex_ = 0;
}

void APatternModeController::SelectFactoryStartPattern() {
  // The first pattern of the Factory pack; without one, the new pattern.
  listIndex_ = -1;
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (!patternList_ || files == nullptr) return;
  const AFilesystem factory = files->GetFactoryFilesystem();
  const int count = patternList_->GetCount(AFileListView::Range::WholeView);
  for (int i = 0; i < count; ++i) {
    if (patternList_->SetIndex(i) && patternList_->GetCurrentFile().GetFilesystem() == factory) {
      listIndex_ = 0;
      return;
    }
  }
}

bool APatternModeController::CheckPatternFile(const AHardwareFile& file) {
  auto probe = std::make_unique<APattern>(file);
  std::string reason;
  if (probe->LoadFromFile(file, &reason)) return true;
  ShowLoadFailure(file, reason);
  return false;
}

void APatternModeController::WriteLastPattern() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return;
  AHardwareFile file;
  if (patternFile_ != AHardwareFile()) {
    file = patternFile_;
  } else if (patternList_ && listIndex_ >= 0 &&
             listIndex_ < patternList_->GetCount(AFileListView::Range::Group)) {
    file = patternList_->GetCurrentFile();
  } else {
    file = TemplateOnUser();
  }
  TiXmlElement mode(kSettingsElement);
  TiXmlElement last(kLastPatternElement);
  AHardwareFile::WriteXml(&last, file);
  mode.InsertEndChild(last);
  files->SaveSettingsElement(mode);
}

// ---------------------------------------------------------------------------------------------------
// The pattern

AHardwareFile APatternModeController::GetCurrentPatternFile() const {
  if (patternFile_ != AHardwareFile()) return patternFile_;
  if (listIndex_ == -1 || !patternList_) {
    const AHardwareFileManager* files = AHardwareFileManager::Instance();
    return files != nullptr ? files->GetNewPatternFile() : AHardwareFile();
  }
  return patternList_->GetCurrentFile();
}

void APatternModeController::SetPatternFile(const AHardwareFile& file) {
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    patternFile_ = file;
    if (transport_.GetMedia() == Pattern()) transport_.SetMedia(nullptr);
    SetCurrentObject(nullptr);
  }
  RefreshPatternView();
}

void APatternModeController::AdoptPattern(APattern* pattern) {
  if (pattern != nullptr) patternFile_ = pattern->GetFile();
  InstallPattern(pattern);
}

bool APatternModeController::ForceLoad(LoadFailureAlert alert) {
  APattern* current = Pattern();
  bool loaded = current != nullptr && current->IsLoaded();
  if (!loaded) {
    const AHardwareFile file = GetCurrentPatternFile();
    auto* pattern = new (std::nothrow) APattern(file);
    if (pattern == nullptr) throw AAllocationException(kForceLoadFailure);
    // Active: loading publishes the pattern's tempo and time signature.
    pattern->SetActive(true);
    std::string reason;
    try {
      loaded = pattern->LoadFromFile(file, &reason);
    } catch (...) {
      delete pattern;
      throw;
    }
    if (loaded) {
      pattern->PreloadKits();
      InstallPattern(pattern);
    } else {
      delete pattern;
      // A file that names nothing (no pack holds a pattern to start on) is nothing to tell: an alert
      // for it would stand over every start of a program without content.
      if (alert == LoadFailureAlert::kShow && !file.GetBaseName().empty()) ShowLoadFailure(file, reason);
    }
  }
  LoadBankSamples();
  return loaded;
}

void APatternModeController::InstallPattern(APattern* pattern) {
  Core::StopAllNotes();
  ADrumkit* kit = nullptr;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    if (pattern != Pattern()) {
      transport_.SetMedia(nullptr);
      SetCurrentObject(pattern);  // the previous pattern is deleted
    }
    transport_.SetMedia(pattern);
    if (pattern != nullptr) {
      ABeatClock::SetTicksPerQuarter(pattern->GetTicksPerQuarter());
      if (pattern->IsLoaded()) kit = pattern->GetTrackKit(GetSelectedTrack());
    }
    SoundCore::ARefCountedObject::Release(selectedKit_);
    selectedKit_ = kit;
  }
  RefreshPatternView();
}

void APatternModeController::DetachPattern(bool& wasPlaying) {
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    if (transport_.IsRecordArmed()) {
      // Nothing played is dropped: the take enters the pattern before the pattern is left.
      if (!recorder_.IsEmpty() && Pattern() != nullptr) {
        recorder_.Commit();
        Pattern()->SetDirty(true);
      }
      recorder_.Clear();
      wasPlaying = false;
    } else {
      wasPlaying = transport_.IsPlaying();
    }
  }
  transport_.Stop(true);
  transport_.SetMedia(nullptr);
  Core::ResetControlValues();
  // Under the lock: a take's first note on the pad or MIDI thread performs into the same buffer.
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (AUndoBuffer* undo = AUndoBuffer::Instance()) undo->Clear();
}

bool APatternModeController::SelectListPattern(int index) {
  const int count = patternList_ ? patternList_->GetCount(AFileListView::Range::Group) : 0;
  if (index >= count || index < -1) index = -1;
  bool wasPlaying = false;
  DetachPattern(wasPlaying);
  listIndex_ = index;
  if (screenIndex_ != kEditScreen && !wasPlaying && index != -1 && patternList_) {
    LoadListPattern(patternList_->GetCurrentFile());
    AScreenManager::RequestLcdRefresh();
  } else {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    ReplacePattern(GetCurrentPatternFile());
  }
  if (APattern* pattern = Pattern()) {
    transport_.SetMedia(pattern);
    if (wasPlaying) {
      pattern->PreloadKits();
      transport_.Play(true);
    }
  }
  return true;
}

void APatternModeController::LoadListPattern(const AHardwareFile& file) {
  PromptSaveBeforeLoad();
  APattern* pattern = new (std::nothrow) APattern(file);
  if (pattern == nullptr) throw AAllocationException(kLoadListFailure);
  pattern->SetActive(true);
  InstallPattern(pattern);
}

bool APatternModeController::ReplacePattern(const AHardwareFile& file) {
  std::string reason;
  APattern* loaded = LoadObject(file, &reason);
  if (loaded == nullptr && Pattern() != nullptr) {
    // A file that cannot be read leaves the pattern that was there (the alert says why), and the list
    // stands on that pattern again: the wheel steps on from it, and the next start opens it, not the
    // file. A pattern the list does not hold is the new one.
    ShowLoadFailure(file, reason);
    if (patternList_ && !patternList_->SelectFile(Pattern()->GetFile())) listIndex_ = -1;
    return true;
  }
  PromptSaveBeforeLoad();
  if (loaded != nullptr) {
    loaded->SetActive(true);
    ABeatClock::SetTicksPerQuarter(loaded->GetTicksPerQuarter());
  }
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    transport_.SetMedia(nullptr);
    SetCurrentObject(loaded);
  }
  if (loaded != nullptr) CurrentObjectChanged(loaded);
  return Pattern() != nullptr;
}

void APatternModeController::CurrentObjectChanged(APattern* pattern) {
  ADrumkit* kit = nullptr;
  if (pattern != nullptr && pattern->IsLoaded()) kit = pattern->GetTrackKit(GetSelectedTrack());
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    SoundCore::ARefCountedObject::Release(selectedKit_);
    selectedKit_ = kit;
  }
  RefreshPatternView();
}

void APatternModeController::CurrentObjectRemoved(APattern*) {
  bool wasPlaying = false;
  DetachPattern(wasPlaying);
  if (patternList_) {
    patternList_->RemoveFile(patternList_->GetCurrentFile());
    if (patternList_->SelectFile(patternList_->GetCurrentFile())) SelectListPattern(0);
  }
  if (APattern* pattern = Pattern()) {
    transport_.SetMedia(pattern);
    if (wasPlaying) transport_.Play(true);
  }
  RefreshPatternView();
}

void APatternModeController::CurrentObjectReleasing(APattern* pattern) {
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    recorder_.Clear();
  }
  if (transport_.GetMedia() == pattern) transport_.SetMedia(nullptr);
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (AUndoBuffer* undo = AUndoBuffer::Instance()) undo->Clear();
}

void APatternModeController::RefreshObjectPaths(APattern*) { RefreshPatternList(); }

void APatternModeController::RefreshPatternList() {
  if (!patternList_) return;
  patternList_->Refresh();
  APattern* pattern = Pattern();
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (pattern == nullptr || (files != nullptr && pattern->GetFile() == files->GetNewPatternFile())) return;
  const AHardwareFile find = patternFile_ != AHardwareFile() ? patternFile_ : pattern->GetFile();
  if (patternList_->SelectFile(find)) {
    listIndex_ = patternList_->GetIndex();
  } else {
    SelectListPattern(patternList_->GetIndex());
  }
}

// ---------------------------------------------------------------------------------------------------
// State

void APatternModeController::SaveState(TiXmlElement& element) {
  TiXmlElement mode("Mode");
  mode.SetAttribute("name", "Pattern");
  if (Pattern() != nullptr) {
    ForceLoad(LoadFailureAlert::kSilent);
    if (APattern* pattern = Pattern()) {
      TiXmlElement patternElement(APattern::RootElementName());
      XmlWriteHardwareFile(&patternElement, pattern->GetFile());
      pattern->WriteXmlWithKits(&patternElement);
      mode.InsertEndChild(patternElement);
    }
  }
  element.InsertEndChild(mode);
  AModeController::SaveState(element);
}

bool APatternModeController::RestoreState(TiXmlElement& element) {
  const TiXmlElement* patternElement = element.FirstChildElement(APattern::RootElementName());
  if (patternElement == nullptr) return false;
  auto* pattern = new (std::nothrow) APattern(patternElement, true);
  if (pattern == nullptr) throw AAllocationException(kForceLoadFailure);
  const char* path = patternElement->Attribute("path");
  const char* filesystem = patternElement->Attribute("filesystem");
  const bool hasPath = path != nullptr && *path != '\0';
  if (hasPath) pattern->SetFile(AHardwareFile(path, filesystem != nullptr ? filesystem : ""), false);
  if (!APattern::ReadKitList(pattern, patternElement)) {
    delete pattern;
    return false;
  }
  if (hasPath) {
    // A restored pattern is a copy of what was in memory: it counts as changed and is saved under a
    // name (marked after the kit list, whose reading leaves the pattern unchanged).
    pattern->SetWritable(false);
    if (patternList_) patternList_->AddFile(pattern->GetFile());
    listIndex_ = 0;
  }
  bool wasPlaying = false;
  DetachPattern(wasPlaying);
  InstallPattern(pattern);
  transport_.SetMedia(pattern);
  if (wasPlaying) {
    pattern->PreloadKits();
    transport_.Play(true);
  }
  return true;
}

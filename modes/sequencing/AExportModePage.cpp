// Export mode's page: activation, the Export Mode and Bit Depth soft keys, the stored export mode and
// the progress of the takes.
#include <tinyxml.h>

#include <cmath>
#include <mutex>
#include <string>

#include "core/ALog.h"
#include "documents/ATransportMedia.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "modes/sequencing/AExportModeController.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The array position is the export mode value: GetExportModeName indexes it by mode and
// ExportModeFromName returns the position, so this order also fixes how names stored in the
// settings map back to modes.
constexpr const char* kModeNames[] = {"Mixdown", "Live", "Tracks", "Pads"};
constexpr int kModeCount = 4;
constexpr const char* kBits16 = "16";
constexpr const char* kBits24 = "24";
constexpr int kModeRow = 0;
constexpr int kBitDepthRow = 1;

// The gauge never moves back within a multi-take export: the last value shown, for the process.
std::mutex gProgressMutex;
// Shared by every controller and guarded by gProgressMutex; UpdateProgress reads and writes it.
float gLastShownProgress = 0.0f;

}  // namespace
// Any value outside 0 to 3 gets Mixdown's name, so a stored mode is never written as garbage.
const char* GetExportModeName(int mode) {
  return mode >= 0 && mode < kModeCount ? kModeNames[mode] : kModeNames[kExportMixdown];
}

// The match is exact; an unknown, empty or differently cased name falls back to kExportMixdown.
int ExportModeFromName(const std::string& name) {
  for (int mode = 0; mode < kModeCount; ++mode) {
    if (name == kModeNames[mode]) return mode;
  }
  return kExportMixdown;
}

// --- activation and the page --------------------------------------------------------------------

void AExportModeController::Activate() {
  AModeController::Activate();
  // Loaded before RefreshScreen so the Export Mode soft key shows the stored mode on first paint.
  LoadExportMode();
  AFirmware::Instance().PushScreen(&screen_, this);
  // Only keys 0 and 1 are live; RefreshScreen blanks and disables rows 2 and 3 through
  // RefreshSoftKey's default case.
  for (unsigned key : {0u, 1u}) {
    screen_.SetSoftKeyEnabled(true, key);
    screen_.SetSoftKeyLabelOnly(false, key);
  }
  screen_.SetSoftKeyLabel(kModeTitle, 0);
  screen_.SetSoftKeyLabel(kBitDepthTitle, 1);
  RefreshScreen();
  SelectPagePropertyAtIndex(kModeRow);
  UpdateProgress();
  if (requester_ != nullptr) LoadDocument();
  SetModeLed(kModeExport, true);
}

void AExportModeController::LoadExportMode() {
  int mode = kExportMixdown;
  if (AHardwareFileManager* files = AHardwareFileManager::Instance()) {
    const AHardwareFileManager::SettingsDocumentAccess access = files->AccessSettingsDocument();
    if (TiXmlDocument* document = access.Document()) {
      if (TiXmlElement* root = document->RootElement()) {
        const TiXmlElement* element = root->FirstChildElement(kSettingsElement);
        const TiXmlElement* stored = element != nullptr ? element->FirstChildElement(kModeElement) : nullptr;
        // A missing settings element, mode element or text leaves the mode at Mixdown.
        if (stored != nullptr && stored->GetText() != nullptr) mode = ExportModeFromName(stored->GetText());
      }
    }
  }
  exportMode_ = mode;
}

void AExportModeController::SaveExportMode() {
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return;
  files->OpenSettingsDocument();
  TiXmlElement element(kSettingsElement);
  TiXmlElement mode(kModeElement);
  // Stores the mode's name, which LoadExportMode turns back into a mode through
  // ExportModeFromName.
  mode.InsertEndChild(TiXmlText(GetExportModeName(exportMode_.load())));
  element.InsertEndChild(mode);
  if (!files->SaveSettingsElement(element)) ALog::Out("Export: the export mode was not stored.");
}

void AExportModeController::RefreshScreen() {
  for (int row = 0; row <= 3; ++row) RefreshSoftKey(row);
  if (requester_ != nullptr) {
    const AHardwareFile file = GetDocumentFile();
    screen_.SetSourceName(file.GetBaseName());
    screen_.SetStorageLocation(file.GetFilesystem());
  }
}

void AExportModeController::RefreshSoftKey(int row) {
  switch (row) {
    case kModeRow:
      screen_.SetSoftKeyValueText(GetExportModeName(exportMode_.load()), 0);
      break;
    case kBitDepthRow:
      screen_.SetSoftKeyValueText(bitDepth16_ ? kBits16 : kBits24, 1);
      break;
    default:
      // Keeps a row outside the four soft keys from reaching the screen calls.
      if (row < 0 || row > 3) return;
      screen_.SetSoftKeyEnabled(false, static_cast<unsigned>(row));
      screen_.SetSoftKeyLabelOnly(true, static_cast<unsigned>(row));
      screen_.SetSoftKeyLabel("", static_cast<unsigned>(row));
      screen_.SetSoftKeyValueText("", static_cast<unsigned>(row));
      break;
  }
}

void AExportModeController::Paint(ALcdCanvas& canvas) {
  if (IsActive()) screen_.Paint(canvas);
}

void AExportModeController::SelectPagePropertyAtIndex(int index) {
  // Only the Mode and Bit Depth rows can be selected; any other index is ignored and selectedRow_
  // keeps its value.
  if (index != kModeRow && index != kBitDepthRow) return;
  screen_.SelectField(index);
  selectedRow_ = index;
}

bool AExportModeController::ApplyDataWheel(DataInfo* info, bool, bool) {
  if (selectedRow_ == kModeRow) {
    // The takes made so far follow the mode they were started in: a change now would leave them
    // unnamed on disk.
    if (running_.load() || naming_ || finishing_) return true;
    // Steps back only when delta truncates to exactly -1: a delta of -1.7 steps back, while -2.3
    // truncates to -2 and steps forward.
    const bool backward = info != nullptr && std::trunc(info->delta) == -1.0f;
    // Adding kModeCount - 1 steps back modulo 4: from mode 0 it gives (0 + 3) % 4 = 3, and
    // stepping forward from 3 gives 0.
    const int mode = (exportMode_.load() + (backward ? kModeCount - 1 : 1)) % kModeCount;
    exportMode_ = mode;
    RefreshSoftKey(kModeRow);
    return true;
  }
  if (selectedRow_ == kBitDepthRow) {
    // Any wheel turn, in either direction, flips between 16 and 24 bits.
    SetBitDepth16(!bitDepth16_);
    return true;
  }
  return false;
}

void AExportModeController::SetBitDepth16(bool bits16) {
  bitDepth16_ = bits16;
  // SettingsBitDepth reads this value back when the next take starts.
  if (ASystemSettings* settings = ASystemSettings::Instance()) settings->SetExportBitDepth(bits16 ? 16 : 24);
  RefreshSoftKey(kBitDepthRow);
}
// --- items and progress --------------------------------------------------------------------------

void AExportModeController::AppendItem(const AExportItem& item) {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  items_.push_back(item);
  // itemCount_ mirrors the list size so ComputeProgress can read it without taking itemsMutex_.
  itemCount_ = static_cast<int>(items_.size());
}

void AExportModeController::ClearItems() {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  items_.clear();
  itemCount_ = 0;
}

std::vector<AExportItem> AExportModeController::GetItems() const {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  // Returns a copy made under the lock, so callers walk the list without holding the lock.
  return items_;
}

float AExportModeController::ComputeProgress() {
  float r = 0.0f;
  if (ATransportMedia* media = media_.load()) {
    const int length = media->GetLengthTicks(true);
    if (length > 0) r = static_cast<float>(media->GetPositionTicks()) / static_cast<float>(length);
  }
  const int mode = exportMode_.load();
  if (mode == kExportTracks || mode == kExportPads) {
    const int total = itemTotal_.load();
    // itemCount_ already includes the running take. For example, with 4 takes and the second one
    // half done: (2 + 0.5 - 1) / 4 = 0.375.
    r = total > 0 ? (static_cast<float>(itemCount_.load()) + r - 1.0f) / static_cast<float>(total) : 0.0f;
  }
  // NaN fails the comparison, so it becomes 0 as well.
  if (!(r >= 0.0f)) r = 0.0f;  // also NaN
  return r > 1.0f ? 1.0f : r;
}

float AExportModeController::GetLastShownProgress() {
  const std::lock_guard<std::mutex> lock(gProgressMutex);
  return gLastShownProgress;
}

void AExportModeController::UpdateProgress() {
  const std::lock_guard<std::mutex> lock(gProgressMutex);
  float p = ComputeProgress();
  AExportItem last;
  bool hasItems = false;
  {
    // Taken inside gProgressMutex; any code that holds both locks must take them in this order.
    const std::lock_guard<std::mutex> itemsLock(itemsMutex_);
    hasItems = !items_.empty();
    if (hasItems) last = items_.back();
  }
  // The gauge is held up only while items exist. In Mixdown or Live, or once ClearItems has run,
  // it may drop, for example back to 0.
  if (gLastShownProgress > p && hasItems) p = gLastShownProgress;
  gLastShownProgress = p;
  screen_.SetProgress(p);
  std::string text;
  // The text is empty once progress reaches 1, and also when nothing is running and progress is 0.
  if ((p > 0.0f || running_.load()) && p < 1.0f) {
    text = "Exporting";
    const int mode = exportMode_.load();
    if ((mode == kExportTracks || mode == kExportPads) && hasItems) {
      // last.track is 1-based, while last.pad is shown 0-based; a pad of -1 marks a whole-track
      // take and shows no pad.
      text += " Track " + std::to_string(last.track);
      if (mode == kExportPads && last.pad != -1) text += ", Pad " + std::to_string(last.pad);
    }
  }
  screen_.SetItemText(text);
}

// The storage-location control: what it shows and how it steps through the mount table.
#include "lcd/widgets/AScreenFilesystem.h"

#include <vector>

#include "lcd/ALcdLock.h"
#include "lcd/widgets/AFilesystemIcon.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The packs the musician can choose, in mount-table order: every mounted pack but Factory.
std::vector<AFilesystem> ChoosablePacks() {
  // Builds the list from a local table filled by CopyMountTable, dropping the Factory pack. With
  // no file manager the list is empty, and both Select methods then leave the control as it is.
  std::vector<AFilesystem> packs;
  AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (files == nullptr) return packs;
  AHardwareFileManager::MountTable table;
  files->CopyMountTable(table);
  for (const AFilesystem& pack : table)
    if (pack.GetFilesystemId() != AFilesystem::kFactoryId) packs.push_back(pack);
  return packs;
}

}  // namespace

AScreenFilesystem::AScreenFilesystem(const ALcdRect& bounds, AScreenWidget* parent)
    : AScreenControl(bounds, 0, 0, 0, parent),
      icon_({bounds.x, bounds.y, kIconWidth, bounds.height}, std::string(), this),
      nameText_({bounds.x + kIconWidth, bounds.y, kNameWidth, bounds.height}, kAllText, this) {
  const ALcdLock lock;
  for (AScreenWidget* part : {static_cast<AScreenWidget*>(&icon_), static_cast<AScreenWidget*>(&nameText_)}) {
    part->SetOpaque(true);
    part->SetFillColour(LcdColour::kBlack);
  }
  nameText_.SetFontHeight(kNameFontHeight);
  nameText_.SetTextColour(kNameColour);
  // Goes through SetFilesystem so the first state is set the same way as every later one: the null
  // pack, shown as "All" with no icon. The LCD lock is taken again inside; the header's code locks
  // ALcdLock::Mutex() as a recursive_mutex.
  SetFilesystem(AFilesystem::Null());
}

void AScreenFilesystem::SetFilesystem(const AFilesystem& filesystem) {
  // The icon is looked up before the LCD lock is taken; only the widget changes happen under the
  // lock.
  const ALcdImage icon = GetFilesystemIcon(filesystem);
  const ALcdLock lock;
  filesystem_ = filesystem;
  // A pack without a picture shows none, not the previous pack's.
  icon_.SetImage(icon.GetImage().isValid() ? &icon : nullptr);
  if (filesystem.IsNull())
    nameText_.SetText(kAllText);
  else
    nameText_.SetText(filesystem.GetShortName().empty() ? filesystem.GetFilesystemName()
                                                        : filesystem.GetShortName());
  Invalidate();
}

AFilesystem AScreenFilesystem::GetFilesystem() const {
  const ALcdLock lock;
  return filesystem_;
}

// With packs A, B, C: "All" goes to A, A to B, and C back to "All". A current pack not in the list
// (for example Factory) also gives "All", because next stays null when no entry matches.
void AScreenFilesystem::SelectNext() {
  const std::vector<AFilesystem> packs = ChoosablePacks();
  if (packs.empty()) return;
  const AFilesystem current = GetFilesystem();
  AFilesystem next = AFilesystem::Null();
  if (current.IsNull()) {
    next = packs.front();
  } else {
    for (std::size_t i = 0; i < packs.size(); ++i) {
      if (packs[i] == current) {
        if (i + 1 < packs.size()) next = packs[i + 1];
        break;
      }
    }
  }
  SetFilesystem(next);
  Invalidate();
}

// The mirror of SelectNext with packs A, B, C: "All" goes to C, A back to "All", and C to B. A
// pack not in the list gives "All".
void AScreenFilesystem::SelectPrevious() {
  const std::vector<AFilesystem> packs = ChoosablePacks();
  if (packs.empty()) return;
  const AFilesystem current = GetFilesystem();
  AFilesystem previous = AFilesystem::Null();
  if (current.IsNull()) {
    previous = packs.back();
  } else {
    for (std::size_t i = 0; i < packs.size(); ++i) {
      if (packs[i] == current) {
        if (i > 0) previous = packs[i - 1];
        break;
      }
    }
  }
  SetFilesystem(previous);
  Invalidate();
}

// Each call adds or removes the name's width, whatever the previous state. With a name 60 wide and
// an icon 34 wide, hiding sets neighbour.x to the icon's right edge and widens the neighbour by
// 60. Two calls with the same value would move it twice, so the caller must pass only changes;
// AScreenHeader checks this first.
void AScreenFilesystem::SetNameShown(bool shown, ALcdRect& neighbour) {
  const ALcdLock lock;
  nameShown_ = shown;
  const ALcdRect& name = nameText_.GetBounds();
  if (shown) {
    neighbour.x = name.x + name.width;
    neighbour.width -= name.width;
  } else {
    const ALcdRect& icon = icon_.GetBounds();
    neighbour.x = icon.x + icon.width;
    neighbour.width += name.width;
  }
  Invalidate();
}

bool AScreenFilesystem::IsNameShown() const {
  const ALcdLock lock;
  return nameShown_;
}

std::string AScreenFilesystem::GetShownName() const { return nameText_.GetText(); }

// While the name is hidden, only the icon answers, so a press on the name's area reaches whatever
// lies there instead.
AScreenWidget* AScreenFilesystem::HitTest(ALcdPoint point) {
  const ALcdLock lock;
  if (!IsHitTestable()) return nullptr;
  return HitsRect(nameShown_ ? GetBounds() : icon_.GetBounds(), point) ? this : nullptr;
}

// Draw paints the icon and the name through their own Draw, so they are marked dirty along with
// the control.
void AScreenFilesystem::Invalidate() {
  AScreenControl::Invalidate();
  icon_.Invalidate();
  nameText_.Invalidate();
}

void AScreenFilesystem::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  icon_.Draw(canvas);
  nameText_.Draw(canvas);
  if (IsSelected()) {
    // The selection frame over the icon and the name.
    const ALcdDrawingState saved = canvas.GetDrawingState();
    canvas.SetLineThickness(1);
    canvas.SetColour(GetSelectionColour());
    canvas.DrawRect(GetBounds());
    // The saved state is restored so the frame's colour and thickness do not carry into later
    // drawing.
    canvas.SetDrawingState(saved);
  }
  SetDirty(false);
}

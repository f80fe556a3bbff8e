// File rows.
#include "lcd/widgets/AFileWidget.h"

#include "lcd/ALcdLock.h"
#include "lcd/widgets/AFilesystemIcon.h"

void AFileWidget::SetFile(const AHardwareFile& file) {
  if (file == AHardwareFile::Null()) {
    const ALcdLock lock;
    SetIcon(nullptr);
    SetText(std::string());
    return;
  }
  // Found before the lock: a pack's own picture may have to be read from its folder.
  const ALcdImage icon = GetFilesystemIcon(file.GetFilesystem());
  const std::string name = file.GetDisplayName();
  const ALcdLock lock;
  SetIcon(icon.GetImage().isValid() ? &icon : nullptr);
  SetText(name);
}

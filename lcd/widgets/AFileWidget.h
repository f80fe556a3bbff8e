// One file of a listing: its pack's icon and its display name (the browse screen's rows).
#pragma once

#include "lcd/widgets/AIconAndText.h"
#include "storage/AHardwareFile.h"

class AFileWidget : public AIconAndText {
 public:
  AFileWidget() = default;
  AFileWidget(const ALcdRect& bounds, AScreenWidget* parent) : AIconAndText(bounds, parent) {}

  // The null file shows nothing; any other file its pack's icon and its display name.
  void SetFile(const AHardwareFile& file);
};

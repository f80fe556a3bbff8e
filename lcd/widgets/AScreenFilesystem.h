// The storage location of a page's header: a pack's icon and name, or "All" for every pack. The
// musician steps it through the mounted packs (the Factory pack is never offered).
#pragma once

#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenControl.h"
#include "lcd/widgets/AScreenText.h"
#include "storage/AFilesystem.h"

class AScreenFilesystem : public AScreenControl {
 public:
  static constexpr int kIconWidth = 34;
  static constexpr int kNameWidth = 60;
  static constexpr int kNameFontHeight = 16;
  static constexpr int kNameColour = 19;
  static constexpr const char* kAllText = "All";

  // Icon {x, y, 34, h} without image, name {x + 34, y, 60, h} "All"; the null pack.
  AScreenFilesystem(const ALcdRect& bounds, AScreenWidget* parent);

  // Shows the pack's icon and its short name (or its name when the short name is empty); "All"
  // for the null pack.
  void SetFilesystem(const AFilesystem& filesystem);
  AFilesystem GetFilesystem() const;
  // Step through the mounted packs and "All" (the null pack), wrapping; an empty mount table or no
  // file manager changes nothing.
  void SelectNext();
  void SelectPrevious();
  // Shows or hides the name and moves the caller's neighbouring rectangle into or out of its place.
  void SetNameShown(bool shown, ALcdRect& neighbour);
  bool IsNameShown() const;
  std::string GetShownName() const;

  // Strictly inside the control (only its icon while the name is hidden); the control itself.
  AScreenWidget* HitTest(ALcdPoint point) override;
  // The control, its icon and its name.
  void Invalidate() override;
  void Draw(ALcdCanvas& canvas) override;

 private:
  AFilesystem filesystem_;
  bool nameShown_ = true;
  AImageWidget icon_;
  AScreenText nameText_;
};

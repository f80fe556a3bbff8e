// A pad or key tile of the kit pages: a coloured tile with a tip (above, or below the tile), the pad's
// number, an instrument icon and, when asked, the note name.
//
// For the rectangle (x, y, w, h): the tile is (x, y, w, h - 7) with its tip below, or (x, y + 7, w,
// h - 7) with its tip above; the number at (x, y + 2 or y + 7, 20, 10); the icon (29 x 22) two pixels
// below the number; the note name right-justified along the bottom. The parts are drawn by the pad and
// are not its children, so a tap reports the pad.
#pragma once

#include <string>

#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenText.h"

class AMiniPad : public AScreenWidget {
 public:
  static constexpr int kTipHeight = 7;
  static constexpr int kFontHeight = 10;
  static constexpr int kTextColour = LcdColour::kGrey;
  static constexpr int kDefaultTileColour = LcdColour::kDarkBlue;
  // The registry's piano icon, which every pad shows until it is given its instrument's.
  static constexpr const char* kDefaultIcon = "pianos";
  static constexpr const char* kNoteNames[13] = {"C",  "C#", "D",  "D#", "E",  "F", "F#",
                                                 "G",  "G#", "A",  "A#", "B",  "C"};

  AMiniPad(const ALcdRect& bounds, int number, bool tipBelow, AScreenWidget* parent);

  // The number in decimal; for 0..12 also the note name.
  void SetNote(int number);
  void SetTileColour(int colour);
  // The icon by registry name.
  void SetImage(const std::string& registryName);
  // Stored without invalidating.
  void SetShowNote(bool show);

  std::string GetNumberText() const { return numberText_.GetText(); }
  std::string GetNoteText() const { return noteText_.GetText(); }
  int GetTileColour() const;
  bool IsTipBelow() const { return tipBelow_; }
  const AImageWidget& GetIcon() const { return icon_; }
  const AScreenText& GetNumber() const { return numberText_; }
  // The tile without its tip.
  ALcdRect GetTileBounds() const;

  void Draw(ALcdCanvas& canvas) override;

 private:
  AScreenText numberText_;
  AScreenText noteText_;
  bool showNote_ = false;
  const bool tipBelow_;
  AImageWidget icon_;
  int tileColour_ = kDefaultTileColour;
};

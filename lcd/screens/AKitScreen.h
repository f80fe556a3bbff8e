// The three pages of kit mode (and of instrument mode, which is kit mode on one instrument): the edit
// page with its four sub-pages, the audition keyboard and the keyspan page.
//
// Design note
// - The pages hold no kit data: the kit mode controller creates each page on first use, keeps it, gives
//   the touch fields and gauges their ids and fills the pages through the setters below, every value a
//   text, a number or a 0..1 fraction. The operations a page has no field for do nothing there.
// - Layout shared by the pages: header (0, 0, 500, 29); "label style" = opaque, fill 7, bevel, text 18,
//   font 16; "value style" = opaque, fill 7, bevel, font 18, white.
// - Setters run on the firmware thread; each widget setter holds the LCD lock. Paint runs on the GUI
//   thread inside the LCD paint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWidgetList.h"

class AKitScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr int kLabelFill = LcdColour::kDarkBlue;
  static constexpr int kLabelText = LcdColour::kPaleGreyBlue;
  static constexpr int kLabelFont = 16;
  static constexpr int kValueFont = 18;
  static constexpr int kInvalidSampleColour = 14;
  static constexpr int kPanelColour = LcdColour::kSlateBlue;

  AKitScreen();

  virtual void SetName(const std::string& name) = 0;
  // Pad number, voice group, sample name (red when the file is missing or no sample), layer.
  virtual void SetPadInfo(const std::string& pad, const std::string& group, const std::string& sample,
                          bool sampleValid, const std::string& layer) = 0;
  virtual void SetBankNumber(int) {}
  // True selects the field alone (other fields and soft keys deselected); false deselects it.
  virtual void SelectNameField(bool selected) = 0;
  virtual void SelectPadField(bool selected) = 0;
  virtual void SelectGroupField(bool selected) = 0;
  virtual void SelectSampleField(bool selected) = 0;
  virtual void SelectLayerField(bool selected) = 0;
  // The field reports taps with the id; any id but kNoWidgetId also lets a drag on it turn the data
  // wheel while it is selected.
  virtual void SetNameFieldId(std::int32_t) {}
  virtual void SetPadFieldId(std::int32_t) {}
  virtual void SetGroupFieldId(std::int32_t) {}
  virtual void SetSampleFieldId(std::int32_t) {}
  virtual void SetLayerFieldId(std::int32_t) {}

 protected:
  // Label and value styles; the caller holds the LCD lock (constructors).
  static void MakeLabel(AScreenText& text);
  static void MakeValue(AScreenText& text, int fontHeight = kValueFont);
  static void MakeFieldId(AScreenText& field, std::int32_t id);
  // The widgets again, clipped to the areas: whatever of them lies over the band above the soft keys
  // (drawn by every BeginDraw) or over soft keys drawn again. Paint only.
  static void RepaintInside(ALcdCanvas& canvas, const std::vector<ALcdRect>& areas, const AWidgetList& lowestFirst);
  // The decimal number of a bank or pad.
  static void SetNumberText(AScreenText& text, int number);
};

// The keyspan page.
#include "lcd/screens/AKeyspanKitScreen.h"

#include <initializer_list>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

// This is the panel width, and the value fields end one pixel short of it. The sample name, for
// example, runs from x = 181 for 318 pixels.
constexpr int kWidth = 500;
constexpr ALcdRect kFirstPad{50, 111, 33, 40};
constexpr ALcdRect kLastPad{280, 111, 33, 40};
constexpr int kArrowGap = 10;
// The arrow fills the gap between the two pads less 10 pixels on each side: x = 93 and width 280 -
// 10 - 93 = 177. It sits 15 pixels below the pads' top.
constexpr ALcdRect kArrow{kFirstPad.x + kFirstPad.width + kArrowGap, kFirstPad.y + 15,
                          kLastPad.x - kArrowGap - (kFirstPad.x + kFirstPad.width + kArrowGap), 20};

// Span texts are opaque in the panel's colour, so they blend into the span area and a new text
// covers the old one.
void MakeSpanText(AScreenText& text, int textColour) {
  text.SetOpaque(true);
  text.SetFillColour(AKitScreen::kPanelColour);
  text.SetTextColour(textColour);
  text.SetFontHeight(AKitScreen::kLabelFont);
}

}  // namespace

AKeyspanKitScreen::AKeyspanKitScreen()
    : nameField_({80, 0, 376, AScreenHeader::kHeight}, "<none>", this),
      padLabel_({0, 29, 40, 28}, "Pad", this),
      padNumber_({40, 29, 40, 28}, "no pad", this),
      sampleLabel_({81, 29, 100, 28}, "Sample ", this),
      sampleName_({181, 29, kWidth - 181 - 1, 28}, "no sound ", this),
      bankLabel_({0, 57, 50, 24}, "Bank", this),
      bankNumber_({50, 57, 30, 24}, "0", this),
      groupLabel_({81, 57, 60, 24}, "Group", this),
      groupName_({141, 57, kWidth - 141 - 1, 24}, "no group", this),
      spanArea_({0, 81, kWidth, 100}, this, kPanelColour),
      firstBank_({40, 91, 70, 20}, "Bank 0", this),
      lastBank_({270, 91, 70, 20}, "Bank 0", this),
      firstPad_(kFirstPad, 0, true, this),
      lastPad_(kLastPad, 0, true, this),
      arrow_(kArrow, "---------------------------------->", LcdJustify::kHorizontallyCentred, this) {
  const ALcdLock lock;
  SetTitle(kTitle);
  // The name field covers the header band from x = 80 to 456.
  GetHeader().SetStorageNameShown(false);
  nameField_.SetOpaque(true);
  nameField_.SetFillColour(LcdColour::kBlack);
  nameField_.SetFontHeight(kValueFont);
  for (AScreenText* label : {&padLabel_, &sampleLabel_, &bankLabel_, &groupLabel_}) MakeLabel(*label);
  // Only the pad number is given a font 20 high.
  MakeValue(padNumber_, 20);
  for (AScreenText* value : {&sampleName_, &bankNumber_, &groupName_}) MakeValue(*value);
  MakeSpanText(firstBank_, kLabelText);
  MakeSpanText(lastBank_, kLabelText);
  MakeSpanText(arrow_, LcdColour::kBlack);
  for (AMiniPad* pad : {&firstPad_, &lastPad_}) {
    pad->SetOpaque(true);
    pad->SetFillColour(kPanelColour);
    pad->SetTileColour(LcdColour::kBlack);
    pad->SetShowNote(true);
  }
}

void AKeyspanKitScreen::Paint(ALcdCanvas& canvas) {
  const bool cleared = BeginDraw(canvas);
  // The name field is stacked on the header, so it is drawn over it.
  DrawStacked(canvas, {&GetHeader(), &nameField_}, cleared);
  for (AScreenWidget* field : std::initializer_list<AScreenWidget*>{
           &padLabel_, &padNumber_, &sampleLabel_, &sampleName_, &bankLabel_, &bankNumber_, &groupLabel_, &groupName_})
    DrawStacked(canvas, {field}, cleared);
  // When the span area is drawn again its fill covers the bank texts, pads and arrow. They are
  // therefore forced to draw whenever the area does.
  const bool spanAgain = cleared || spanArea_.IsDirty();
  DrawStacked(canvas, {&spanArea_}, spanAgain);
  for (AScreenWidget* part : std::initializer_list<AScreenWidget*>{&firstBank_, &lastBank_, &firstPad_, &lastPad_, &arrow_})
    DrawStacked(canvas, {part}, spanAgain);
  // The span area's lower edge lies over the band that BeginDraw has just drawn.
  RepaintInside(canvas, {SoftKeySeparatorBounds()}, {&spanArea_});
  EndDraw(canvas);
}

void AKeyspanKitScreen::SetName(const std::string& name) { nameField_.SetText(name); }

void AKeyspanKitScreen::SetPadInfo(const std::string& pad, const std::string& group, const std::string& sample,
                                   bool sampleValid, const std::string&) {
  padNumber_.SetText(pad);
  groupName_.SetText(group);
  sampleName_.SetText(sample);
  // An invalid sample still shows its name, but in kInvalidSampleColour instead of white.
  sampleName_.SetTextColour(sampleValid ? LcdColour::kWhite : kInvalidSampleColour);
}

void AKeyspanKitScreen::SetBankNumber(int bank) { SetNumberText(bankNumber_, bank); }

void AKeyspanKitScreen::SetFirstPad(int note) { firstPad_.SetNote(note); }
void AKeyspanKitScreen::SetLastPad(int note) { lastPad_.SetNote(note); }
// The bank labels read "Bank " followed by the number in decimal, matching the constructor's "Bank
// 0".
void AKeyspanKitScreen::SetFirstPadBank(int bank) { firstBank_.SetText("Bank " + std::to_string(bank)); }
void AKeyspanKitScreen::SetLastPadBank(int bank) { lastBank_.SetText("Bank " + std::to_string(bank)); }

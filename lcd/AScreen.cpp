// The screen base: its soft-key row, its place on the LCD and the paint protocol every page follows.
#include "lcd/AScreen.h"

#include "lcd/ALcdLock.h"

namespace {

constexpr int kArrowJustification = LcdJustify::kCentred;
constexpr int kValueBandOffset = AScreenButton::kTitleHeight;  // the keys' value line starts 26 below
constexpr int kValueBandHeight = 32;
const char* const kSoftKeyNames[AScreen::kSoftKeyCount] = {"F1", "F2", "F3", "F4"};

// The keys share the row between the arrow cells: each a quarter of it, rounded.
int SoftKeyWidth() {
  // Four keys share what the two arrow cells leave: (500 - 2 * 22) * 0.25 + 0.5 = 114.5, truncated
  // to 114.
  const int w = GetLcdSize().width - 2 * AScreen::kArrowCellWidth;
  return static_cast<int>(w * 0.25 + 0.5);
}

ALcdRect SoftKeyBounds(unsigned index) {
  const ALcdSize lcd = GetLcdSize();
  const int k = SoftKeyWidth();
  // Keys sit side by side after the left arrow cell: x = 22 + index * 114, y = 240 - 58 = 182.
  return {AScreen::kArrowCellWidth + static_cast<int>(index) * k, lcd.height - AScreen::kSoftKeyRowHeight, k,
          AScreen::kSoftKeyRowHeight};
}

ALcdRect LeftArrowBounds() {
  return {0, GetLcdSize().height - AScreen::kSoftKeyRowHeight, AScreen::kArrowCellWidth,
          AScreen::kSoftKeyRowHeight};
}

ALcdRect RightArrowBounds() {
  const ALcdSize lcd = GetLcdSize();
  // The right cell starts after the four keys (22 + 4 * 114 = 478) and takes the rest of the
  // width, 22 here, including any pixels lost in rounding the key width.
  const int x = AScreen::kArrowCellWidth + 4 * SoftKeyWidth();
  return {x, lcd.height - AScreen::kSoftKeyRowHeight, lcd.width - x, AScreen::kSoftKeyRowHeight};
}

ALcdRect InValueBand(const ALcdRect& initial) {
  // Keeps x and width, moves the cell down by the title height and makes it 32 high: y 182 becomes
  // 208, ending at 240.
  return {initial.x, initial.y + kValueBandOffset, initial.width, kValueBandHeight};
}

}  // namespace

// keys_ is declared before softKeys_, so the pointers in softKeys_ point into an array that is
// already built. The arrows' full-row bounds are kept so SetAllSoftKeysLabelOnly can put them
// back.
AScreen::AScreen()
    : AScreenWidget({0, 0, GetLcdSize().width, GetLcdSize().height}, nullptr, LcdColour::kNavy,
                    LcdColour::kBlack, LcdColour::kWhite),
      size_(GetLcdSize()),
      keys_{AScreenButton(SoftKeyBounds(0), kSoftKeyNames[0], this),
            AScreenButton(SoftKeyBounds(1), kSoftKeyNames[1], this),
            AScreenButton(SoftKeyBounds(2), kSoftKeyNames[2], this),
            AScreenButton(SoftKeyBounds(3), kSoftKeyNames[3], this)},
      leftArrow_(LeftArrowBounds(), "<", kArrowJustification, this),
      rightArrow_(RightArrowBounds(), ">", kArrowJustification, this),
      softKeys_{&keys_[0], &keys_[1], &keys_[2], &keys_[3]},
      leftArrowBounds_(LeftArrowBounds()),
      rightArrowBounds_(RightArrowBounds()) {
  const ALcdLock lock;
  for (unsigned i = 0; i < kSoftKeyCount; ++i) {
    AScreenButton& key = *softKeys_[i];
    // The ids 0..3 are what a tap on a key reports; a modal dialog passes that id on as the
    // soft-key index.
    key.SetId(static_cast<std::int32_t>(i));
    key.SetName(kSoftKeyNames[i]);
    key.SetBorder(true, 1);
    key.SetBorderColour(kSoftKeyColour);
    key.SetColour(kSoftKeyColour);
    key.SetTextColour(kSoftKeyTextColour);
    key.SetFontHeight(kSoftKeyFontHeight);
    key.SetValueText(std::string());
  }
  leftArrow_.SetId(kLeftArrowId);
  rightArrow_.SetId(kRightArrowId);
  for (AScreenText* arrow : {&leftArrow_, &rightArrow_}) {
    arrow->SetFontHeight(kArrowFontHeight);
    arrow->SetBorder(true, 1);
    arrow->SetBorderColour(kSoftKeyColour);
    arrow->SetTextColour(LcdColour::kWhite);
    arrow->SetOpaque(true);
    arrow->SetFillColour(LcdColour::kBlack);
    // The arrow cells start disabled.
    arrow->SetEnabled(false);
  }
}

void AScreen::SelectSoftKey(AScreenWidget* widget) {
  const ALcdLock lock;
  // Deselects all first, so a null widget, or one that is not a soft key, leaves no key selected.
  for (AScreenButton* key : softKeys_) key->SetSelected(false);
  for (AScreenButton* key : softKeys_)
    if (key == widget) key->SetSelected(true);
}

void AScreen::SelectField(int index) {
  if (index >= 0 && index < static_cast<int>(kSoftKeyCount))
    SelectSoftKey(softKeys_[static_cast<unsigned>(index)]);
  else
    SelectSoftKey(nullptr);
}

// The index is unsigned, so a negative value passed in arrives huge and gives null.
AScreenButton* AScreen::GetSoftKey(unsigned index) {
  return index < kSoftKeyCount ? softKeys_[index] : nullptr;
}

void AScreen::SetSoftKeyLabel(const std::string& text, unsigned index) {
  if (AScreenButton* key = GetSoftKey(index)) key->SetTitle(text);
}

void AScreen::SetSoftKeyValueText(const std::string& text, unsigned index) {
  if (AScreenButton* key = GetSoftKey(index)) key->SetValueText(text);
}

bool AScreen::SetSoftKeyFloatValue(float value, unsigned index) {
  AScreenButton* key = GetSoftKey(index);
  return key != nullptr && key->SetDialValue(value);
}

void AScreen::SetSoftKeyEnabled(bool enabled, unsigned index) {
  AScreenButton* key = GetSoftKey(index);
  if (key == nullptr) return;
  const ALcdLock lock;
  key->SetEnabled(enabled);
  // A selected key is framed only while enabled: what it shows has changed.
  key->Invalidate();
}

void AScreen::SetSoftKeyLabelOnly(bool labelOnly, unsigned index) {
  if (AScreenButton* key = GetSoftKey(index)) key->SetLabelOnly(labelOnly);
}

// Takes an int, unlike the setters, so a negative index is checked here.
std::string AScreen::GetSoftKeyLabel(int index) const {
  if (index < 0 || index >= static_cast<int>(kSoftKeyCount)) return std::string();
  return softKeys_[static_cast<unsigned>(index)]->GetTitle();
}

void AScreen::SetSoftKeysFontHeight(int height) {
  const ALcdLock lock;
  for (AScreenButton* key : softKeys_) key->SetFontHeight(height);
}

void AScreen::ClearSoftKeyLabels() {
  const ALcdLock lock;
  for (AScreenButton* key : softKeys_) key->SetTitle(std::string());
}

// Label-only moves the arrow cells to the value band, (0, 208, 22, 32) on the left. The whole
// screen is invalidated so the next BeginDraw clears the LCD and the area the cells left is drawn
// again.
void AScreen::SetAllSoftKeysLabelOnly(bool labelOnly) {
  const ALcdLock lock;
  for (AScreenButton* key : softKeys_) key->SetLabelOnly(labelOnly);
  if (labelOnly) {
    leftArrow_.SetBounds(InValueBand(leftArrowBounds_));
    rightArrow_.SetBounds(InValueBand(rightArrowBounds_));
  } else {
    leftArrow_.SetBounds(leftArrowBounds_);
    rightArrow_.SetBounds(rightArrowBounds_);
  }
  Invalidate();
}

std::vector<ALcdRect> AScreen::AreasBeginDrawDrawsOver() const {
  // The band is always listed, since BeginDraw fills it on every paint; widgets only when dirty,
  // in the order BeginDraw draws them.
  std::vector<ALcdRect> areas{SoftKeySeparatorBounds()};
  if (leftArrow_.IsDirty()) areas.push_back(leftArrow_.GetBounds());
  for (const AScreenButton* key : softKeys_)
    if (key->IsDirty()) areas.push_back(key->GetBounds());
  if (rightArrow_.IsDirty()) areas.push_back(rightArrow_.GetBounds());
  return areas;
}

bool AScreen::BeginDraw(ALcdCanvas& canvas) {
  // The state is saved before anything changes it; EndDraw and each key draw put it back.
  savedState_ = canvas.GetDrawingState();
  const bool cleared = IsDirty();
  if (cleared) canvas.FillAll(GetFillColour());
  canvas.SetFillColour(LcdColour::kBlack);
  // The band is filled black on every paint, over whatever a page has drawn there.
  canvas.FillRect(SoftKeySeparatorBounds());
  {
    // A cleared LCD has lost the keys too, whether they changed or not.
    const auto draw = [&](AScreenWidget& widget) { cleared ? widget.Repaint(canvas) : widget.Draw(canvas); };
    // The clip keeps the row's widgets inside the row.
    const ALcdClipScope clip(canvas, SoftKeyRowBounds());
    draw(leftArrow_);
    for (AScreenButton* key : softKeys_) {
      draw(*key);
      // Each key starts from the state the page had, not from what the key before it left.
      canvas.SetDrawingState(savedState_);
    }
    draw(rightArrow_);
  }
  // Only the screen's own flag is cleared here; whether the page must redraw is carried by the
  // return value.
  SetDirty(false);
  return cleared;
}

void AScreen::EndDraw(ALcdCanvas& canvas) { canvas.SetDrawingState(savedState_); }

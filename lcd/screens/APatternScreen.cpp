// What the two pattern pages share: the header, the kind texts, and the kit, bank and counter rows.
#include "lcd/screens/APatternScreen.h"

#include "lcd/ALcdLock.h"
#include "lcd/screens/ARowEdges.h"
#include "lcd/widgets/AFilesystemIcon.h"

namespace {

// W is the LCD width; the worked numbers below assume 500.
constexpr int W = kLcdWidth;
constexpr int kHalf = W / 2;
constexpr int kKitIconWidth = 25;
// The kit box starts one pixel right of the 25-pixel icon and ends at 435, one pixel short of the
// bank box at 436.
constexpr int kKitBoxX = kKitIconWidth + 1;  // 26
constexpr int kKitBoxWidth = W - 91;         // 409
// The bank box takes the last 64 columns, 436 to 499.
constexpr int kBankBoxX = W - 64;            // 436
constexpr int kBankBoxWidth = 64;
constexpr int kBankLabelWidth = 37;
constexpr int kBankNumberWidth = 24;
// kitName starts this many pixels right of the kind text, inside the kit box.
constexpr int kKindGap = 2;  // between the kind text and the kit name
// The total-bars counter sits this far below the top of the bar box.
constexpr int kTotalBarsInset = 4;

// This sets the box look only, with no text settings. The caller holds the LCD lock.
void StyleBox(AScreenWidget& widget) {
  widget.SetOpaque(true);
  widget.SetFillColour(LcdColour::kDarkBlue);
  widget.SetBevel(true);
}

// This gives a 1-pixel dark grey border with no fill of its own. DrawRowOuterEdges later paints
// the row's outer edges in the first label's fill colour.
void StyleRowLabel(AScreenText& label) {
  label.SetBorder(true, 1);
  label.SetBorderColour(LcdColour::kDarkGrey);
  label.SetTextColour(LcdColour::kGrey);
  label.SetFontHeight(16);
}

}  // namespace

// This takes the LCD lock itself, so it can be called outside a lock. The rows constructor also
// calls it while holding its own lock.
void StylePatternText(AScreenText& text, bool opaque, int fill, bool bevel, int textColour, int fontHeight) {
  const ALcdLock lock;
  text.SetOpaque(opaque);
  text.SetFillColour(fill);
  text.SetBevel(bevel);
  text.SetTextColour(textColour);
  text.SetFontHeight(fontHeight);
}

// Members are built in declaration order, so each box (kitBox, bankBox, barBox, beatBox) exists
// before the children that name it as parent. Coordinates are screen positions. With kindWidth 40,
// kitName starts at 69 and is 366 wide, so it ends at the kit box's right edge, 435. The beat
// counter mirrors the bar counter: with barCounterX 100, the bar counter covers 100..209 and the
// beat counter 290..399. The two counter boxes are each 249 wide, leaving columns 249 and 250
// between them.
APatternRows::APatternRows(const APatternRowsLayout& l, AScreenWidget* page)
    : kitIcon({0, l.kitTop, kKitIconWidth, l.kitHeight}, std::string(), page),
      kitBox({kKitBoxX, l.kitTop, kKitBoxWidth, l.kitHeight}, page, LcdColour::kDarkBlue),
      kindText({kKitBoxX + 1, l.kitTop + 1, l.kindWidth, l.kitHeight - 2}, std::string(), LcdJustify::kLeft,
               &kitBox),
      kitName({kKitBoxX + 1 + l.kindWidth + kKindGap, l.kitTop + 1,
               kKitBoxX + kKitBoxWidth - (kKitBoxX + 1 + l.kindWidth + kKindGap), l.kitHeight - 2},
              kNoName, LcdJustify::kLeft, &kitBox),
      bankBox({kBankBoxX, l.kitTop, kBankBoxWidth, l.kitHeight}, page, LcdColour::kDarkBlue),
      bankLabel({kBankBoxX + 1, l.kitTop + 1, kBankLabelWidth, l.kitHeight - 2}, kBankLabel,
                LcdJustify::kLeft, &bankBox),
      bankNumber({kBankBoxX + 1 + kBankLabelWidth, l.kitTop + 1, kBankNumberWidth, l.kitHeight - 2},
                 kInitialBank, LcdJustify::kLeft, &bankBox),
      barLabel({0, l.labelTop, kHalf, l.labelHeight}, kBarLabel, LcdJustify::kLeft, page),
      beatLabel({kHalf, l.labelTop, kHalf, l.labelHeight}, kBeatLabel, LcdJustify::kRight, page),
      barBox({0, l.labelTop + l.labelHeight, kHalf - 1, l.boxHeight}, page, LcdColour::kSlateBlue),
      totalBars({2, l.labelTop + l.labelHeight + kTotalBarsInset, kSmallCounterWidth, kSmallCounterHeight},
                kInitialBars, LcdJustify::kLeft, &barBox),
      barCounter({l.barCounterX, l.labelTop + l.labelHeight, kCounterWidth, l.boxHeight}, kInitialBars,
                 LcdJustify::kRight, &barBox),
      beatBox({kHalf + 1, l.labelTop + l.labelHeight, kHalf - 1, l.boxHeight}, page, LcdColour::kSlateBlue),
      beatCounter(
          {W - (l.barCounterX + kCounterWidth), l.labelTop + l.labelHeight, kCounterWidth, l.boxHeight},
          kInitialBeats, LcdJustify::kLeft, &beatBox),
      beatsPerBar(
          {W - 36, l.labelTop + l.labelHeight + l.beatsPerBarInset, kSmallCounterWidth, kSmallCounterHeight},
          kInitialBeats, LcdJustify::kRight, &beatBox) {
  // All styling happens under one lock. The small counters and the bar counter take barBox's fill
  // so their text background matches the box, and the beat counter takes beatBox's.
  const ALcdLock lock;
  const int boxFill = barBox.GetFillColour();
  StyleBox(kitIcon);
  StyleBox(kitBox);
  StylePatternText(kindText, true, LcdColour::kDarkBlue, false, LcdColour::kPaleGreyBlue, 14);
  StylePatternText(kitName, true, LcdColour::kDarkBlue, false, LcdColour::kWhite, 20);
  StyleBox(bankBox);
  StylePatternText(bankLabel, true, LcdColour::kDarkBlue, false, LcdColour::kPaleGreyBlue, 14);
  StylePatternText(bankNumber, true, LcdColour::kDarkBlue, false, LcdColour::kPaleGreyBlue, 16);
  StyleRowLabel(barLabel);
  StyleRowLabel(beatLabel);
  StylePatternText(totalBars, true, boxFill, false, LcdColour::kWhite, 16);
  StylePatternText(barCounter, true, boxFill, false, LcdColour::kWhite, l.counterFont);
  StylePatternText(beatCounter, true, beatBox.GetFillColour(), false, LcdColour::kWhite, l.counterFont);
  StylePatternText(beatsPerBar, true, boxFill, false, LcdColour::kWhite, 16);
}

void APatternRows::AddTo(AWidgetList& drawList) {
  // Each box is listed before its texts, so the texts draw over their box.
  for (AScreenWidget* w : std::initializer_list<AScreenWidget*>{
           &kitIcon, &kitBox, &kindText, &kitName, &bankBox, &bankLabel, &bankNumber, &barLabel, &beatLabel,
           &barBox, &totalBars, &barCounter, &beatBox, &beatCounter, &beatsPerBar})
    AddWidgetOnce(drawList, w);
}

// The text is shown as given; for example, bank index 15 arrives as "16".
void APatternRows::SetBankText(const std::string& text) { bankNumber.SetText(text); }

void APatternRows::SetKitName(const std::string& name, bool valid) {
  // Text and colour change under one lock, so a paint never shows the new name in the old colour.
  // Red (14) marks a missing kit.
  const ALcdLock lock;
  kitName.SetText(name);
  kitName.SetTextColour(valid ? LcdColour::kWhite : kInvalidKitColour);
}

void APatternRows::SetKitIcon(const AFilesystem& filesystem) {
  // The icon is looked up before the lock is taken. Without a valid image, the old image is
  // cleared and the widget invalidated so its area is drawn again without an icon.
  const ALcdImage image = GetFilesystemIcon(filesystem);
  const ALcdLock lock;
  if (image.GetImage().isValid()) {
    kitIcon.SetImage(&image);
  } else {
    kitIcon.SetImage(nullptr);
    kitIcon.Invalidate();
  }
}

void APatternRows::SetPositionText(const std::string& bar, const std::string& beat) {
  // Both counters change under one lock, so a paint shows the bar and beat from the same update.
  const ALcdLock lock;
  barCounter.SetText(bar);
  beatCounter.SetText(beat);
}

void APatternRows::SetTotalsText(const std::string& bars, const std::string& beats) {
  // Length and beats per bar also change together under one lock.
  const ALcdLock lock;
  totalBars.SetText(bars);
  beatsPerBar.SetText(beats);
}

void APatternRows::DrawRowEdges(ALcdCanvas& canvas, const std::vector<ALcdRect>& drawn) const {
  // The row runs from the bar label on the left to the beat label on the right.
  DrawRowOuterEdges(canvas, barLabel, beatLabel, drawn);
}

// As on the kit pages, the header spans the full screen width.
APatternScreen::APatternScreen() : AScreenHeaderMixin(GetScreenSize().width, this) {}

// Any kind outside 0..2 returns null; SetKindText then leaves the current text.
const char* APatternScreen::KindText(int kind) {
  switch (kind) {
    case 0:
      return "Kit";
    case 1:
      return "Inst";
    case 2:
      return "Ext";
    default:
      return nullptr;
  }
}

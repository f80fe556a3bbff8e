// The kit audition page.
#include "lcd/screens/AAuditionKitScreen.h"

#include <cctype>
#include <vector>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

// The page's width: the banner, the bank row and the keyboard area all span it, and the bank label
// takes a sixth of it (83 pixels).
constexpr int kWidth = 500;
// Centres a 272-pixel span on the page: (500 - 272) / 2 = 114, the x of key 0.
constexpr int kFirstKeyX = (kWidth - 272) / 2;
constexpr int kWhiteKeyY = 150;
constexpr int kBlackKeyY = 100;
constexpr int kHalfStep = 17;

// Takes the text by value and returns the capitalised copy; each char passes through unsigned char
// because std::toupper is undefined for negative values other than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Keys count semitones up from C, so 1, 3, 6, 8 and 10 are the sharps; 0, 12 and any index outside
// the octave are white.
bool AAuditionKitScreen::IsBlackKey(int key) {
  switch (key) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

// Walks from key 0, adding 17 per key but 34 (a key width plus one) when stepping onto 5 or 12,
// where two white keys meet. Key 5: 114 + 4 x 17 + 34 = 216; key 12 starts at 114 + 238 = 352. A
// negative key gets key 0's x.
ALcdRect AAuditionKitScreen::KeyBounds(int key) {
  int x = kFirstKeyX;
  for (int k = 1; k <= key; ++k) x += (k == 5 || k == 12) ? kKeyWidth + 1 : kHalfStep;
  return {x, IsBlackKey(key) ? kBlackKeyY : kWhiteKeyY, kKeyWidth, kKeyHeight};
}

AAuditionKitScreen::AAuditionKitScreen(const std::string& modeName)
    : banner_({0, 29, kWidth, 45}, "<no kit>", LcdJustify::kLeft | LcdJustify::kVerticallyCentred, this),
      bankLabel_({0, 74, kWidth / 6, 24}, "Bank", LcdJustify::kHorizontallyCentred, this),
      bankNumber_({kWidth / 6, 74, kWidth - kWidth / 6, 24}, "1", this),
      keyboard_({0, 98, kWidth, 108}, this, kPanelColour) {
  const ALcdLock lock;
  SetTitle(kTitlePrefix + Upper(modeName));
  SetAllSoftKeysLabelOnly(true);
  MakeValue(banner_, 28);
  MakeLabel(bankLabel_);
  MakeValue(bankNumber_, kLabelFont);
  for (int key = 0; key < kKeyCount; ++key) {
    auto pad = std::make_unique<AMiniPad>(KeyBounds(key), key, IsBlackKey(key), this);
    pad->SetOpaque(true);
    pad->SetFillColour(kPanelColour);
    keys_[static_cast<std::size_t>(key)] = std::move(pad);
  }
}

AAuditionKitScreen::~AAuditionKitScreen() {
  // The keys leave the page's children before they go.
  for (auto& key : keys_) key.reset();
}

void AAuditionKitScreen::Paint(ALcdCanvas& canvas) {
  // The keyboard covers the band above the soft keys, which BeginDraw draws on every paint, and the
  // upper band of the soft keys: where those were drawn again, so is the keyboard.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  const bool cleared = BeginDraw(canvas);
  DrawStacked(canvas, {&GetHeader()}, cleared);
  DrawStacked(canvas, {&banner_}, cleared);
  DrawStacked(canvas, {&bankLabel_}, cleared);
  DrawStacked(canvas, {&bankNumber_}, cleared);
  // The keys take the keyboard's flag, so whenever its background is drawn again they are drawn
  // again on top of it.
  const bool keyboardAgain = cleared || keyboard_.IsDirty();
  DrawStacked(canvas, {&keyboard_}, keyboardAgain);
  for (auto& key : keys_) DrawStacked(canvas, {key.get()}, keyboardAgain);
  // Otherwise only the areas BeginDraw drew over are repainted for the keyboard and its keys,
  // which keeps them above the soft keys' upper band.
  if (!keyboardAgain) {
    AWidgetList keyboard = {&keyboard_};
    for (auto& key : keys_) keyboard.push_back(key.get());
    RepaintInside(canvas, drawnAgain, keyboard);
  }
  EndDraw(canvas);
}

void AAuditionKitScreen::SelectField(int index) {
  SelectNameField(false);
  AScreen::SelectField(index);
}

void AAuditionKitScreen::SetName(const std::string& name) { banner_.SetText(name); }

void AAuditionKitScreen::SetBankNumber(int bank) { SetNumberText(bankNumber_, bank); }

// Selecting the banner clears the soft-key selection; deselecting it leaves that selection alone.
void AAuditionKitScreen::SelectNameField(bool selected) {
  banner_.SetSelected(selected);
  if (selected) AScreen::SelectField(-1);
}

void AAuditionKitScreen::SetPadImage(int key, const std::string& imageName) {
  if (key < 0 || key >= kKeyCount) return;
  keys_[static_cast<std::size_t>(key)]->SetImage(imageName);
}

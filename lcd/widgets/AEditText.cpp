// Editing a name position by position in the device's character set, and drawing it with its cursor.
#include "lcd/widgets/AEditText.h"

#include <algorithm>
#include <cstring>

#include "lcd/ALcdLock.h"

namespace {

// Each byte goes through PositionOf, so the result has one entry per byte of the text. A '\0'
// inside the string becomes kHyphen rather than ending the name.
std::vector<std::int32_t> Positions(const std::string& text) {
  std::vector<std::int32_t> chars;
  chars.reserve(text.size());
  for (char c : text) chars.push_back(AEditText::PositionOf(c));
  return chars;
}

}  // namespace

AEditText::AEditText(const ALcdRect& bounds, const std::string& text, int justification,
                     AScreenWidget* parent, int maxLength)
    : AScreenText(bounds, text, justification, parent), maxLength_(std::max(0, maxLength)) {
  const ALcdLock lock;
  SetOpaque(true);
  // The text is not cut here, so chars_ can start longer than maxLength_. InsertAtCursor and
  // StepCharacter then add nothing until it is shorter.
  chars_ = Positions(text);
  cursor_ = 0;
  StoreText(BuildText());
}

int AEditText::PositionOf(char c) {
  // This test comes first because strchr also matches the terminating null, which would give
  // position 66, one past the set.
  if (c == '\0') return kHyphen;
  // The search starts at index 2, so '-' and ' ' are never found and fall to kHyphen. A found
  // index n becomes position n + 1: 'a' at index 2 gives 3.
  const char* found = std::strchr(kCharacterSet + (kLowerA - 1), c);
  return found != nullptr ? static_cast<int>(found - kCharacterSet) + 1 : kHyphen;
}

char AEditText::CharacterAt(int position) {
  // Any position outside 1..65, 0 included, gives '\0'.
  return position >= 1 && position <= kLastPosition ? kCharacterSet[position - 1] : '\0';
}

std::string AEditText::BuildText() const {
  std::string text;
  text.reserve(chars_.size());
  for (std::int32_t p : chars_) {
    if (p == 0) break;
    text.push_back(CharacterAt(p));
  }
  return text;
}

void AEditText::SetText(const std::string& text) {
  const ALcdLock lock;
  const std::size_t limit = static_cast<std::size_t>(maxLength_);
  // The cut is made in bytes before conversion, so the name holds at most maxLength_ positions.
  chars_ = Positions(text.size() > limit ? text.substr(0, limit) : text);
  cursor_ = 0;
  // The editing methods below change only chars_; the stored string is rebuilt again in Draw
  // before it is shown.
  StoreText(BuildText());
  Invalidate();
}

std::string AEditText::GetText() const {
  const ALcdLock lock;
  std::string text = BuildText();
  // Only one trailing space is dropped: "ab  " gives "ab ".
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int AEditText::GetCursor() const {
  const ALcdLock lock;
  return static_cast<int>(cursor_);
}

std::size_t AEditText::GetLength() const {
  const ALcdLock lock;
  return chars_.size();
}

void AEditText::CursorToStart() {
  const ALcdLock lock;
  cursor_ = 0;
  Invalidate();
}

void AEditText::CursorToLast() {
  const ALcdLock lock;
  // This puts the cursor on the last character, not one past it as CursorRight can.
  if (!chars_.empty()) cursor_ = chars_.size() - 1;
  Invalidate();
}

bool AEditText::CursorRight() {
  const ALcdLock lock;
  // The cursor may reach chars_.size(), one past the end, where TypeCharacter and StepCharacter
  // append.
  if (cursor_ >= chars_.size()) return false;
  ++cursor_;
  Invalidate();
  return true;
}

bool AEditText::CursorLeft(bool wrap) {
  const ALcdLock lock;
  if (cursor_ == 0) {
    // An empty name has no last character to wrap to.
    if (!wrap || chars_.empty()) return false;
    CursorToLast();
    return true;
  }
  --cursor_;
  Invalidate();
  return true;
}

bool AEditText::DeleteAtCursor() {
  const ALcdLock lock;
  if (cursor_ >= chars_.size()) return false;
  // The cursor index is kept, so it now marks the following character, or one past the end when
  // the last one was deleted.
  chars_.erase(chars_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  Invalidate();
  return true;
}

void AEditText::InsertAtCursor() {
  const ALcdLock lock;
  // At full length nothing is inserted, but the widget is still invalidated; TypeCharacter then
  // overwrites the character under the cursor.
  if (chars_.size() < static_cast<std::size_t>(maxLength_))
    chars_.insert(chars_.begin() + static_cast<std::ptrdiff_t>(cursor_), kLowerA);
  Invalidate();
}

void AEditText::TypeCharacter(char c) {
  const ALcdLock lock;
  // A space under the cursor is overwritten rather than pushed right, so a space made by the wheel
  // is replaced by the typed character.
  const bool onSpace = cursor_ < chars_.size() && chars_[cursor_] == kSpace;
  if (!onSpace) InsertAtCursor();
  // One past the end of a full name nothing was inserted, and indexing would run past chars_, so
  // the cursor stays where it is.
  if (cursor_ < chars_.size()) {
    chars_[cursor_] = PositionOf(c);
    ++cursor_;
  }
  Invalidate();
}

void AEditText::StepCharacter(int step) {
  const ALcdLock lock;
  if (cursor_ >= chars_.size()) {
    // A full name has no room for the space that the wheel would step.
    if (chars_.size() >= static_cast<std::size_t>(maxLength_)) return;
    chars_.push_back(kSpace);
    // The appended space becomes the character under the cursor.
    cursor_ = chars_.size() - 1;
  }
  std::int32_t& p = chars_[cursor_];
  p += step;
  // With steps of ±1, 65 + 1 wraps to 1 ('-') and 1 - 1 wraps to 65 ('_'), so stepping never
  // reaches position 0.
  if (p > kLastPosition) p = 1;
  if (p < 1) p = kLastPosition;
  Invalidate();
}

void AEditText::NextCharacter() { StepCharacter(1); }

void AEditText::PreviousCharacter() { StepCharacter(-1); }

void AEditText::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  // The font state is put back as well, as every text does.
  const ALcdDrawingState entry = canvas.GetDrawingState();
  ApplyFont(canvas, false);
  StoreText(BuildText());
  const std::string& text = StoredText();

  const ALcdDrawingState saved = canvas.GetDrawingState();
  const ALcdRect& b = GetBounds();
  ALcdRect r = b;
  // When the field is selected, the text rectangle is inset by the current line thickness before
  // the fixed inset is applied.
  if (IsSelected()) r = InsetRect(r, saved.lineThickness);
  r = InsetRect(r, kTextInset);
  {
    const ALcdClipScope clip(canvas, b);
    canvas.DrawText(r, text);
    if (IsSelected()) {
      // A block under the line, as wide as the character it marks.
      const std::size_t cursor = std::min(cursor_, text.size());
      const int leading = canvas.GetTextWidth(text.substr(0, cursor));
      const int width =
          cursor < text.size() ? canvas.GetTextWidth(text.substr(cursor, 1)) : kCursorWidthPastEnd;
      const int top = r.y + canvas.GetDrawingState().fontHeight;
      // The block starts one font height below the text's top and is cut off at the widget's
      // bottom edge.
      const int height = std::min(canvas.GetDrawingState().fontHeight, b.y + b.height - top);
      canvas.SetColour(GetTextColour());
      canvas.FillRectWithColour({r.x + leading, top, width, height});
    }
  }
  canvas.SetDrawingState(entry);
  SetDirty(false);
}

// Texts on the LCD: one line with its own justification and font (AScreenText), or a text wrapped
// over several lines (AScreenMultilineText) for messages and dialog bodies.
//
// Both draw only inside their bounds and leave the canvas drawing state as they found it.
#pragma once

#include <string>

#include "lcd/AScreenWidget.h"

class AScreenText : public AScreenWidget {
 public:
  static constexpr int kFontHeightOfCanvas = -1;  // the canvas's font height is left as it is
  static constexpr int kTextInset = 2;            // left and right; also top and bottom with a bevel

  // {0, 0, 40, 16}, no parent, empty.
  AScreenText();
  AScreenText(const ALcdRect& bounds, const std::string& text, AScreenWidget* parent);
  AScreenText(const ALcdRect& bounds, const std::string& text, int justification, AScreenWidget* parent);

  // Appearance, text, justification, font and the drag flag (parent and children stay).
  AScreenText& operator=(const AScreenText& other);

  virtual void SetText(const std::string& text);
  virtual std::string GetText() const;
  void SetJustification(int justification);
  void SetFontHeight(int height);
  // Stored without invalidating: a drag on a selected text with this flag turns the data wheel.
  void SetTakesDrags(bool takesDrags);

  int GetJustification() const;
  int GetFontHeight() const;
  std::string GetFontName() const;
  int GetFontStyle() const;

  bool WantsMouse() const override;
  void Draw(ALcdCanvas& canvas) override;

 protected:
  // The text as stored (no derived rebuilding); the caller holds the LCD lock.
  const std::string& StoredText() const { return text_; }
  void StoreText(std::string text) { text_ = std::move(text); }
  // Justification, font height (unless kFontHeightOfCanvas), font name and style into the canvas.
  void ApplyFont(ALcdCanvas& canvas, bool withName) const;

 private:
  std::string text_;
  int justification_ = 1;
  int fontHeight_ = kFontHeightOfCanvas;
  std::string fontName_ = kLcdDefaultFontName;
  int fontStyle_ = LcdFontStyle::kBold;
  bool takesDrags_ = false;
};

class AScreenMultilineText : public AScreenText {
 public:
  static constexpr int kTextInset = 3;

  AScreenMultilineText(const ALcdRect& bounds, const std::string& text, AScreenWidget* parent);
  AScreenMultilineText(const ALcdRect& bounds, const std::string& text, int justification,
                       AScreenWidget* parent);

  // Fitted over up to 10 lines, squeezed down to 0.7 of its width before it is broken or cut, in the
  // canvas's current font name.
  void Draw(ALcdCanvas& canvas) override;
};

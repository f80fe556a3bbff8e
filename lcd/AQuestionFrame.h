// The framed message of the question-style dialogs (confirmation, wait and choice screens): a frame
// over the page below that reaches down over the top of the soft-key row, an inner frame, and the
// message wrapped inside it.
//
// Layout (500 x 240): frame (0, 29, 500, 177) colour 8 with a bevel; inner frame (3, 32, 494, 171)
// colour 9 with a bevel and a black border; message (6, 35, 488, 165) in colour 18, 16 pixels high.
// The parts are children of the dialog's screen; the dialog changes them under the LCD lock.
#pragma once

#include <string>
#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AScreenText.h"

class AQuestionFrame {
 public:
  static constexpr int kFrameFillColour = LcdColour::kDeepBlue;
  static constexpr int kInnerFrameFillColour = LcdColour::kSlateBlue;
  // White on the slate blue: the pale grey-blue of the labels reads too faintly there.
  static constexpr int kMessageTextColour = LcdColour::kWhite;
  static constexpr int kMessageFontHeight = 16;

  AQuestionFrame(AScreenWidget& screen, const std::string& message);
  AQuestionFrame(const AQuestionFrame&) = delete;
  AQuestionFrame& operator=(const AQuestionFrame&) = delete;

  void SetMessage(const std::string& text);
  std::string GetMessage() const;
  const ALcdRect& GetBounds() const { return frame_.GetBounds(); }

  // Draws what changed, then the whole frame again inside each area that the screen has just drawn
  // again under it (soft keys, the band above them). With clip, nothing leaves the frame's bounds.
  void Draw(ALcdCanvas& canvas, const std::vector<ALcdRect>& drawnAgainBelow, bool clip);

 private:
  AScreenRect frame_;
  AScreenRect innerFrame_;
  AScreenMultilineText message_;
};

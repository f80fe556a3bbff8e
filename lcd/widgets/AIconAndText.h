// A small image before a text: the rows of file and category lists.
//
// The icon and the label are laid out from the widget's rectangle when it is placed (SetBounds); the
// label is laid out a few pixels wider than the widget and the icon two pixels taller, and both are
// drawn cut at the widget's edges.
#pragma once

#include <string>

#include "lcd/ALcdImage.h"
#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenText.h"

class AIconAndText : public AScreenWidget {
 public:
  // {0, 0, 40, 16}: icon {0, 0, 16, 16} without image, label {16, 0, 24, 16}, empty.
  AIconAndText();
  // Takes the rectangle; the children keep the default places until SetBounds lays them out.
  AIconAndText(const ALcdRect& bounds, AScreenWidget* parent);

  // Icon, label, indent and appearance; then the whole tree is invalidated.
  AIconAndText& operator=(const AIconAndText& other);

  // With indent d: icon {x + d + 2, y, h + 2, h + 2}, label {x + d + h + 6, y, w - h + 2, h}.
  void SetBounds(const ALcdRect& bounds) override;
  void Draw(ALcdCanvas& canvas) override;
  // The widget, the icon and the label.
  void Invalidate() override;

  void SetIconName(const std::string& registryName);
  // Null drops the icon.
  void SetIcon(const ALcdImage* image);
  void SetText(const std::string& text);
  std::string GetText() const;
  void SetFontHeight(int height);
  // The label's text colour.
  void SetTextColour(int index);
  // Pixels before the icon; lays the widget out again in its own rectangle.
  void SetIndent(int pixels);
  int GetIndent() const;

  const AImageWidget& GetIcon() const { return icon_; }
  const AScreenText& GetLabel() const { return label_; }

 private:
  void LayOut(const ALcdRect& bounds);

  AImageWidget icon_;
  AScreenText label_;
  int indent_ = 0;
};

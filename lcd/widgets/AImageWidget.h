// An icon on the LCD: one image reference drawn unscaled, centred in the widget and cut at its edges.
#pragma once

#include <string>

#include "lcd/ALcdImage.h"
#include "lcd/AScreenWidget.h"

class AImageWidget : public AScreenWidget {
 public:
  // Shows the registry image of that name; an empty or unknown name shows nothing.
  AImageWidget(const ALcdRect& bounds, const std::string& registryName, AScreenWidget* parent);

  // Shows the registry image of that name and invalidates.
  void SetImage(const std::string& registryName);
  // Copies the reference and invalidates; null drops the image without invalidating (what is on the
  // LCD stays until the widget is drawn again).
  void SetImage(const ALcdImage* image);
  // The registry name; empty when the image did not come from the registry by name, or there is none.
  std::string GetImageName() const;
  ALcdSize GetImageSize() const;

  // Copies the image reference and the appearance (bounds, colours, id).
  AImageWidget& operator=(const AImageWidget& other);

  void Draw(ALcdCanvas& canvas) override;

 private:
  ALcdImage image_;
};

// A reference to an LCD icon or picture: a named image of the registry, or one loaded elsewhere.
//
// Widgets hold these; the canvas draws them. The decoded pixels are shared and reference
// counted (JUCE images), so two references to one registry name share one decoded image,
// and dropping a reference never frees pixels that another reference still draws.
// No lock: a reference is changed on the firmware thread and read by the paint, which
// the owning widget serialises.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

#include "lcd/ALcdGeometry.h"

class ALcdImage {
 public:
  // Holds no image.
  ALcdImage() = default;
  // A registry reference: asks the registry for the name (no image when it is unknown).
  explicit ALcdImage(const std::string& name);
  // An image that the caller has loaded; not a registry reference.
  explicit ALcdImage(const juce::Image& image);
  ALcdImage(const ALcdImage& other);
  // A registry reference takes the other's name; a loaded image is shared; a reference
  // without an image leaves this one as it was.
  ALcdImage& operator=(const ALcdImage& other);
  ~ALcdImage();

  // Becomes a registry reference to name. The new image is taken before the old one is
  // given back, so re-setting the same name keeps the pixels alive throughout.
  void SetName(const std::string& name);
  void SetImage(const juce::Image& image, bool fromRegistry);

  // 0 x 0 without an image.
  ALcdSize GetSize() const;
  const juce::Image& GetImage() const { return image_; }
  const std::string& GetName() const { return name_; }
  bool IsFromRegistry() const { return fromRegistry_; }

 private:
  void Release();

  bool fromRegistry_ = false;
  juce::Image image_;
  std::string name_;
};

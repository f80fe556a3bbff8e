// Taking and giving back the images that LCD references hold.
#include "lcd/ALcdImage.h"

#include <utility>

#include "lcd/AImageRegistry.h"

namespace {

// Without a registry instance, the reference holds no image but keeps its name.
juce::Image FromRegistry(const std::string& name) {
  const AImageRegistry* registry = AImageRegistry::Instance();
  return registry != nullptr ? registry->GetImage(name) : juce::Image();
}

}  // namespace

ALcdImage::ALcdImage(const std::string& name)
    : fromRegistry_(true), image_(FromRegistry(name)), name_(name) {}

ALcdImage::ALcdImage(const juce::Image& image) : image_(image) {}

// The members start empty, so copying a reference that has no image leaves this one empty.
ALcdImage::ALcdImage(const ALcdImage& other) { *this = other; }

ALcdImage& ALcdImage::operator=(const ALcdImage& other) {
  if (&other == this) return *this;
  if (other.fromRegistry_) {
    // A registry reference asks the registry again by name, so each reference has its own take to
    // give back.
    SetName(other.name_);
  } else if (other.image_.isValid()) {
    // A loaded image is shared by reference count: neither reference outlives the pixels.
    SetImage(other.image_, false);
  }
  return *this;
}

ALcdImage::~ALcdImage() {
  Release();
  name_.clear();
}

void ALcdImage::SetName(const std::string& name) {
  juce::Image fresh = FromRegistry(name);
  // The name is stored even when the registry does not know it.
  name_ = name;
  Release();
  image_ = std::move(fresh);
  fromRegistry_ = true;
}

void ALcdImage::SetImage(const juce::Image& image, bool fromRegistry) {
  // Copied first, so passing this object's own image survives the Release that resets image_.
  juce::Image fresh = image;
  Release();
  image_ = std::move(fresh);
  fromRegistry_ = fromRegistry;
}

ALcdSize ALcdImage::GetSize() const {
  if (!image_.isValid()) return {};
  return {image_.getWidth(), image_.getHeight()};
}

void ALcdImage::Release() {
  if (!image_.isValid()) return;
  // Only registry references are given back to the registry; a loaded image is just dropped.
  if (const AImageRegistry* registry = AImageRegistry::Instance(); fromRegistry_ && registry != nullptr)
    registry->ReleaseImage(image_);
  image_ = juce::Image();
}

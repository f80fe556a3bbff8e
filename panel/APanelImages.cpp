/*
 * Turns a picture name into its resource name, e.g. "mod.knob" to "mod_knob_png", and decodes it
 * once through the image cache.
 */
#include "panel/APanelImages.h"

#include "PanelImages.h"

juce::Image PanelImage(const juce::String& name) {
  int size = 0;
  const juce::String resource = name.replaceCharacter('.', '_') + "_png";
  const char* data = PanelImages::getNamedResource(resource.toRawUTF8(), size);
  if (data == nullptr || size <= 0) return {};
  return juce::ImageCache::getFromMemory(data, size);
}

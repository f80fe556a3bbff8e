// Finding a pack's icon.
#include "lcd/widgets/AFilesystemIcon.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <string>

// Rejecting separators, "." and ".." means that the root joined with the name points directly at
// an entry of that folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

ALcdImage GetFilesystemIcon(const AFilesystem& filesystem) {
  if (filesystem.IsNull()) return ALcdImage();
  const std::string& icon = filesystem.GetIconFileName();
  // When no icon file is named, the image is looked up in the registry under the pack's name.
  if (icon.empty()) return ALcdImage(filesystem.GetFilesystemName());
  if (filesystem.GetRoot().empty() || !IsPlainFileName(icon)) return ALcdImage();
  const std::filesystem::path file = std::filesystem::path(filesystem.GetRoot()) / icon;
  // Only an absolute joined path is loaded; a relative root gives no icon.
  if (!file.is_absolute()) return ALcdImage();
  // The image cache may return an image already loaded from the same path.
  const juce::Image image = juce::ImageCache::getFromFile(juce::File(juce::String::fromUTF8(file.c_str())));
  return image.isValid() ? ALcdImage(image) : ALcdImage();
}

// The LCD's named icons, stored in the program as PNG files and decoded on request.
//
// Design note
// - One registry per process: the firmware creates it right after the LCD canvas and
//   deletes it at shut-down; Instance() gives it (null before and after).
// - The name table is filled by the constructor and never changes, so lookups take no
//   lock. Decoding goes through the JUCE image cache (its own lock): the first request
//   decodes, later requests share that image while anyone holds it.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>

class AImageRegistry {
 public:
  struct StoredImage {
    const char* data = nullptr;
    int size = 0;
  };

  AImageRegistry();
  ~AImageRegistry();
  AImageRegistry(const AImageRegistry&) = delete;
  AImageRegistry& operator=(const AImageRegistry&) = delete;

  static AImageRegistry* Instance();

  // The decoded image of a name (case-sensitive); an invalid image when the name is unknown.
  juce::Image GetImage(std::string name) const;
  // Gives one reference back; the cache frees the pixels after the last one by its own rules.
  void ReleaseImage(juce::Image& image) const;

  // Every name with its stored bytes, in name order.
  const std::map<std::string, StoredImage>& GetStoredImages() const { return images_; }

 private:
  std::map<std::string, StoredImage> images_;
};

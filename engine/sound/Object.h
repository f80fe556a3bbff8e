// The common base of the engine's classes: a virtual destructor and a class-name text.
#pragma once

#include <string>

namespace SoundCore {

// Engine objects carry a class name so that the engine can tell apart objects that share a
// base (the audio drivers fill it with their own names); it is empty unless a subclass sets it.
class Object {
 public:
  Object() = default;
  explicit Object(std::string className) : className_(std::move(className)) {}
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
  virtual ~Object() = default;

  const std::string& GetClassName() const { return className_; }

 protected:
  void SetClassName(std::string className) { className_ = std::move(className); }

 private:
  std::string className_;
};

}  // namespace SoundCore

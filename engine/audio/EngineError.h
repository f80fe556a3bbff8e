// The sound engine's own exception, thrown when a second engine object is about to be built.
#pragma once

#include <stdexcept>
#include <string>

namespace SoundCore {

class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace SoundCore
